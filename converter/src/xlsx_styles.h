#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "editor_bin.h"

namespace x2t::xlsx_styles {

// The number-format code of each cell format (`cellXfs` entry) of a styles part, by index; built-in
// format ids are given their codes. Empty when the part cannot be read.
std::vector<std::string> read_formats(std::string_view styles_xml);

// The look of each cell format (`cellXfs` entry) by index, from its font, fill, border and alignment:
// an object with the members that are set ("font", "size", "bold", "italic", "underline", "color",
// "fill", "borders", "align", "valign", "wrap"); colours as "RRGGBB". Empty when the part cannot be read.
Carried read_looks(std::string_view styles_xml);

// The index of a cell's format in the workbook's styles part ("style"; 0 is the default format).
int style_of(const SheetCell& cell);

// The code of a built-in number format id, or "" when the id is not a built-in one.
std::string builtin_format(int id);

// Cells that carry their own "format" (a code) get the index of a cell format with that code:
// their style's own when it already has it, else a copy of their style with the new number format,
// appended to the kept styles part. Answers the amended part, or "" when nothing needed amending
// (the part then stays as read).
Result<std::string> resolve_kept(CellDocument& doc, const std::string& styles_xml);

// A new styles part for a workbook written into a fresh package: one cell format per number format
// the cells use (their own "format", else their style's code in "formats"); every cell's "style"
// becomes its index there.
std::string fresh_styles(CellDocument& doc);

}  // namespace x2t::xlsx_styles
