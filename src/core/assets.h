#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scheme_response.h"

namespace vz {

// One file of the front-end root: its key ("/index.html"), and where its Brotli data lies in the blob.
struct AssetEntry {
    std::string_view key;
    std::uint64_t offset;
    std::uint64_t compressed_size;
    std::uint64_t size;
};

// The front-end files built into the executable: an index sorted by key over one blob of
// Brotli streams. Nothing is decompressed until a key is asked for.
class AssetTable {
public:
    AssetTable(std::span<AssetEntry const> sorted_index, std::span<unsigned char const> blob);

    AssetEntry const* find(std::string_view key) const;
    std::optional<std::string> read(std::string_view key) const;
    std::optional<std::string> read(AssetEntry const& entry) const;
    std::span<AssetEntry const> entries() const { return m_index; }

private:
    std::span<AssetEntry const> m_index;
    std::span<unsigned char const> m_blob;
};

// The table linked into the program.
AssetTable const& embedded_assets();

// Percent-decoded, query and fragment removed, leading "/" ensured.
std::string normalize_asset_key(std::string_view request_path);

std::string_view content_type_for(std::string_view key);

struct AssetResponse {
    std::string key;
    std::string body;
    std::string_view content_type;
    bool is_html = false;
    // Set when the requested key was missing and another entry answered.
    std::optional<std::string> missing_key;
};

// The serving rule: the key itself, then key + ".html", then key + "/index.html", then the start page.
// Answers nothing only when the table has no start page.
std::optional<AssetResponse> serve_asset(AssetTable const& table, std::string_view request_path);

// The answer to a request of the page's own origin, with the page's security policy on HTML.
SchemeResponse app_scheme_response(AssetTable const& table, std::string_view request_path);

} // namespace vz
