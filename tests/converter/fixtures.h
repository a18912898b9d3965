#pragma once

#include <string>

// Hand-written Office Open XML packages in the style other producers write them (their own style
// ids, split runs, shared formulas, placeholders, groups), independent of the converter's writers.
namespace x2t_test {

std::string docx_fixture();
std::string xlsx_fixture();
std::string pptx_fixture();

}  // namespace x2t_test
