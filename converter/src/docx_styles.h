#pragma once

#include <set>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "editor_bin.h"

// Formatting of word documents as the editor resolves it: document defaults, paragraph and
// character styles with their basedOn chains, the paragraph properties a paragraph sets itself
// and the list definitions of the numbering part. They are JSON members of the model
// (converter/README.md, "Styles and lists").
namespace x2t::docx_styles {

// Run formatting of a w:rPr: {"bold", "italic", "underline", "strike", "font", "size", "color",
// "highlight"}; an on/off property written off reads as false (it switches off what a style set).
Carried run_props(const pugi::xml_node& rpr);

// Paragraph formatting of a w:pPr: spacing ("before", "after", and "line" as a multiple or
// "lineExact" / "lineAtLeast" in points), indents ("left", "right", "firstLine", negative for a
// hanging indent), "keepNext", "keepLines", "pageBreakBefore", "widowControl" and the list
// ("num": {"id", "lvl"}). `with_align` adds "align" (styles; a paragraph models its own).
Carried paragraph_props(const pugi::xml_node& ppr, bool with_align);

// The styles part as {"defaults": {"run", "para"}, "paragraph": {id: Style}, "character": {id: Style}}
// with Style = {"name", "basedOn", "next", "default", "run", "para"}.
Carried read_styles(const pugi::xml_node& styles_root);

// The numbering part as {"abstract": {id: {"levels": [Level, ...]}}, "nums": {id: {"abstract",
// "overrides": {lvl: {"start"} or Level}}}} with Level = {"fmt", "text", "start", "left",
// "hanging", "font", "align"}.
Carried read_numbering(const pugi::xml_node& numbering_root);

// A complete numbering part for the definitions of `numbering`; "" when it has none.
std::string numbering_part(const Carried& numbering);

// The kept numbering part with the definitions of `numbering` it lacks added (abstract
// definitions before the first list instance, instances at the end); "" when it lacks none.
std::string amend_numbering(std::string_view kept, const Carried& numbering);

}  // namespace x2t::docx_styles
