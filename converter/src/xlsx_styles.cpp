/*
 * Reads a spreadsheet styles part into one number-format code and one look (font, fill, borders,
 * alignment) per cell format, and writes cell requests back into a styles part. Parsing yields a
 * Parsed record whose xfs order gives each cell's style index. On save, each cell that asks for a
 * format or look becomes a Want. resolve matches the want against existing entries by canonical
 * form, or appends a new entry, and stores the chosen index in the cell's "style". The new entries
 * and count updates go back as text edits, so the rest of the part stays as read; fresh_styles
 * runs the same path over a fixed skeleton.
 */
#include "xlsx_styles.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <utility>

#include <pugixml.hpp>

#include "ooxml.h"

namespace x2t::xlsx_styles {
namespace {

using namespace ooxml;

constexpr const char* kSpreadsheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Ids below this are the built-in formats; producers number their own from here.
constexpr int kFirstCustomFormat = 164;

// The built-in number formats with a fixed code (the others depend on the reader's locale and read
// as General). Dates are shown as an English-language reader shows them.
const std::map<int, std::string>& builtins() {
    // Built once on the first call and shared; builtin_format looks it up by id and builtin_id by
    // code, and every code in it is distinct.
    static const std::map<int, std::string> table = {
        {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"},
        {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/??"}, {14, "m/d/yyyy"}, {15, "d-mmm-yy"}, {16, "d-mmm"},
        {17, "mmm-yy"}, {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
        {22, "m/d/yyyy h:mm"}, {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"},
        {49, "@"}};
    return table;
}

// The nodes point into doc, so they are usable only while this record lives. custom maps each
// numFmt id to its code (a repeated id keeps the last one). xfs holds the cellXfs entries in
// document order, so a cell's style index is a position in it.
struct Parsed {
    pugi::xml_document doc;
    pugi::xml_node root, num_fmts, cell_xfs;
    std::map<int, std::string> custom;  // numFmtId -> code
    std::vector<pugi::xml_node> xfs;
};

// Fails only when the text does not load or the root is not styleSheet; a missing numFmts or
// cellXfs list leaves a null node and empty maps rather than failing.
bool parse(std::string_view xml, Parsed& out) {
    if (!out.doc.load_buffer(xml.data(), xml.size(), pugi::parse_default)) return false;
    out.root = out.doc.document_element();
    if (!is(out.root, "styleSheet")) return false;
    out.num_fmts = child(out.root, "numFmts");
    out.cell_xfs = child(out.root, "cellXfs");
    for (pugi::xml_node f : out.num_fmts.children()) {
        long long id = 0;
        // Ids that do not parse or fall outside [0, 2^20) are dropped, so later int casts cannot
        // overflow.
        if (is(f, "numFmt") && parse_int(attr(f, "numFmtId"), id) && id >= 0 && id < (1 << 20))
            out.custom[static_cast<int>(id)] = std::string(attr(f, "formatCode"));
    }
    for (pugi::xml_node xf : out.cell_xfs.children())
        if (is(xf, "xf")) out.xfs.push_back(xf);
    return true;
}

// Custom codes are checked first, so a part that redefines a built-in id wins. An id in neither
// table reads as General: 14 gives "m/d/yyyy", while 5, which the table lacks, gives "General".
std::string code_of(const Parsed& styles, int id) {
    if (auto it = styles.custom.find(id); it != styles.custom.end()) return it->second;
    std::string code = builtin_format(id);
    return code.empty() ? "General" : code;
}

// One code per cell format, index-aligned with xfs; an xf whose numFmtId is missing or out of
// range counts as General.
std::vector<std::string> codes_of(const Parsed& styles) {
    std::vector<std::string> out;
    out.reserve(styles.xfs.size());
    for (const pugi::xml_node& xf : styles.xfs) {
        long long id = 0;
        out.push_back(parse_int(attr(xf, "numFmtId"), id) && id >= 0 && id < (1 << 20) ? code_of(styles, static_cast<int>(id))
                                                                                           : "General");
    }
    return out;
}

// The id of a built-in format with exactly this code, or -1.
int builtin_id(const std::string& code) {
    for (const auto& [id, text] : builtins())
        if (text == code) return id;
    return -1;
}

// The cell's own requested number format from extra "format", or "" when extra is not an object or
// the member is not a string.
std::string own_format(const SheetCell& cell) {
    if (!cell.extra.is_object()) return "";
    auto it = cell.extra.find("format");
    return it != cell.extra.end() && it->is_string() ? it->get<std::string>() : "";
}

// Keeps the colon, so "x:styleSheet" gives "x:" and new elements named p + "font" carry the same
// prefix as the part; an unprefixed root gives "".
std::string prefix_of(const pugi::xml_node& node) {
    std::string_view name = node.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1));
}

// Replaces `length` bytes of the original text at offset `at` with `text`; a length of 0 is a pure
// insertion.
struct TextEdit {
    std::size_t at = 0, length = 0;
    std::string text;
};

// Where the start tag of the first element named `name` ends in `raw` (just past its '>'), and
// whether it closes itself; npos when it is not there.
std::pair<std::size_t, std::size_t> start_tag(std::string_view raw, std::string_view name) {
    // Only the first match that is a real tag name is used; the character after the name must end
    // it, so searching for "<font" skips "<fonts".
    std::string open = "<" + std::string(name);
    for (std::size_t at = raw.find(open); at != std::string_view::npos; at = raw.find(open, at + 1)) {
        char next = at + open.size() < raw.size() ? raw[at + open.size()] : '\0';
        if (next != ' ' && next != '>' && next != '/' && next != '\t' && next != '\r' && next != '\n') continue;
        // A tag with no closing '>' gives npos for both positions, the same answer as a name that
        // is absent.
        std::size_t close = tag_close(raw, at + open.size());
        if (close == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
        return {at, close + 1};
    }
    return {std::string_view::npos, std::string_view::npos};
}

// An edit that gives the start tag [begin, end) a count attribute of `count`.
TextEdit count_edit(std::string_view raw, std::size_t begin, std::size_t end, std::size_t count) {
    // Works on a copy of the start tag; the offsets returned are shifted back by begin into the
    // whole text.
    std::string tag(raw.substr(begin, end - begin));
    std::string value = std::to_string(count);
    for (std::size_t at = tag.find("count="); at != std::string::npos; at = tag.find("count=", at + 1)) {
        // "count=" must follow whitespace, so an attribute such as "xcount=" inside the tag is not
        // taken for it.
        if (at == 0 || !(tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' || tag[at - 1] == '\n')) continue;
        std::size_t quote = at + 6;
        if (quote >= tag.size() || (tag[quote] != '"' && tag[quote] != '\'')) break;
        std::size_t closing = tag.find(tag[quote], quote + 1);
        if (closing == std::string::npos) break;
        // Replaces only the quoted value: `<fonts count="2">` with count 3 gives an edit of length
        // 1 holding "3".
        return {begin + quote + 1, closing - quote - 1, value};
    }
    // With no count attribute, the name is scanned from index 1 (past '<') and the attribute is
    // inserted after it: `<x:fonts>` gets ` count="3"` before '>'.
    std::size_t name_end = 1;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '>' && tag[name_end] != '/' && tag[name_end] != '\t' &&
           tag[name_end] != '\r' && tag[name_end] != '\n')
        ++name_end;
    return {begin + name_end, 0, " count=\"" + value + "\""};
}

// Raw output adds no indentation or line breaks, so appended entries sit flush against the
// existing markup.
std::string printed(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// "RRGGBB" of a colour element given as ARGB or RGB; "" for theme and indexed colours, which need the
// workbook's theme or palette.
std::string rgb_of(const pugi::xml_node& color) {
    // An ARGB value drops its alpha, "ff336699" becomes "336699". Anything not six hex digits
    // after that, including a missing rgb, gives "".
    std::string_view v = attr(color, "rgb");
    if (v.size() == 8) v.remove_prefix(2);
    if (v.size() != 6 || !std::ranges::all_of(v, [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; }))
        return "";
    std::string out(v);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// A boolean property element (<b/>, <i val="0"/>): absent is false.
bool flag(const pugi::xml_node& parent, const char* name) {
    // A present element with no val is true, and any val other than "1", "true" or "on" is false.
    pugi::xml_node n = child(parent, name);
    if (!n) return false;
    std::string_view v = attr(n, "val");
    return v.empty() || v == "1" || v == "true" || v == "on";
}

// Only direct children with that name, in document order, so position i matches a fontId, fillId
// or borderId of i.
std::vector<pugi::xml_node> items(const pugi::xml_node& list, const char* name) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node n : list.children())
        if (is(n, name)) out.push_back(n);
    return out;
}

// The index attribute `name` of an xf into `list`, or null when absent or out of range.
pugi::xml_node pick(const pugi::xml_node& xf, const char* name, const std::vector<pugi::xml_node>& list) {
    long long id = 0;
    if (!parse_int(attr(xf, name), id) || id < 0 || id >= static_cast<long long>(list.size())) return pugi::xml_node();
    return list[static_cast<std::size_t>(id)];
}

// Adds only the members that are actually set. For example, a font holding <b/> and <sz val="11"/>
// yields {"bold":true,"size":11}. Sizes outside (0, 1000) are ignored, and any underline val other
// than "none" counts as underlined.
Carried look_of(const pugi::xml_node& xf, const pugi::xml_node& font, const pugi::xml_node& fill, const pugi::xml_node& border) {
    Carried look = Carried::object();
    if (font) {
        if (std::string_view name = attr(child(font, "name"), "val"); !name.empty()) look["font"] = std::string(name);
        if (double size = 0; parse_number(attr(child(font, "sz"), "val"), size) && size > 0 && size < 1000) look["size"] = size;
        if (flag(font, "b")) look["bold"] = true;
        if (flag(font, "i")) look["italic"] = true;
        if (flag(font, "strike")) look["strike"] = true;
        if (pugi::xml_node u = child(font, "u"); u && attr(u, "val") != "none") look["underline"] = true;
        if (std::string rgb = rgb_of(child(font, "color")); !rgb.empty()) look["color"] = rgb;
    }
    // Patterned and gradient fills leave no fill member, since only a solid fill shows one plain
    // colour.
    if (pugi::xml_node pattern = child(fill, "patternFill"); pattern && attr(pattern, "patternType") == "solid") {
        // A solid fill paints its foreground colour.
        if (std::string rgb = rgb_of(child(pattern, "fgColor")); !rgb.empty()) look["fill"] = rgb;
    }
    Carried borders = Carried::object();
    for (const char* side : {"left", "right", "top", "bottom"}) {
        pugi::xml_node edge = child(border, side);
        std::string_view style = attr(edge, "style");
        // Sides with no style or "none" are left out, and the borders member appears only when at
        // least one side remains.
        if (style.empty() || style == "none") continue;
        Carried one = {{"style", std::string(style)}};
        if (std::string rgb = rgb_of(child(edge, "color")); !rgb.empty()) one["color"] = rgb;
        borders[side] = std::move(one);
    }
    if (!borders.empty()) look["borders"] = std::move(borders);
    pugi::xml_node alignment = child(xf, "alignment");
    // "general" horizontal alignment is treated as unset, the same way is_off treats it when
    // writing.
    if (std::string_view h = attr(alignment, "horizontal"); !h.empty() && h != "general") look["align"] = std::string(h);
    if (std::string_view v = attr(alignment, "vertical"); !v.empty()) look["valign"] = std::string(v);
    if (std::string_view w = attr(alignment, "wrapText"); w == "1" || w == "true") look["wrap"] = true;
    return look;
}

}  // namespace

// One look per cell format, index-aligned with what read_formats gives for the same part; a part
// that does not parse gives an empty array.
Carried read_looks(std::string_view styles_xml) {
    Parsed styles;
    if (!parse(styles_xml, styles)) return Carried::array();
    auto fonts = items(child(styles.root, "fonts"), "font");
    auto fills = items(child(styles.root, "fills"), "fill");
    auto borders = items(child(styles.root, "borders"), "border");
    Carried out = Carried::array();
    for (const pugi::xml_node& xf : styles.xfs)
        out.push_back(look_of(xf, pick(xf, "fontId", fonts), pick(xf, "fillId", fills), pick(xf, "borderId", borders)));
    return out;
}

// Answers 0 when the member is absent, not an integer, negative or at least 2^30, so 0 stands both
// for the default format and for "no usable index".
int style_of(const SheetCell& cell) {
    if (!cell.extra.is_object()) return 0;
    auto it = cell.extra.find("style");
    if (it == cell.extra.end() || !it->is_number_integer()) return 0;
    long long style = it->get<long long>();
    return style > 0 && style < (1 << 30) ? static_cast<int>(style) : 0;
}

std::string builtin_format(int id) {
    auto it = builtins().find(id);
    return it == builtins().end() ? "" : it->second;
}

// Empty when the part does not parse; otherwise one code per cellXfs entry.
std::vector<std::string> read_formats(std::string_view styles_xml) {
    Parsed styles;
    if (!parse(styles_xml, styles)) return {};
    return codes_of(styles);
}

namespace {

// A look member that says "nothing": a cell's own look uses these to take away what its style has.
bool is_off(const std::string& key, const Carried& v) {
    // Null, false, an empty string and an "align" of "general" count as off; numbers never do, so
    // a size of 0 is a set value.
    if (v.is_null() || (v.is_boolean() && !v.get<bool>())) return true;
    if (v.is_string()) return v.get<std::string>().empty() || (key == "align" && v.get<std::string>() == "general");
    return false;
}

// A side counts as removed when it is not an object or its style is missing, empty or "none".
bool side_off(const Carried& b) {
    if (!b.is_object()) return true;
    auto it = b.find("style");
    return it == b.end() || !it->is_string() || it->get<std::string>().empty() || it->get<std::string>() == "none";
}

Carried own_look(const SheetCell& cell) {
    if (!cell.extra.is_object()) return Carried::object();
    auto it = cell.extra.find("look");
    return it != cell.extra.end() && it->is_object() ? *it : Carried::object();
}

// The look a cell shows: its style's with its own members over it.
Carried merged_look(const Carried& base, const Carried& own) {
    Carried out = base.is_object() ? base : Carried::object();
    // Members other than borders replace or remove the base's member as a whole. Borders merge
    // side by side, so an own look naming only "left" keeps the style's other sides. For example,
    // base {"bold":true,"borders":{"top":T}} with own
    // {"bold":false,"borders":{"left":{"style":"thin"}}} gives
    // {"borders":{"top":T,"left":{"style":"thin"}}}.
    for (const auto& [key, v] : own.items()) {
        if (key == "borders") continue;
        if (is_off(key, v)) out.erase(key);
        else out[key] = v;
    }
    if (auto it = own.find("borders"); it != own.end() && it->is_object()) {
        Carried sides = out.contains("borders") && out["borders"].is_object() ? out["borders"] : Carried::object();
        for (const auto& [side, b] : it->items()) {
            if (side_off(b)) sides.erase(side);
            else sides[side] = b;
        }
        if (sides.empty()) out.erase("borders");
        else out["borders"] = sides;
    }
    return out;
}

std::string text_member(const Carried& look, const char* key) {
    auto it = look.find(key);
    return it != look.end() && it->is_string() ? it->get<std::string>() : "";
}

// Exactly six hex digits with no alpha, the form looks carry colours in; written colours get "FF"
// prepended.
bool valid_rgb(const std::string& v) {
    return v.size() == 6 && std::ranges::all_of(v, [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)) != 0; });
}

std::string local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    auto colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// A form of an element that ignores prefixes and the order of attributes, to find an equal entry.
std::string canonical(const pugi::xml_node& n) {
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return escape(n.value());
    if (n.type() != pugi::node_element) return "";
    std::map<std::string, std::string> attrs;
    // xmlns declarations are dropped and the map sorts the remaining attributes. Children recurse,
    // so text counts, while comments and instructions add nothing. The closing "</>" keeps nested
    // forms from running together. `<x:b val="1"/>` and `<b val='1'></b>` both give `<b
    // val="1"></>`.
    for (pugi::xml_attribute a : n.attributes())
        if (!std::string_view(a.name()).starts_with("xmlns")) attrs[a.name()] = a.value();
    std::string out = "<" + local_name(n);
    for (const auto& [k, v] : attrs) out += " " + k + "=\"" + escape(v) + "\"";
    out += ">";
    for (pugi::xml_node c : n.children()) out += canonical(c);
    return out + "</>";
}

// Orders the children of `parent` by `order` (local names); others keep their place after them.
void order_children(pugi::xml_node parent, std::initializer_list<const char*> order) {
    std::vector<pugi::xml_node> kids;
    for (pugi::xml_node c : parent.children()) kids.push_back(c);
    // A name's rank is its position in `order`; unlisted names rank at order's size, so they sort
    // after all listed ones.
    auto rank = [&](const pugi::xml_node& n) {
        std::string name = local_name(n);
        int i = 0;
        for (const char* o : order) {
            if (name == o) return i;
            ++i;
        }
        return i;
    };
    // The sort is stable, so children of equal rank keep their relative order; appending each in
    // turn then rebuilds the sequence.
    std::ranges::stable_sort(kids, [&](const pugi::xml_node& a, const pugi::xml_node& b) { return rank(a) < rank(b); });
    for (const pugi::xml_node& k : kids) parent.append_move(k);
}

void remove_named(pugi::xml_node parent, const std::string& name) {
    for (pugi::xml_node c = parent.first_child(); c;) {
        // The sibling is taken before removal because a removed node no longer links to its next
        // sibling.
        pugi::xml_node next = c.next_sibling();
        if (c.type() == pugi::node_element && local_name(c) == name) parent.remove_child(c);
        c = next;
    }
}

void set_attr(pugi::xml_node n, const char* name, const std::string& value) {
    pugi::xml_attribute a = n.attribute(name);
    if (!a) a = n.append_attribute(name);
    a.set_value(value.c_str());
}

// One list of the styles part (numFmts, fonts, fills, borders, cellXfs) that entries may be added to.
struct List {
    std::string name;  // local name
    pugi::xml_node node;
    std::vector<std::string> forms;  // canonical form of each entry, by index
    std::size_t existing = 0;
    std::string added;
};

// Uses the same name test as items, so the position of a canonical form here matches the index
// used by fontId, fillId and borderId.
List list_of(const pugi::xml_node& root, const char* name, const char* item) {
    List l{name, child(root, name), {}, 0, ""};
    for (pugi::xml_node n : l.node.children())
        if (is(n, item)) l.forms.push_back(canonical(n));
    l.existing = l.forms.size();
    return l;
}

// The index of an entry equal to `entry` in the list, appending it when there is none.
int find_or_add(List& list, const pugi::xml_node& entry) {
    // Equal entries are found by canonical form, and the first match wins when the part already
    // holds duplicates.
    std::string form = canonical(entry);
    for (std::size_t i = 0; i < list.forms.size(); ++i)
        if (list.forms[i] == form) return static_cast<int>(i);
    list.forms.push_back(form);
    list.added += printed(entry);
    return static_cast<int>(list.forms.size() - 1);
}

// What a cell asks of the styles part: a cell format like `base` with the number format `code`
// (empty: the base's) and the look members of `look` over the base's.
struct Want {
    SheetCell* cell;
    int base;
    std::string code;
    Carried look;
};

// The element order of a font, applied after editing so that appended elements move among the kept
// ones.
const std::initializer_list<const char*> kFontOrder = {"b", "i", "strike", "condense", "extend", "outline", "shadow", "u",
                                                       "vertAlign", "sz", "color", "name", "family", "charset", "scheme"};
const std::initializer_list<const char*> kBorderOrder = {"start", "end", "left", "right", "top", "bottom", "diagonal", "vertical", "horizontal"};

// The styles part with every want resolved: each cell gets the index of a cell format that is what it
// asks, an existing one when there is one. Answers the amended part, or "" when nothing was added.
Result<std::string> resolve(const std::string& styles_xml, std::vector<Want>& wants) {
    // No wants means nothing to change, and the part is not even parsed.
    if (wants.empty()) return std::string();
    Parsed styles;
    if (!parse(styles_xml, styles)) return fail("the styles part is not valid XML");
    if (!styles.cell_xfs) return fail("the styles part has no list of cell formats");
    std::vector<std::string> codes = codes_of(styles);
    std::string p = prefix_of(styles.root);
    auto fonts_nodes = items(child(styles.root, "fonts"), "font");
    auto fills_nodes = items(child(styles.root, "fills"), "fill");
    auto borders_nodes = items(child(styles.root, "borders"), "border");
    // Number formats are matched by code in id_for rather than by canonical form, so this list's
    // forms stay empty.
    List fmts{"numFmts", styles.num_fmts, {}, styles.custom.size(), ""};
    List fonts = list_of(styles.root, "fonts", "font"), fills = list_of(styles.root, "fills", "fill");
    List borders = list_of(styles.root, "borders", "border"), xfs = list_of(styles.root, "cellXfs", "xf");

    // New ids start at 164 or just past the highest custom id, whichever is larger: customs 164
    // and 170 give 171, so new ids never clash.
    int next_custom = kFirstCustomFormat;
    for (const auto& [id, code] : styles.custom) next_custom = std::max(next_custom, id + 1);
    std::map<std::string, int> ids;  // code -> numFmtId, for codes given out in this save
    std::size_t added_fmts = 0;
    // A code's id is found in this order: this save's cache, an exact built-in code, an existing
    // custom with that code, and only then a new id. For example, "0.000" with customs up to 165
    // gets 166 and appends `<numFmt numFmtId="166" formatCode="0.000"/>`.
    auto id_for = [&](const std::string& code) {
        if (auto it = ids.find(code); it != ids.end()) return it->second;
        int id = builtin_id(code);
        if (id < 0)
            for (const auto& [custom_id, custom_code] : styles.custom)
                if (custom_code == code) id = custom_id;
        if (id < 0) {
            id = next_custom++;
            fmts.added += "<" + p + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escape(code) + "\"/>";
            ++added_fmts;
        }
        ids[code] = id;
        return id;
    };

    std::map<std::string, int> given;  // (base, code, look) -> cell format index
    for (Want& want : wants) {
        // A base past the end of cellXfs falls back to format 0.
        int base = want.base >= static_cast<int>(styles.xfs.size()) ? 0 : want.base;
        std::string current = base < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(base)] : "General";
        // A code equal to what the base already shows is dropped, so asking for "General" on a
        // General format adds nothing.
        std::string code = want.code == current ? "" : want.code;
        // Base, code and look joined by newlines: cells asking for the same thing share one lookup
        // and one index.
        std::string key = std::to_string(base) + "\n" + code + "\n" + want.look.dump();
        if (auto it = given.find(key); it != given.end()) {
            want.cell->extra["style"] = it->second;
            continue;
        }
        // Nothing differs from the base, so the cell keeps the base index and no entry is made.
        if (code.empty() && want.look.empty()) {
            given[key] = base;
            want.cell->extra["style"] = base;
            continue;
        }
        pugi::xml_document work;
        // Edits go to copies in a scratch document and never to the parsed part. With no cell
        // formats at all, a bare xf is built, and base is then 0 without being read.
        pugi::xml_node xf = styles.xfs.empty() ? work.append_child((p + "xf").c_str()) : work.append_copy(styles.xfs[static_cast<std::size_t>(base)]);
        const Carried& look = want.look;
        if (!code.empty()) {
            set_attr(xf, "numFmtId", std::to_string(id_for(code)));
            set_attr(xf, "applyNumberFormat", "1");
        }
        bool font_changed = false;
        // Any font member means the xf's current font, or an empty one, is copied and edited. The
        // old entry is left as it was, and the edited copy is matched or appended.
        for (const char* k : {"font", "size", "bold", "italic", "underline", "strike", "color"}) font_changed = font_changed || look.contains(k);
        if (font_changed) {
            pugi::xml_node old = pick(xf, "fontId", fonts_nodes);
            pugi::xml_node font = old ? work.append_copy(old) : work.append_child((p + "font").c_str());
            auto element = [&](const char* name) { return font.append_child((p + name).c_str()); };
            // Each flag named in the look replaces its element; an off value only removes it, so
            // bold:false over a font with <b/> drops the <b/>.
            for (const char* k : {"bold", "italic", "strike", "underline"}) {
                auto it = look.find(k);
                if (it == look.end()) continue;
                std::string name = std::string(k) == "bold" ? "b" : std::string(k) == "italic" ? "i" : std::string(k) == "underline" ? "u" : "strike";
                remove_named(font, name);
                if (!is_off(k, *it)) element(name.c_str());
            }
            if (auto it = look.find("size"); it != look.end() && it->is_number()) {
                remove_named(font, "sz");
                element("sz").append_attribute("val").set_value(format_number(it->get<double>()).c_str());
            }
            // A colour member that is not six hex digits, such as "", removes the colour element
            // without adding one.
            if (look.contains("color")) {
                remove_named(font, "color");
                std::string rgb = text_member(look, "color");
                if (valid_rgb(rgb)) element("color").append_attribute("rgb").set_value(("FF" + rgb).c_str());
            }
            if (std::string name = text_member(look, "font"); !name.empty()) {
                // The theme's font scheme would show in place of a chosen name.
                for (const char* n : {"name", "scheme", "charset"}) remove_named(font, n);
                element("name").append_attribute("val").set_value(name.c_str());
            }
            // Ordering comes before matching, so the edited font can equal an existing entry whose
            // children were in schema order.
            order_children(font, kFontOrder);
            set_attr(xf, "fontId", std::to_string(find_or_add(fonts, font)));
            set_attr(xf, "applyFont", "1");
        }
        // A fill is built new rather than copied. A valid colour gives a solid pattern; anything
        // else gives patternType "none", which is how a fill is taken away.
        if (look.contains("fill")) {
            pugi::xml_node fill = work.append_child((p + "fill").c_str());
            pugi::xml_node pattern = fill.append_child((p + "patternFill").c_str());
            std::string rgb = text_member(look, "fill");
            if (valid_rgb(rgb)) {
                pattern.append_attribute("patternType").set_value("solid");
                pattern.append_child((p + "fgColor").c_str()).append_attribute("rgb").set_value(("FF" + rgb).c_str());
                pattern.append_child((p + "bgColor").c_str()).append_attribute("indexed").set_value("64");
            } else {
                pattern.append_attribute("patternType").set_value("none");
            }
            set_attr(xf, "fillId", std::to_string(find_or_add(fills, fill)));
            set_attr(xf, "applyFill", "1");
        }
        if (auto sides = look.find("borders"); sides != look.end() && sides->is_object()) {
            pugi::xml_node old = pick(xf, "borderId", borders_nodes);
            // The existing border is copied so that sides the look does not name stay as they
            // were.
            pugi::xml_node border = old ? work.append_copy(old) : work.append_child((p + "border").c_str());
            for (const auto& [side, b] : sides->items()) {
                if (side != "left" && side != "right" && side != "top" && side != "bottom") continue;
                remove_named(border, side);
                // Removing start and end alongside left and right stops an old start or end
                // element from sitting beside the new side.
                if (side == "left") remove_named(border, "start");
                if (side == "right") remove_named(border, "end");
                pugi::xml_node edge = border.append_child((p + side).c_str());
                // A removed side is still written, as an empty element with no style.
                if (side_off(b)) continue;
                edge.append_attribute("style").set_value(b["style"].get<std::string>().c_str());
                std::string rgb = text_member(b, "color");
                pugi::xml_node color = edge.append_child((p + "color").c_str());
                if (valid_rgb(rgb)) color.append_attribute("rgb").set_value(("FF" + rgb).c_str());
                else color.append_attribute("auto").set_value("1");
            }
            // Left, right, top, bottom and diagonal are always present afterwards, as empty
            // elements where the border had none.
            for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) {
                bool present = false;
                for (pugi::xml_node c : border.children()) present = present || local_name(c) == side;
                if (!present) border.append_child((p + side).c_str());
            }
            order_children(border, kBorderOrder);
            set_attr(xf, "borderId", std::to_string(find_or_add(borders, border)));
            set_attr(xf, "applyBorder", "1");
        }
        if (look.contains("align") || look.contains("valign") || look.contains("wrap")) {
            pugi::xml_node alignment;
            for (pugi::xml_node c : xf.children())
                if (local_name(c) == "alignment") alignment = c;
            // The xf's last alignment element is reused when there is one; otherwise a new one
            // goes in as its first child.
            if (!alignment) alignment = xf.prepend_child((p + "alignment").c_str());
            // Only attributes whose look key is present are touched, and an empty value removes
            // the attribute.
            auto put = [&](const char* attr_name, const char* key, const std::string& value) {
                if (!look.contains(key)) return;
                if (value.empty()) alignment.remove_attribute(attr_name);
                else set_attr(alignment, attr_name, value);
            };
            put("horizontal", "align", is_off("align", look.value("align", Carried())) ? "" : text_member(look, "align"));
            put("vertical", "valign", text_member(look, "valign"));
            put("wrapText", "wrap", look.contains("wrap") && !is_off("wrap", look["wrap"]) ? "1" : "");
            // An alignment left without attributes is removed, while applyAlignment is still set.
            if (!alignment.first_attribute()) xf.remove_child(alignment);
            set_attr(xf, "applyAlignment", "1");
        }
        // The finished xf is compared with every existing and added cell format, so an identical
        // existing one is reused rather than duplicated.
        int index = find_or_add(xfs, xf);
        given[key] = index;
        want.cell->extra["style"] = index;
    }

    // New entries go at the end of their lists, whose counts follow; a list the part lacks is added
    // after the lists that come before it.
    std::vector<TextEdit> edits;
    // The number-format total is the customs read plus those added; each other list's total is its
    // form count, existing and added together.
    std::vector<std::pair<List*, std::size_t>> lists = {{&fmts, styles.custom.size() + added_fmts}, {&fonts, fonts.forms.size()},
                                                        {&fills, fills.forms.size()}, {&borders, borders.forms.size()},
                                                        {&xfs, xfs.forms.size()}};
    std::size_t after_previous = std::string::npos;
    for (auto& [list, total] : lists) {
        // The list is located in the raw text by its element name, since edits apply to the
        // original string and not to the parsed tree.
        auto [begin, open_end] = list->node ? start_tag(styles_xml, list->node.name()) : std::pair{std::string::npos, std::string::npos};
        // A '/' just before the '>' marks a self-closing list, which has no closing tag to insert
        // before.
        bool self_closing = begin != std::string::npos && open_end >= 2 && styles_xml[open_end - 2] == '/';
        std::size_t close_at = begin == std::string::npos || self_closing
                                   ? std::string::npos
                                   : styles_xml.find("</" + std::string(list->node.name()) + ">", open_end);
        // end is just past the closing tag, or past the start tag when there is none; a later
        // missing list is placed there.
        std::size_t end = close_at == std::string::npos ? open_end : close_at + std::string(list->node.name()).size() + 3;
        if (!list->added.empty()) {
            // A list with content gets its new entries just before its closing tag and its count
            // rewritten.
            if (close_at != std::string::npos) {
                edits.push_back({close_at, 0, list->added});
                edits.push_back(count_edit(styles_xml, begin, open_end, total));
            } else {
                std::string whole = "<" + p + list->name + " count=\"" + std::to_string(total) + "\">" + list->added + "</" + p + list->name + ">";
                if (begin != std::string::npos) {
                    edits.push_back({begin, open_end - begin, whole});
                } else {
                    // A missing list goes after the last list found before it, or right after the
                    // root's start tag when none came before.
                    std::size_t at = after_previous;
                    if (at == std::string::npos) at = start_tag(styles_xml, styles.root.name()).second;
                    if (at == std::string::npos) return fail("the styles part cannot be amended");
                    // Missing lists that share a position are combined into one edit in list
                    // order, so numFmts stays ahead of fonts and fills.
                    auto same = std::ranges::find_if(edits, [&](const TextEdit& e) { return e.at == at && e.length == 0; });
                    if (same != edits.end()) same->text += whole;
                    else edits.push_back({at, 0, whole});
                }
            }
        }
        // Only lists present in the text move the anchor, so absent ones do not shift it.
        if (begin != std::string::npos) after_previous = end;
    }
    // Every want matched something already there, so the part stays as read while the cells still
    // hold their indexes.
    if (edits.empty()) return std::string();
    // Edits are applied from the end of the text backwards; each offset refers to the original
    // text, and later offsets are applied first so they cannot move earlier ones.
    std::ranges::sort(edits, [](const TextEdit& a, const TextEdit& b) { return a.at > b.at; });
    std::string out = styles_xml;
    for (const TextEdit& e : edits) out.replace(e.at, e.length, e.text);
    return out;
}

// A minimal part with one font, two fills, one empty border and one cell format at index 0. It has
// no numFmts list, so the first new format creates one right after the root's start tag.
const char* kFreshStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Carlito\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

}  // namespace

// Only cells with their own format or look become wants, based on their current style index. The
// other cells keep their "style" untouched, and the wanted ones are rewritten to point into the
// returned part.
Result<std::string> resolve_kept(CellDocument& doc, const std::string& styles_xml) {
    std::vector<Want> wants;
    for (Sheet& sheet : doc.sheets)
        for (SheetCell& cell : sheet.cells) {
            Carried look = own_look(cell);
            std::string code = own_format(cell);
            if (!code.empty() || !look.empty()) wants.push_back({&cell, style_of(cell), code, std::move(look)});
        }
    return resolve(styles_xml, wants);
}

// The cell's old style index is looked up in the document's "formats" and "cellStyles" arrays. The
// look found there is merged under the cell's own look, and the result is asked of the skeleton as
// a want on format 0.
std::string fresh_styles(CellDocument& doc) {
    std::vector<std::string> file_codes;
    Carried file_looks = Carried::array();
    if (doc.extra.is_object()) {
        if (auto it = doc.extra.find("formats"); it != doc.extra.end() && it->is_array())
            for (const auto& code : *it) file_codes.push_back(code.is_string() ? code.get<std::string>() : "General");
        if (auto it = doc.extra.find("cellStyles"); it != doc.extra.end() && it->is_array()) file_looks = *it;
    }
    // The file's style indexes mean nothing in a new part: each cell asks for what it shows.
    std::vector<Want> wants;
    for (Sheet& sheet : doc.sheets) {
        for (SheetCell& cell : sheet.cells) {
            std::string code = own_format(cell);
            int style = style_of(cell);
            // Index 0 is skipped, so the old default format contributes neither code nor look.
            if (code.empty() && style > 0 && style < static_cast<int>(file_codes.size())) code = file_codes[static_cast<std::size_t>(style)];
            Carried base = style > 0 && style < static_cast<int>(file_looks.size()) ? file_looks[static_cast<std::size_t>(style)] : Carried::object();
            Carried look = merged_look(base, own_look(cell));
            // Every cell loses its old index, since it would point into a part that is not
            // written.
            if (cell.extra.is_object()) cell.extra.erase("style");
            // A cell showing General with no look makes no want and ends with no "style", which
            // reads as format 0.
            if ((code.empty() || code == "General") && look.empty()) continue;
            // "General" becomes "", as the skeleton's format 0 already shows it.
            wants.push_back({&cell, 0, code == "General" ? "" : code, std::move(look)});
        }
    }
    std::string skeleton = kFreshStyles;
    auto amended = resolve(skeleton, wants);
    // Cells resolved to format 0 drop "style" again, since 0 is the default.
    for (const Want& want : wants)
        if (want.cell->extra.is_object() && want.cell->extra.value("style", 0) == 0) want.cell->extra.erase("style");
    // When resolve fails or adds nothing, the skeleton itself is written; either way the XML
    // declaration goes in front.
    return std::string(kXmlHeader) + (amended && !amended->empty() ? *amended : skeleton);
}

}  // namespace x2t::xlsx_styles
