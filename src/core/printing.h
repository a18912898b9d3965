#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vz {

struct AppState;
class CommandTable;

// The names in a printer list: `Name`, else `name`, of each object of an array or of one object.
std::vector<std::string> printer_names(std::string_view list_json);

// The recorded printed PDF, if it is still the instance folder's own print_output.pdf.
Result<std::filesystem::path> validate_printed_pdf(AppState& state);

void register_printing_commands(CommandTable& table);

} // namespace vz
