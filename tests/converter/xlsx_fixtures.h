#pragma once

#include <string>

// Small workbooks in the way spreadsheet programs write them (shared strings, styles, shared
// formulas, compatibility namespaces), one kind of content each, and one busy sheet with many.
namespace x2t_test {

std::string xlsx_style_only_fixture();     // cells, rows and columns that hold only a format
std::string xlsx_shared_formula_fixture(); // a shared formula, an array formula, a calculation chain
std::string xlsx_1904_fixture();           // dates counted from 1904
std::string xlsx_rich_text_fixture();      // shared and inline strings with formatted runs
// Merged cells, a frozen pane, an autofilter, a conditional format, data validation, a comment, a
// hyperlink, a drawing with a picture, defined names and a second sheet.
std::string xlsx_busy_fixture();

}  // namespace x2t_test
