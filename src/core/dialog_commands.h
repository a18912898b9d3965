#pragma once

#include <optional>
#include <vector>

#include "platform.h"
#include "result.h"

namespace vz {

class CommandTable;

// "error", "warning" and "info"; anything else shows as information.
DialogKind dialog_kind_from_text(std::string_view text);

// Reads the page's filter list [{name, extensions: [..]}]; an absent list is no filter.
Result<std::vector<FileFilter>> filters_from_json(Json const& filters);

// The native dialogs and the window control the page reaches directly: message, confirmation,
// open and save dialogs, full screen and keep above.
void register_dialog_commands(CommandTable& table);

} // namespace vz
