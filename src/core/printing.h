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

struct PrintChoice;

// Page ranges as the print dialog and the print program write them ("1-3,5"); empty is every page.
bool is_page_ranges_text(std::string_view ranges);

// The print program's arguments for a PDF and what the user chose: printer, copies, pages, paper.
std::vector<std::string> print_program_arguments(PrintChoice const& choice, std::filesystem::path const& pdf);

// The recorded printed PDF, if it is still the instance folder's own print_output.pdf.
Result<std::filesystem::path> validate_printed_pdf(AppState& state);

void register_printing_commands(CommandTable& table);

} // namespace vz
