#pragma once

#include <string>

#include "common.h"
#include "editor_bin.h"
#include "ooxml.h"

namespace x2t {

Result<CellDocument> read_xlsx(const ooxml::Package& package, const std::string& main_part);
Result<std::string> write_xlsx(const CellDocument& doc);

// Moves the relative cell references of a formula by whole rows and columns, as a shared
// formula's dependent cells need ("A1+$B1" moved one row down is "A2+$B2").
std::string shift_formula(std::string_view formula, int rows, int cols);

}  // namespace x2t
