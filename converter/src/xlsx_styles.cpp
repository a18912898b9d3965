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
    static const std::map<int, std::string> table = {
        {0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"},
        {11, "0.00E+00"}, {12, "# ?/?"}, {13, "# ?\?/??"}, {14, "m/d/yyyy"}, {15, "d-mmm-yy"}, {16, "d-mmm"},
        {17, "mmm-yy"}, {18, "h:mm AM/PM"}, {19, "h:mm:ss AM/PM"}, {20, "h:mm"}, {21, "h:mm:ss"},
        {22, "m/d/yyyy h:mm"}, {37, "#,##0 ;(#,##0)"}, {38, "#,##0 ;[Red](#,##0)"}, {39, "#,##0.00;(#,##0.00)"},
        {40, "#,##0.00;[Red](#,##0.00)"}, {45, "mm:ss"}, {46, "[h]:mm:ss"}, {47, "mmss.0"}, {48, "##0.0E+0"},
        {49, "@"}};
    return table;
}

struct Parsed {
    pugi::xml_document doc;
    pugi::xml_node root, num_fmts, cell_xfs;
    std::map<int, std::string> custom;  // numFmtId -> code
    std::vector<pugi::xml_node> xfs;
};

bool parse(std::string_view xml, Parsed& out) {
    if (!out.doc.load_buffer(xml.data(), xml.size(), pugi::parse_default)) return false;
    out.root = out.doc.document_element();
    if (!is(out.root, "styleSheet")) return false;
    out.num_fmts = child(out.root, "numFmts");
    out.cell_xfs = child(out.root, "cellXfs");
    for (pugi::xml_node f : out.num_fmts.children()) {
        long long id = 0;
        if (is(f, "numFmt") && parse_int(attr(f, "numFmtId"), id) && id >= 0 && id < (1 << 20))
            out.custom[static_cast<int>(id)] = std::string(attr(f, "formatCode"));
    }
    for (pugi::xml_node xf : out.cell_xfs.children())
        if (is(xf, "xf")) out.xfs.push_back(xf);
    return true;
}

std::string code_of(const Parsed& styles, int id) {
    if (auto it = styles.custom.find(id); it != styles.custom.end()) return it->second;
    std::string code = builtin_format(id);
    return code.empty() ? "General" : code;
}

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

std::string own_format(const SheetCell& cell) {
    if (!cell.extra.is_object()) return "";
    auto it = cell.extra.find("format");
    return it != cell.extra.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string prefix_of(const pugi::xml_node& node) {
    std::string_view name = node.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1));
}

struct TextEdit {
    std::size_t at = 0, length = 0;
    std::string text;
};

// Where the start tag of the first element named `name` ends in `raw` (just past its '>'), and
// whether it closes itself; npos when it is not there.
std::pair<std::size_t, std::size_t> start_tag(std::string_view raw, std::string_view name) {
    std::string open = "<" + std::string(name);
    for (std::size_t at = raw.find(open); at != std::string_view::npos; at = raw.find(open, at + 1)) {
        char next = at + open.size() < raw.size() ? raw[at + open.size()] : '\0';
        if (next != ' ' && next != '>' && next != '/' && next != '\t' && next != '\r' && next != '\n') continue;
        std::size_t close = tag_close(raw, at + open.size());
        if (close == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
        return {at, close + 1};
    }
    return {std::string_view::npos, std::string_view::npos};
}

// An edit that gives the start tag [begin, end) a count attribute of `count`.
TextEdit count_edit(std::string_view raw, std::size_t begin, std::size_t end, std::size_t count) {
    std::string tag(raw.substr(begin, end - begin));
    std::string value = std::to_string(count);
    for (std::size_t at = tag.find("count="); at != std::string::npos; at = tag.find("count=", at + 1)) {
        if (at == 0 || !(tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' || tag[at - 1] == '\n')) continue;
        std::size_t quote = at + 6;
        if (quote >= tag.size() || (tag[quote] != '"' && tag[quote] != '\'')) break;
        std::size_t closing = tag.find(tag[quote], quote + 1);
        if (closing == std::string::npos) break;
        return {begin + quote + 1, closing - quote - 1, value};
    }
    std::size_t name_end = 1;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '>' && tag[name_end] != '/' && tag[name_end] != '\t' &&
           tag[name_end] != '\r' && tag[name_end] != '\n')
        ++name_end;
    return {begin + name_end, 0, " count=\"" + value + "\""};
}

std::string printed(const pugi::xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// "RRGGBB" of a colour element given as ARGB or RGB; "" for theme and indexed colours, which need the
// workbook's theme or palette.
std::string rgb_of(const pugi::xml_node& color) {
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
    pugi::xml_node n = child(parent, name);
    if (!n) return false;
    std::string_view v = attr(n, "val");
    return v.empty() || v == "1" || v == "true" || v == "on";
}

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

Carried look_of(const pugi::xml_node& xf, const pugi::xml_node& font, const pugi::xml_node& fill, const pugi::xml_node& border) {
    Carried look = Carried::object();
    if (font) {
        if (std::string_view name = attr(child(font, "name"), "val"); !name.empty()) look["font"] = std::string(name);
        if (double size = 0; parse_number(attr(child(font, "sz"), "val"), size) && size > 0 && size < 1000) look["size"] = size;
        if (flag(font, "b")) look["bold"] = true;
        if (flag(font, "i")) look["italic"] = true;
        if (pugi::xml_node u = child(font, "u"); u && attr(u, "val") != "none") look["underline"] = true;
        if (std::string rgb = rgb_of(child(font, "color")); !rgb.empty()) look["color"] = rgb;
    }
    if (pugi::xml_node pattern = child(fill, "patternFill"); pattern && attr(pattern, "patternType") == "solid") {
        // A solid fill paints its foreground colour.
        if (std::string rgb = rgb_of(child(pattern, "fgColor")); !rgb.empty()) look["fill"] = rgb;
    }
    Carried borders = Carried::object();
    for (const char* side : {"left", "right", "top", "bottom"}) {
        pugi::xml_node edge = child(border, side);
        std::string_view style = attr(edge, "style");
        if (style.empty() || style == "none") continue;
        Carried one = {{"style", std::string(style)}};
        if (std::string rgb = rgb_of(child(edge, "color")); !rgb.empty()) one["color"] = rgb;
        borders[side] = std::move(one);
    }
    if (!borders.empty()) look["borders"] = std::move(borders);
    pugi::xml_node alignment = child(xf, "alignment");
    if (std::string_view h = attr(alignment, "horizontal"); !h.empty() && h != "general") look["align"] = std::string(h);
    if (std::string_view v = attr(alignment, "vertical"); !v.empty()) look["valign"] = std::string(v);
    if (std::string_view w = attr(alignment, "wrapText"); w == "1" || w == "true") look["wrap"] = true;
    return look;
}

}  // namespace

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

std::vector<std::string> read_formats(std::string_view styles_xml) {
    Parsed styles;
    if (!parse(styles_xml, styles)) return {};
    return codes_of(styles);
}

Result<std::string> resolve_kept(CellDocument& doc, const std::string& styles_xml) {
    bool wanted = false;
    for (const Sheet& sheet : doc.sheets)
        for (const SheetCell& cell : sheet.cells) wanted = wanted || !own_format(cell).empty();
    if (!wanted) return std::string();
    Parsed styles;
    if (!parse(styles_xml, styles)) return fail("the styles part is not valid XML");
    auto [xfs_begin, xfs_open_end] = start_tag(styles_xml, styles.cell_xfs.name());
    std::string xfs_close = "</" + std::string(styles.cell_xfs.name()) + ">";
    std::size_t xfs_close_at = styles.cell_xfs ? styles_xml.find(xfs_close, xfs_open_end == std::string::npos ? 0 : xfs_open_end)
                                               : std::string::npos;
    if (!styles.cell_xfs || xfs_begin == std::string::npos || xfs_close_at == std::string::npos)
        return fail("the styles part has no list of cell formats");
    std::vector<std::string> codes = codes_of(styles);
    std::string p = prefix_of(styles.root);

    int next_custom = kFirstCustomFormat;
    for (const auto& [id, code] : styles.custom) next_custom = std::max(next_custom, id + 1);
    std::map<std::string, int> ids;  // code -> numFmtId, for codes given out in this save
    std::string new_num_fmts, new_xfs;
    std::size_t added_num_fmts = 0;
    auto id_for = [&](const std::string& code) {
        if (auto it = ids.find(code); it != ids.end()) return it->second;
        int id = builtin_id(code);
        if (id < 0)
            for (const auto& [custom_id, custom_code] : styles.custom)
                if (custom_code == code) id = custom_id;
        if (id < 0) {
            id = next_custom++;
            new_num_fmts += "<" + p + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escape(code) + "\"/>";
            ++added_num_fmts;
        }
        ids[code] = id;
        return id;
    };

    std::map<std::pair<int, std::string>, int> given;  // (style, code) -> new cell format index
    int next_index = static_cast<int>(styles.xfs.size());
    for (Sheet& sheet : doc.sheets) {
        for (SheetCell& cell : sheet.cells) {
            std::string code = own_format(cell);
            if (code.empty()) continue;
            int base = style_of(cell);
            if (base >= static_cast<int>(styles.xfs.size())) base = 0;
            std::string current = base < static_cast<int>(codes.size()) ? codes[base] : "General";
            if (current == code) continue;
            auto [slot, fresh] = given.try_emplace({base, code}, next_index);
            if (fresh) {
                pugi::xml_document copy;
                pugi::xml_node xf = styles.xfs.empty() ? copy.append_child((p + "xf").c_str())
                                                       : copy.append_copy(styles.xfs[static_cast<std::size_t>(base)]);
                for (const char* name : {"numFmtId", "applyNumberFormat"})
                    if (!xf.attribute(name)) xf.append_attribute(name);
                xf.attribute("numFmtId").set_value(std::to_string(id_for(code)).c_str());
                xf.attribute("applyNumberFormat").set_value("1");
                new_xfs += printed(xf);
                ++next_index;
            }
            cell.extra["style"] = slot->second;
        }
    }
    if (given.empty()) return std::string();

    std::vector<TextEdit> edits;
    edits.push_back({xfs_close_at, 0, new_xfs});
    edits.push_back(count_edit(styles_xml, xfs_begin, xfs_open_end, static_cast<std::size_t>(next_index)));
    if (added_num_fmts) {
        std::size_t total = styles.custom.size() + added_num_fmts;
        auto [fmts_begin, fmts_open_end] = styles.num_fmts ? start_tag(styles_xml, styles.num_fmts.name())
                                                           : std::pair{std::string::npos, std::string::npos};
        std::string fmts_close = styles.num_fmts ? "</" + std::string(styles.num_fmts.name()) + ">" : "";
        std::size_t fmts_close_at = fmts_begin == std::string::npos ? std::string::npos : styles_xml.find(fmts_close, fmts_open_end);
        if (fmts_close_at != std::string::npos) {
            edits.push_back({fmts_close_at, 0, new_num_fmts});
            edits.push_back(count_edit(styles_xml, fmts_begin, fmts_open_end, total));
        } else {
            // No list of its own yet (or an empty one): a new list is the style sheet's first child.
            auto [root_begin, root_open_end] = start_tag(styles_xml, styles.root.name());
            if (root_begin == std::string::npos) return fail("the styles part cannot be amended");
            std::string list = "<" + p + "numFmts count=\"" + std::to_string(total) + "\">" + new_num_fmts + "</" + p + "numFmts>";
            if (fmts_begin != std::string::npos) edits.push_back({fmts_begin, fmts_open_end - fmts_begin, ""});
            edits.push_back({root_open_end, 0, list});
        }
    }
    std::ranges::sort(edits, [](const TextEdit& a, const TextEdit& b) { return a.at > b.at; });
    std::string out = styles_xml;
    for (const TextEdit& e : edits) out.replace(e.at, e.length, e.text);
    return out;
}

std::string fresh_styles(CellDocument& doc) {
    std::vector<std::string> file_codes;
    if (doc.extra.is_object())
        if (auto it = doc.extra.find("formats"); it != doc.extra.end() && it->is_array())
            for (const auto& code : *it) file_codes.push_back(code.is_string() ? code.get<std::string>() : "General");
    std::map<std::string, int> index_of;  // code -> cell format index
    std::vector<std::string> codes;
    for (Sheet& sheet : doc.sheets) {
        for (SheetCell& cell : sheet.cells) {
            std::string code = own_format(cell);
            int style = style_of(cell);
            if (code.empty() && style > 0 && style < static_cast<int>(file_codes.size())) code = file_codes[static_cast<std::size_t>(style)];
            if (cell.extra.is_object()) cell.extra.erase("style");
            if (code.empty() || code == "General") continue;
            auto [slot, fresh] = index_of.try_emplace(code, static_cast<int>(codes.size()) + 1);
            if (fresh) codes.push_back(code);
            cell.extra["style"] = slot->second;
        }
    }
    std::string num_fmts, xfs = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    int next_custom = kFirstCustomFormat, custom_count = 0;
    for (const std::string& code : codes) {
        int id = builtin_id(code);
        if (id < 0) {
            id = next_custom++;
            ++custom_count;
            num_fmts += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + escape(code) + "\"/>";
        }
        xfs += "<xf numFmtId=\"" + std::to_string(id) + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    }
    std::string out = kXmlHeader;
    out += std::string("<styleSheet xmlns=\"") + kSpreadsheetNs + "\">";
    if (custom_count) out += "<numFmts count=\"" + std::to_string(custom_count) + "\">" + num_fmts + "</numFmts>";
    out += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Carlito\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
           "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>";
    out += "<cellXfs count=\"" + std::to_string(codes.size() + 1) + "\">" + xfs + "</cellXfs>";
    out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    return out;
}

}  // namespace x2t::xlsx_styles
