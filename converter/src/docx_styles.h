#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// A number as a list or note numbering format writes it ("decimal", "lowerRoman", "upperLetter", ...).
std::string number_text(long long n, const std::string& fmt);

// A complete numbering part for the definitions of `numbering`; "" when it has none.
std::string numbering_part(const Carried& numbering);

// The kept numbering part with the definitions of `numbering` it lacks added (abstract
// definitions before the first list instance, instances at the end); "" when it lacks none.
std::string amend_numbering(std::string_view kept, const Carried& numbering);

// A paragraph's effective formatting, resolved as the word editor resolves it: document defaults,
// the style chain (the model's built-in styles when the document has none), the list level's
// indents, then the paragraph's own properties. Lengths in points.
struct ParagraphFormat {
    std::string font;
    double size = 11;
    bool bold = false, italic = false, underline = false, strike = false;
    std::string color;  // "RRGGBB" or ""
    std::string align = "left";
    double before = 0, after = 0, left = 0, right = 0, first_line = 0;
    double line = 0, line_exact = 0, line_at_least = 0;  // at most one is set
    bool keep_next = false, page_break_before = false;
    std::string marker;  // the list marker, "" outside lists
};

// Resolves paragraphs in document order, counting list items as it goes.
class FormatResolver {
public:
    explicit FormatResolver(const Carried& document_extra);
    ParagraphFormat next(const Paragraph& p);

private:
    Carried m_styles;
    Carried m_numbering;
    std::map<std::string, std::vector<long long>> m_counters;  // abstract id -> count per level (0: not yet)
    std::set<std::string> m_restarted;
};

}  // namespace x2t::docx_styles
