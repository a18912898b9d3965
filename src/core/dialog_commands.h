#pragma once

#include <optional>
#include <vector>

#include "platform.h"
#include "result.h"

namespace vz {

class CommandTable;

// "error", "warning" and "info"; anything else shows as information.
DialogKind dialog_kind_from_text(std::string_view text);

// The toolkit's dialogs slow down faster than linearly with the number of filters; no page needs
// more than a handful.
inline constexpr std::size_t kMaxDialogFilters = 256;
inline constexpr std::size_t kMaxFilterExtensions = 256;

// Reads the page's filter list [{name, extensions: [..]}]; an absent list is no filter. Longer
// lists than the limits above are refused.
Result<std::vector<FileFilter>> filters_from_json(Json const& filters);

// The native dialogs and the window control the page reaches directly: message, confirmation,
// open and save dialogs, full screen and keep above.
void register_dialog_commands(CommandTable& table);

} // namespace vz
