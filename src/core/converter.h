#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace vz {

class CommandTable;

using std::filesystem::path;

// The version text written into and compared with the cache marker; "unset" until published.
void publish_version_text(std::string_view version);
std::string version_text();

enum class FontCacheOutcome { Ready, Generated, GeneratedByOther, Failed, GaveUp };
std::string_view outcome_name(FontCacheOutcome outcome);

struct FontCacheTiming {
    std::chrono::milliseconds poll = std::chrono::milliseconds(250);
    std::chrono::seconds give_up_after = std::chrono::seconds(119);
};

// AllFonts.js and font_selection.bin, generated once per machine and user by the converter and
// shared by every instance under the temporary root. Builds are serialised across processes by
// fonts.lock.
class FontCache {
public:
    FontCache(path temp_root, std::string instance_id, path resource_folder, FontCacheTiming timing = {});

    path data_folder() const { return m_root / "fontdata"; }
    bool is_ready() const;

    // Before the window serves its first event. Never fails the start.
    void prepare_at_startup();

    // Before a PDF run; the error is the outcome that kept the cache from being ready.
    std::expected<FontCacheOutcome, FontCacheOutcome> prepare_for_export();

private:
    bool generate(path const& staging) const;
    bool build_under_lock() const;

    path m_root;
    std::string m_instance_id;
    path m_resource_folder;
    FontCacheTiming m_timing;
};

void register_font_commands(CommandTable& table);

} // namespace vz
