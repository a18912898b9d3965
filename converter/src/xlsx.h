#pragma once

#include <string>

#include "common.h"
#include "editor_bin.h"
#include "ooxml.h"
#include "package_patch.h"

namespace x2t {

// Cells keep their original markup and style index ("xml", "xmlKey", "style"); sheets name the
// worksheet part they came from.
Result<CellDocument> read_xlsx(const ooxml::Package& package, const std::string& main_part);
// A workbook written over the package it was opened from (`same_kind`) keeps every part it does not
// own and every cell it did not change exactly as read; without one it is a new package.
Result<std::string> write_xlsx(const CellDocument& doc, const ooxml::SourcePackage* same_kind = nullptr);

// Moves the relative cell references of a formula by whole rows and columns, as a shared
// formula's dependent cells need ("A1+$B1" moved one row down is "A2+$B2").
std::string shift_formula(std::string_view formula, int rows, int cols);

}  // namespace x2t
