/*
 * Translates the formatting of OpenDocument table-cell styles into the model's cell look, an
 * object with members such as bold, fill, borders and align, and writes such a look back as style
 * property elements. Reading takes three steps that the caller runs in order: own_look on each
 * style of a parent chain, merge_look to lay each child over what came before, and resolved once
 * at the end. Writing is a single look_properties call. The helpers at the top parse and print the
 * colours, lengths and border shorthand that both directions share.
 */
#include "odf_cells.h"

#include <cctype>
#include <sstream>
#include <string_view>

#include "ooxml.h"

namespace x2t::odf_cells {
namespace {

std::string_view value_of(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

// "#1f3864" -> "1F3864"; "" for anything else (transparent, a name).
std::string hex_colour(std::string_view text) {
    // Only the #rrggbb form is accepted; "#fff", colour names and "transparent" all give an empty
    // string, which callers read as no colour.
    if (text.size() != 7 || text[0] != '#') return "";
    std::string out(text.substr(1));
    for (char& c : out) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Converts a length to points, or returns -1 when there is no leading number, no unit, or an
// unknown unit. For example, "1in" gives 72 and "0.5cm" gives about 14.17, while percentages and
// signed values give -1.
double points_of(std::string_view text) {
    std::size_t unit = text.find_first_not_of("0123456789.");
    if (unit == 0 || unit == std::string_view::npos) return -1;
    double value = 0;
    if (!parse_number(text.substr(0, unit), value)) return -1;
    std::string_view u = text.substr(unit);
    if (u == "pt") return value;
    if (u == "cm") return value * 72 / 2.54;
    if (u == "mm") return value * 72 / 25.4;
    if (u == "in") return value * 72;
    if (u == "px") return value * 0.75;
    return -1;
}

// "0.74pt solid #000000" -> {"style": "thin", "color": "000000"}; null for no line.
Carried border_of(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string word, line = "solid", colour;
    double width = 0.74;
    // Words may come in any order. Each word is tried as a width keyword, then a colour, then a
    // length, and whatever is left is taken as the line style, so a later word overrides an
    // earlier one of the same kind.
    while (words >> word) {
        if (word == "thin") width = 0.5;
        else if (word == "medium") width = 1.5;
        else if (word == "thick") width = 2.5;
        else if (std::string c = hex_colour(word); !c.empty()) colour = c;
        else if (double w = points_of(word); w >= 0) width = w;
        else line = word;
    }
    // Returns null rather than leaving the member out, so that a side switched off here still
    // overrides a parent's line when looks are merged.
    if (line == "none" || line == "hidden" || width == 0) return nullptr;
    std::string style;
    // Width picks the weight: "0.74pt solid" is thin, "1.76pt solid" is medium and "2.49pt solid"
    // is thick. A dashed line wider than 1.1pt becomes mediumDashed, and an unknown line word such
    // as groove falls back to the width rule.
    if (line == "double") style = "double";
    else if (line == "dotted") style = "dotted";
    else if (line == "dashed") style = width > 1.1 ? "mediumDashed" : "dashed";
    else style = width > 2.1 ? "thick" : width > 1.1 ? "medium" : "thin";
    Carried out = {{"style", style}};
    if (!colour.empty()) out["color"] = colour;
    return out;
}

// Inverse of border_of: a missing style counts as thin, and a missing or malformed colour counts
// as black. The widths chosen fall on the same side of border_of's 1.1 and 2.1 thresholds, so
// medium and thick come back unchanged, while hair comes back as dotted.
std::string border_text(const Carried& border) {
    std::string style = border.is_object() && border.contains("style") && border["style"].is_string() ? border["style"].get<std::string>() : "thin";
    std::string colour = border.is_object() && border.contains("color") && border["color"].is_string() ? border["color"].get<std::string>() : "000000";
    if (colour.size() != 6) colour = "000000";
    const char* width = "0.74pt";
    const char* line = "solid";
    if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot") width = "1.76pt";
    else if (style == "thick") width = "2.49pt";
    else if (style == "hair") width = "0.26pt";
    else if (style == "double") width = "2.26pt";
    if (style == "double") line = "double";
    else if (style == "dotted" || style == "hair") line = "dotted";
    else if (style.find("ash") != std::string::npos) line = "dashed";
    return std::string(width) + " " + line + " #" + ooxml::escape(ascii_lower(colour));
}

// True only when `look` is an object holding `name` with a value of the given kind. `type` must be
// "string", "bool" or "number"; any other type gives false.
bool member_is(const Carried& look, const char* name, const char* type) {
    if (!look.is_object() || !look.contains(name)) return false;
    const Carried& v = look[name];
    std::string_view t = type;
    return (t == "string" && v.is_string()) || (t == "bool" && v.is_boolean()) || (t == "number" && v.is_number());
}

}  // namespace

Carried own_look(const pugi::xml_node& style, const std::map<std::string, std::string>& fonts) {
    Carried look = Carried::object();
    if (pugi::xml_node t = style.child("style:text-properties")) {
        // Weight counts as bold for "bold" and for three-digit values from 600 up, compared as
        // text: "700" is bold, while "400" and "normal" are not.
        if (std::string_view w = value_of(t, "fo:font-weight"); !w.empty()) look["bold"] = w == "bold" || (w.size() == 3 && w >= "600");
        if (std::string_view s = value_of(t, "fo:font-style"); !s.empty()) look["italic"] = s == "italic" || s == "oblique";
        if (std::string_view u = value_of(t, "style:text-underline-style"); !u.empty()) look["underline"] = u != "none";
        // A size is kept only when it converts to more than 0 and less than 1000 points; a
        // percentage size gives -1 and is skipped.
        if (double size = points_of(value_of(t, "fo:font-size")); size > 0 && size < 1000) look["size"] = round_points(size);
        if (std::string c = hex_colour(value_of(t, "fo:color")); !c.empty()) look["color"] = c;
        // A style:font-name is looked up in `fonts`, and an unknown name is kept as it is.
        // fo:font-family is used only when there is no font name, with one pair of surrounding
        // single quotes removed.
        if (std::string name(value_of(t, "style:font-name")); !name.empty()) {
            auto it = fonts.find(name);
            look["font"] = it == fonts.end() ? name : it->second;
        } else if (std::string family(value_of(t, "fo:font-family")); !family.empty()) {
            if (family.size() > 1 && family.front() == '\'' && family.back() == '\'') family = family.substr(1, family.size() - 2);
            look["font"] = family;
        }
    }
    pugi::xml_node cell = style.child("style:table-cell-properties");
    if (cell) {
        // A hex background becomes the fill. "transparent" stores false, so it clears a parent's
        // fill until resolved removes it; any other value leaves fill unset.
        std::string_view background = value_of(cell, "fo:background-color");
        if (std::string c = hex_colour(background); !c.empty()) look["fill"] = c;
        else if (background == "transparent") look["fill"] = false;
        // The fo:border shorthand first sets all four sides, and the per-side attributes then
        // override it. A side that reads as no line is stored as null.
        Carried borders = Carried::object();
        if (std::string_view all = value_of(cell, "fo:border"); !all.empty())
            for (const char* side : {"left", "right", "top", "bottom"}) borders[side] = border_of(all);
        for (const char* side : {"left", "right", "top", "bottom"})
            if (std::string_view one = value_of(cell, ("fo:border-" + std::string(side)).c_str()); !one.empty()) borders[side] = border_of(one);
        if (!borders.empty()) look["borders"] = std::move(borders);
        if (std::string_view wrap = value_of(cell, "fo:wrap-option"); !wrap.empty()) look["wrap"] = wrap == "wrap";
        std::string_view v = value_of(cell, "style:vertical-align");
        if (v == "middle") look["valign"] = "center";
        else if (v == "top" || v == "bottom") look["valign"] = std::string(v);
    }
    // The alignment counts when the cell fixes it, not when it follows the value's type.
    if (pugi::xml_node p = style.child("style:paragraph-properties"); p && value_of(cell, "style:text-align-source") != "value-type") {
        // When the style has no table-cell properties, `cell` is a null node whose attribute reads
        // as empty, so the alignment counts. Start and left map to left; end and right map to
        // right.
        std::string_view a = value_of(p, "fo:text-align");
        if (a == "center" || a == "justify") look["align"] = std::string(a);
        else if (a == "end" || a == "right") look["align"] = "right";
        else if (a == "start" || a == "left") look["align"] = "left";
    }
    return look;
}

// Child members replace the parent's, false and null values included, so a child can switch things
// off. borders is the one nested case: when both sides hold objects, their sides merge, so a child
// naming only its top border keeps the parent's left, right and bottom.
void merge_look(Carried& parent, const Carried& child) {
    if (!child.is_object()) return;
    if (!parent.is_object()) parent = Carried::object();
    for (const auto& [key, value] : child.items()) {
        if (key == "borders" && value.is_object() && parent.contains("borders") && parent["borders"].is_object()) {
            for (const auto& [side, line] : value.items()) parent["borders"][side] = line;
        } else {
            parent[key] = value;
        }
    }
}

// Drops every member set to false and every null border side, then drops borders itself if no side
// is left. For example, {"bold": false, "borders": {"top": null}} resolves to {}. A look that is
// not an object becomes an empty object.
Carried resolved(Carried look) {
    if (!look.is_object()) return Carried::object();
    for (auto it = look.begin(); it != look.end();) {
        if (it.value().is_boolean() && !it.value().get<bool>()) {
            it = look.erase(it);
            continue;
        }
        if (it.key() == "borders" && it.value().is_object()) {
            Carried& b = it.value();
            for (auto side = b.begin(); side != b.end();) side = side.value().is_null() ? b.erase(side) : std::next(side);
            if (b.empty()) {
                it = look.erase(it);
                continue;
            }
        }
        ++it;
    }
    return look;
}

std::string look_properties(const Carried& look, std::set<std::string>& fonts) {
    if (!look.is_object() || look.empty()) return "";
    std::string cell, paragraph, text;
    if (member_is(look, "fill", "string") && look["fill"].get<std::string>().size() == 6)
        cell += " fo:background-color=\"#" + ooxml::escape(ascii_lower(look["fill"].get<std::string>())) + "\"";
    if (look.contains("borders") && look["borders"].is_object())
        for (const char* side : {"left", "right", "top", "bottom"})
            if (look["borders"].contains(side) && look["borders"][side].is_object())
                cell += std::string(" fo:border-") + side + "=\"" + border_text(look["borders"][side]) + "\"";
    if (member_is(look, "wrap", "bool") && look["wrap"].get<bool>()) cell += " fo:wrap-option=\"wrap\"";
    if (member_is(look, "valign", "string")) {
        std::string v = look["valign"].get<std::string>();
        if (v == "center") cell += " style:vertical-align=\"middle\"";
        else if (v == "top" || v == "bottom") cell += " style:vertical-align=\"" + v + "\"";
    }
    if (member_is(look, "align", "string")) {
        std::string a = look["align"].get<std::string>();
        // centerContinuous is written as center; left and every value not listed here become
        // start.
        const char* value = a == "center" || a == "centerContinuous" ? "center" : a == "right" ? "end" : a == "justify" ? "justify" : "start";
        // Marks the alignment as fixed, so that own_look, which ignores value-type alignment,
        // reads it back.
        cell += " style:text-align-source=\"fix\"";
        paragraph = std::string(" fo:text-align=\"") + value + "\"";
    }
    if (member_is(look, "bold", "bool") && look["bold"].get<bool>()) text += " fo:font-weight=\"bold\"";
    if (member_is(look, "italic", "bool") && look["italic"].get<bool>()) text += " fo:font-style=\"italic\"";
    if (member_is(look, "underline", "bool") && look["underline"].get<bool>())
        text += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\"";
    if (member_is(look, "size", "number") && look["size"].get<double>() > 0) text += " fo:font-size=\"" + format_number(look["size"].get<double>()) + "pt\"";
    if (member_is(look, "color", "string") && look["color"].get<std::string>().size() == 6)
        text += " fo:color=\"#" + ooxml::escape(ascii_lower(look["color"].get<std::string>())) + "\"";
    // Each font name written is also recorded in `fonts`, so the caller learns every font the
    // styles refer to.
    if (member_is(look, "font", "string") && !look["font"].get<std::string>().empty()) {
        text += " style:font-name=\"" + ooxml::escape(look["font"].get<std::string>()) + "\"";
        fonts.insert(look["font"].get<std::string>());
    }
    std::string out;
    if (!cell.empty()) out += "<style:table-cell-properties" + cell + "/>";
    if (!paragraph.empty()) out += "<style:paragraph-properties" + paragraph + "/>";
    if (!text.empty()) out += "<style:text-properties" + text + "/>";
    return out;
}

}  // namespace x2t::odf_cells
