/*
 * Reads and writes OpenDocument text documents, spreadsheets and presentations, both as zip
 * packages and as single flat XML files. When reading, open_source parses the content and styles
 * parts, tells the kind from the body and builds the Styles table and the number codes.
 * TextReader, read_sheets and read_slides then build the model: each element keeps its markup
 * under "odf" with a fingerprint under "odfKey", and the document keeps the whole source under
 * "odfSource". When writing, write_odf either builds fresh parts with TextWriter, CellStyles or
 * SlideWriter and joins them in assemble, or, when the document holds its own package for the same
 * packaged format, reopens that package and replaces only the body through kept_content and
 * repackage. In that second case, markup whose fingerprint still matches is written back as read.
 * Formulas are translated between OpenFormula bracket references and A1 notation in both
 * directions.
 */
#include "odf.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "odf_cells.h"
#include "odf_numbers.h"
#include "xlsx_styles.h"
#include "ooxml.h"
#include "read_limits.h"
#include "zip_package.h"

namespace x2t {
namespace {

using pugi::xml_node;

// ---- Common helpers ------------------------------------------------------------------------

std::string_view attribute(const xml_node& node, const char* name) { return node.attribute(name).value(); }

// "2.5cm", "10mm", "1in", "12pt", "3pc", "96px" -> points; 0 when not a length.
double length_points(std::string_view text) {
    // The unit starts at the first character that cannot belong to the number, so "2.5cm" splits
    // at 3 and gives 2.5 × 72 / 2.54 ≈ 70.87 points, and "10mm" gives about 28.35. A bare number
    // has no unit (npos) and an unknown unit such as "%" falls through; both give 0, which callers
    // treat as not set.
    std::size_t unit = text.find_first_not_of("0123456789.-+eE");
    if (unit == 0 || unit == std::string_view::npos) return 0;
    double value = 0;
    if (!parse_number(text.substr(0, unit), value)) return 0;
    std::string_view u = text.substr(unit);
    if (u == "pt") return value;
    if (u == "cm") return value * 72 / 2.54;
    if (u == "mm") return value * 72 / 25.4;
    if (u == "in" || u == "inch") return value * 72;
    if (u == "pc") return value * 12;
    if (u == "px") return value * 0.75;
    return 0;
}

// Converts points to centimetres with four fixed decimals: 72 points give "2.5400cm", the form
// every length written by this file takes.
std::string cm(double points) {
    std::ostringstream out;
    out.precision(4);
    out << std::fixed << points * 2.54 / 72 << "cm";
    return out.str();
}

std::string pt(double points) { return format_number(points) + "pt"; }

// Every node below `node`, in document order (parts are at most 256 levels deep).
template <class F>
void each_descendant(const xml_node& node, F&& visit) {
    // Visits a node before its children, so callers see text in reading order. The recursion depth
    // follows the XML depth, which parse_part has already checked with check_xml_depth.
    for (xml_node c : node.children()) {
        visit(c);
        each_descendant(c, visit);
    }
}

// format_raw adds no indentation or line breaks, so re-emitted markup carries no white space the
// file did not have. Because parse_ws_pcdata kept the spacing it had, that spacing comes back as
// well.
std::string raw_xml(const xml_node& node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// Each declaration starts with a space so the string can follow an element name directly.
// kept_root also scans it declaration by declaration, so every entry must keep the
// xmlns:prefix="uri" shape.
const char* kNamespaces =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0")"
    R"( xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0")"
    R"( xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0")"
    R"( xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0")"
    R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")"
    R"( xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")"
    R"( xmlns:xlink="http://www.w3.org/1999/xlink")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/")"
    R"( xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0")"
    R"( xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0")"
    R"( xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0")"
    R"( xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")"
    R"( xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2")";

// Used for the stored mimetype entry, the flat root's office:mimetype and the manifest's root
// entry.
const char* mimetype_of(OdfKind kind) {
    switch (kind) {
        case OdfKind::Text: return "application/vnd.oasis.opendocument.text";
        case OdfKind::Spreadsheet: return "application/vnd.oasis.opendocument.spreadsheet";
        case OdfKind::Presentation: return "application/vnd.oasis.opendocument.presentation";
    }
    return "";
}

// These names are what keep_source stores and kept_source compares. A kept package is therefore
// reused only for a target of the same kind and the same packaged or flat form.
const char* format_of(OdfKind kind, bool flat) {
    switch (kind) {
        case OdfKind::Text: return flat ? "fodt" : "odt";
        case OdfKind::Spreadsheet: return flat ? "fods" : "ods";
        case OdfKind::Presentation: return flat ? "fodp" : "odp";
    }
    return "";
}

// The size check comes before parsing and the depth check after it, so recursive walks such as
// each_descendant stay bounded. parse_ws_pcdata keeps white-space-only text between elements;
// without it, the space between two spans would vanish before add_text decides how to collapse it.
Result<void> parse_part(pugi::xml_document& doc, std::string_view text, std::string_view part) {
    if (auto size = check_xml_size(text, part); !size) return fail(size.error());
    auto parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) return fail("the OpenDocument file is damaged: " + std::string(part) + " is not well-formed XML (" + parsed.description() + ")");
    if (auto depth = check_xml_depth(doc, part); !depth) return fail(depth.error());
    return {};
}

// ---- Styles --------------------------------------------------------------------------------

struct TextFormat {
    // Optional fields let a layer tell "not set" from "set to false". over copies only what the
    // other layer sets, so a span that sets italic keeps the bold it inherited.
    std::optional<bool> bold, italic, underline, strike;
    std::optional<std::string> font, color;
    std::optional<double> size;

    void over(const TextFormat& o) {
        if (o.bold) bold = o.bold;
        if (o.italic) italic = o.italic;
        if (o.underline) underline = o.underline;
        if (o.strike) strike = o.strike;
        if (o.font) font = o.font;
        if (o.color) color = o.color;
        if (o.size) size = o.size;
    }
};

// One entry per named or automatic style, holding only what this converter reads. Fields of other
// families stay at their defaults: a paragraph style has column_width 0 and empty fill strings.
struct StyleInfo {
    std::string parent;
    std::string display;
    bool automatic = false;
    TextFormat text;
    std::optional<Align> align;
    // In points; 0 when the style sets no column width.
    double column_width = 0;
    // Graphic styles: fill and line as set ("none", "solid", ...), their colours and width.
    std::string fill, fill_color, stroke, stroke_color;
    std::optional<double> stroke_width;
    double width = 0, height = 0;  // page layouts
    std::string data_style;        // cell styles: the number style they show values in
    Carried look;                  // cell styles: what they set themselves (fonts, fills, borders, alignment)
    bool background = false;       // drawing pages: a fill of their own
};

// Holds every style read, keyed by style:name; default styles are filed under "#default/" plus
// their family. The chain lookups follow style:parent-style-name for at most 32 steps, which stops
// on a cycle. A later read of the same name replaces the earlier entry, and open_source reads the
// styles part's common styles, then its automatic styles, then the content part's automatic
// styles, so the content's automatic styles win.
class Styles {
public:
    void read(const xml_node& container, bool automatic, const std::map<std::string, std::string>& fonts) {
        // Only style:style, style:page-layout and style:default-style are read here; list styles
        // are looked up by list_marker and number styles by odf_numbers.
        for (xml_node s : container.children()) {
            std::string_view name = s.name();
            if (name != "style:style" && name != "style:page-layout" && name != "style:default-style") continue;
            StyleInfo info;
            info.automatic = automatic;
            info.parent = attribute(s, "style:parent-style-name");
            info.display = attribute(s, "style:display-name");
            if (xml_node t = s.child("style:text-properties")) {
                std::string_view weight = attribute(t, "fo:font-weight");
                // A numeric weight is bold from 600 up. The check compares three-character
                // strings, which orders digits like numbers: "700" is bold, while "400" and
                // "normal" are not; "bold" is matched directly.
                if (!weight.empty()) info.text.bold = weight == "bold" || (weight.size() == 3 && weight >= "600");
                std::string_view style = attribute(t, "fo:font-style");
                if (!style.empty()) info.text.italic = style == "italic" || style == "oblique";
                std::string_view under = attribute(t, "style:text-underline-style");
                if (!under.empty()) info.text.underline = under != "none";
                std::string_view strike = attribute(t, "style:text-line-through-style");
                if (!strike.empty()) info.text.strike = strike != "none";
                std::string_view size = attribute(t, "fo:font-size");
                if (double points = length_points(size); points > 0) info.text.size = round_points(points);
                std::string_view color = attribute(t, "fo:color");
                // Only the "#rrggbb" form is taken, stored upper-case without the hash, as in
                // "FF0000". Other colour values leave the colour unset.
                if (color.size() == 7 && color[0] == '#') {
                    std::string hex(color.substr(1));
                    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    info.text.color = hex;
                }
                // style:font-name refers to a font-face declaration and is translated through
                // `fonts` to its family name; an undeclared name is kept as written. Only when it
                // is absent does fo:font-family count, with one pair of single quotes removed.
                std::string font(attribute(t, "style:font-name"));
                if (!font.empty()) {
                    auto it = fonts.find(font);
                    info.text.font = it == fonts.end() ? font : it->second;
                } else if (std::string family(attribute(t, "fo:font-family")); !family.empty()) {
                    if (family.size() > 1 && family.front() == '\'' && family.back() == '\'') family = family.substr(1, family.size() - 2);
                    info.text.font = family;
                }
            }
            if (xml_node p = s.child("style:paragraph-properties")) {
                std::string_view a = attribute(p, "fo:text-align");
                if (a == "center") info.align = Align::Center;
                else if (a == "end" || a == "right") info.align = Align::Right;
                else if (a == "justify") info.align = Align::Justify;
                else if (a == "start" || a == "left") info.align = Align::Left;
            }
            info.data_style = attribute(s, "style:data-style-name");
            // Cell styles also keep the look odf_cells::own_look builds from this element and the
            // font table, for cell_look to merge later.
            if (attribute(s, "style:family") == "table-cell") info.look = odf_cells::own_look(s, fonts);
            if (xml_node c = s.child("style:table-column-properties"))
                info.column_width = length_points(attribute(c, "style:column-width"));
            if (xml_node d = s.child("style:drawing-page-properties")) {
                std::string_view fill = attribute(d, "draw:fill");
                // Any fill other than "none" counts as a background of the page; the fill itself
                // is not kept.
                info.background = !fill.empty() && fill != "none";
            }
            if (xml_node l = s.child("style:page-layout-properties")) {
                info.width = length_points(attribute(l, "fo:page-width"));
                info.height = length_points(attribute(l, "fo:page-height"));
            }
            if (xml_node g = s.child("style:graphic-properties")) {
                info.fill = attribute(g, "draw:fill");
                info.fill_color = attribute(g, "draw:fill-color");
                info.stroke = attribute(g, "draw:stroke");
                info.stroke_color = attribute(g, "svg:stroke-color");
                // stroke_width is set only when the attribute exists. A missing attribute
                // therefore leaves the width open for shape_look to take from a parent.
                if (g.attribute("svg:stroke-width")) info.stroke_width = length_points(attribute(g, "svg:stroke-width"));
            }
            // Default styles have no style:name. Filing them under "#default/<family>" keeps them
            // apart from named styles, and lets shape_look find the graphic default as
            // "#default/graphic".
            if (name == "style:default-style") {
                m_styles["#default/" + std::string(attribute(s, "style:family"))] = std::move(info);
                continue;
            }
            m_styles[std::string(attribute(s, "style:name"))] = std::move(info);
        }
    }

    const StyleInfo* find(std::string_view name) const {
        auto it = m_styles.find(std::string(name));
        return it == m_styles.end() ? nullptr : &it->second;
    }

    // Formatting set by a style and the automatic styles it derives from; named styles stand for
    // themselves through the paragraph's style.
    TextFormat direct_text(std::string_view name) const {
        TextFormat out;
        std::vector<const StyleInfo*> chain;
        // Collects the style and its automatic ancestors, nearest first, and stops at the first
        // named or missing one. Applying the list back to front lets each nearer style override: a
        // span style T2 (automatic, italic) whose parent T1 (automatic) sets bold gives bold and
        // italic. Named styles are left out because the paragraph's model style stands for them.
        for (int depth = 0; depth < 32; ++depth) {
            const StyleInfo* s = find(name);
            if (!s || !s->automatic) break;
            chain.push_back(s);
            name = s->parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) out.over((*it)->text);
        return out;
    }

    // The number style a cell style shows values in, through its parents.
    std::string data_style(std::string_view name) const {
        // The first data style found going up the chain wins, named styles included, so a cell
        // style that only inherits its number format still gives one.
        for (int depth = 0; depth < 32; ++depth) {
            const StyleInfo* s = find(name);
            if (!s) break;
            if (!s->data_style.empty()) return s->data_style;
            name = s->parent;
        }
        return "";
    }

    // The look a cell style gives cells through its parents; the default style is the plain look.
    Carried cell_look(std::string_view name) const {
        std::vector<const StyleInfo*> chain;
        // Stops at the plain style "Default" or an empty name, so cells of the default style get
        // an empty look. Looks are merged from the farthest ancestor to the style itself, so the
        // style's own fonts, fills and borders override inherited ones; the merged result then
        // goes through odf_cells::resolved.
        for (int depth = 0; depth < 32 && !name.empty() && name != "Default"; ++depth) {
            const StyleInfo* s = find(name);
            if (!s) break;
            chain.push_back(s);
            name = s->parent;
        }
        Carried look = Carried::object();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) odf_cells::merge_look(look, (*it)->look);
        return odf_cells::resolved(std::move(look));
    }

    // The nearest explicit alignment in the chain wins. When none is found the caller chooses, and
    // paragraph() then uses Left.
    std::optional<Align> align(std::string_view name) const {
        for (int depth = 0; depth < 32; ++depth) {
            const StyleInfo* s = find(name);
            if (!s) break;
            if (s->align) return s->align;
            name = s->parent;
        }
        return std::nullopt;
    }

    // The fill and outline a graphic style gives a shape through its parents and the default
    // graphic style: {"fill": "RRGGBB" | "none", "outline": {"color", "width"}}. Gradients,
    // hatches and pictures are not modelled.
    Carried shape_look(std::string_view name) const {
        std::string fill, fill_color, stroke, stroke_color;
        std::optional<double> width;
        // take fills only the slots that are still empty, so walking from the shape's style to its
        // parents and then to the default graphic style gives each property its nearest setting.
        // Only a "none" fill, or a "solid" fill with a "#rrggbb" colour, reaches the look. Any set
        // stroke other than "none" gives an outline, black when no stroke colour was found and
        // 0.75 points wide when no positive width was. A "dash" stroke of width 2pt with no colour
        // anywhere gives {"color": "000000", "width": 2}.
        auto take = [&](const StyleInfo& st) {
            if (fill.empty()) fill = st.fill;
            if (fill_color.empty()) fill_color = st.fill_color;
            if (stroke.empty()) stroke = st.stroke;
            if (stroke_color.empty()) stroke_color = st.stroke_color;
            if (!width) width = st.stroke_width;
        };
        for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
            const StyleInfo* st = find(name);
            if (!st) break;
            take(*st);
            name = st->parent;
        }
        if (const StyleInfo* d = find("#default/graphic")) take(*d);
        Carried look = Carried::object();
        auto hex = [](const std::string& c) {
            std::string out = c.size() == 7 && c[0] == '#' ? c.substr(1) : "";
            for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return out;
        };
        if (fill == "none") look["fill"] = "none";
        else if (fill == "solid" && !hex(fill_color).empty()) look["fill"] = hex(fill_color);
        if (stroke != "none" && !stroke.empty())
            look["outline"] = Carried{{"color", stroke_color.empty() ? std::string("000000") : hex(stroke_color)}, {"width", round_points(width.value_or(0) > 0 ? *width : 0.75)}};
        return look;
    }

    // The model's style for a paragraph style: the first named style of its chain that is a
    // heading or the title.
    std::string model_style(std::string_view name) const {
        // Names are compared through their display form: underscores become spaces and " 20 "
        // collapses to one space. The encoded name "Heading_20_1", read as "heading 20 1", thus
        // becomes "heading 1" and maps to "Heading1", and "Title" maps to "Title". Other names go
        // on to the parent. A name missing from the table is still tested before the walk ends, so
        // an undeclared "Heading_20_2" still gives Heading2; anything else is "Normal".
        for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
            const StyleInfo* s = find(name);
            std::string shown = s && !s->display.empty() ? s->display : std::string(name);
            for (char& c : shown) if (c == '_') c = ' ';
            std::string lower = ascii_lower(shown);
            if (lower.find("20") != std::string::npos) {
                std::string cleaned;
                for (std::size_t i = 0; i < lower.size(); ++i) {
                    if (lower.compare(i, 4, " 20 ") == 0) { cleaned += ' '; i += 3; }
                    else cleaned += lower[i];
                }
                lower = cleaned;
            }
            if (lower == "title") return "Title";
            if (lower.starts_with("heading ") && lower.size() == 9 && lower[8] >= '1' && lower[8] <= '6')
                return std::string("Heading") + lower[8];
            if (!s) break;
            name = s->parent;
        }
        return "Normal";
    }

private:
    std::map<std::string, StyleInfo> m_styles;
};

// Maps each font-face's style:name to its svg:font-family, with one pair of single quotes removed;
// a face without a family maps to its own name. open_source merges the content part's faces over
// the styles part's.
std::map<std::string, std::string> font_faces(const xml_node& decls) {
    std::map<std::string, std::string> out;
    for (xml_node f : decls.children("style:font-face")) {
        std::string family(attribute(f, "svg:font-family"));
        if (family.size() > 1 && family.front() == '\'' && family.back() == '\'') family = family.substr(1, family.size() - 2);
        out[std::string(attribute(f, "style:name"))] = family.empty() ? std::string(attribute(f, "style:name")) : family;
    }
    return out;
}

// ---- The opened file -----------------------------------------------------------------------

struct OdfSource {
    // bytes holds the whole file because keep_source stores it for a later save over the same
    // package. In the flat form, styles_root is the same element as content_root and zip stays
    // empty. In a package without styles.xml, styles_root is a null node; pugixml answers a null
    // node's children as null nodes, so style reads there find nothing.
    std::string bytes;  // the package, or the flat document
    bool flat = false;
    std::optional<ZipReader> zip;
    pugi::xml_document content, styles;
    xml_node content_root, styles_root;
    Styles sheet;
    std::map<std::string, std::string> number_codes;  // data style name -> format code
    OdfKind kind = OdfKind::Text;

    // The format code a cell style gives its values; "" when none.
    std::string format_code(std::string_view cell_style) const {
        // The cell style's data style, found through its parents, is looked up in number_codes. A
        // style without one, or with one that odf_numbers did not read, gives "".
        auto it = number_codes.find(sheet.data_style(cell_style));
        return it == number_codes.end() ? "" : it->second;
    }

    Result<std::string> part(const std::string& name) const {
        if (!zip) return fail("no package");
        return zip->read(name);
    }
};

// The body names neither text, sheets nor slides (a chart or formula document).
std::unexpected<std::string> refuse_kind();

// A package needs content.xml, while styles.xml is optional. The kind comes from the first body
// child found in the order text, spreadsheet, presentation or drawing; drawings are read as
// presentations and any other body is refused. Styles must be read in the order below, common
// before automatic and styles part before content part, since later reads replace entries with the
// same name.
Result<void> open_source(OdfSource& src) {
    if (looks_like_zip(src.bytes)) {
        auto zip = ZipReader::open_bytes(src.bytes);
        if (!zip) return fail(zip.error());
        src.zip = std::move(*zip);
        auto content = src.zip->read("content.xml");
        if (!content) return fail("the OpenDocument package is damaged: " + content.error());
        if (auto parsed = parse_part(src.content, *content, "content.xml"); !parsed) return parsed;
        src.content_root = src.content.child("office:document-content");
        if (src.zip->contains("styles.xml")) {
            auto styles = src.zip->read("styles.xml");
            if (!styles) return fail("the OpenDocument package is damaged: " + styles.error());
            if (auto parsed = parse_part(src.styles, *styles, "styles.xml"); !parsed) return parsed;
            src.styles_root = src.styles.child("office:document-styles");
        }
    } else {
        src.flat = true;
        if (auto parsed = parse_part(src.content, src.bytes, "the document"); !parsed) return parsed;
        src.content_root = src.content.child("office:document");
        src.styles_root = src.content_root;
    }
    // A root element other than the expected one leaves content_root null, and the file is refused
    // here.
    if (!src.content_root) return fail("the OpenDocument file is damaged: its content has no document element");
    xml_node body = src.content_root.child("office:body");
    if (body.child("office:text")) src.kind = OdfKind::Text;
    else if (body.child("office:spreadsheet")) src.kind = OdfKind::Spreadsheet;
    else if (body.child("office:presentation") || body.child("office:drawing")) src.kind = OdfKind::Presentation;
    else return refuse_kind();
    auto fonts = font_faces(src.styles_root.child("office:font-face-decls"));
    for (auto& [k, v] : font_faces(src.content_root.child("office:font-face-decls"))) fonts[k] = v;
    src.sheet.read(src.styles_root.child("office:styles"), false, fonts);
    src.sheet.read(src.styles_root.child("office:automatic-styles"), true, fonts);
    src.sheet.read(src.content_root.child("office:automatic-styles"), true, fonts);
    // Number styles come from the same three containers, in the same order as the styles above.
    for (xml_node container : {src.styles_root.child("office:styles"), src.styles_root.child("office:automatic-styles"),
                               src.content_root.child("office:automatic-styles")})
        odf_numbers::read(container, src.number_codes);
    return {};
}

// The body names neither text, sheets nor slides (a chart or formula document).
std::unexpected<std::string> refuse_kind() {
    return fail("the OpenDocument file is of a kind the converter does not read (no text, spreadsheet or presentation body)");
}

// A picture of the document: from the package, or inline in a flat file.
std::optional<std::string> picture_bytes(const OdfSource& src, const xml_node& image) {
    // A flat file embeds the picture as base64 text; white space inside it is removed before
    // decoding.
    if (xml_node data = image.child("office:binary-data")) {
        std::string text;
        for (char c : std::string_view(data.child_value()))
            if (!std::isspace(static_cast<unsigned char>(c))) text += c;
        return base64_decode(text);
    }
    // In a package the href names a part: a leading "./" is dropped, and names failing
    // is_safe_part_name are refused before the zip is read. A link to an outside file, an absent
    // part or a flat file without inline data gives nullopt, and callers then skip the picture.
    std::string href(attribute(image, "xlink:href"));
    if (href.starts_with("./")) href.erase(0, 2);
    if (!src.zip || href.empty() || !is_safe_part_name(href)) return std::nullopt;
    auto bytes = src.zip->read(href);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The file name is the last segment of the href. Inline pictures have no href, and they, like a
// segment without a dot, get a name from the detected format, such as "image.png". Media::add then
// cleans the name and makes it unique.
std::string picture_name(const OdfSource& src, const xml_node& image, const std::string& bytes) {
    std::string href(attribute(image, "xlink:href"));
    std::string name = href.substr(href.find_last_of('/') + 1);
    if (name.empty() || name.find('.') == std::string::npos) {
        ImageKind kind = image_kind(bytes);
        name = kind == ImageKind::Png ? "image.png" : kind == ImageKind::Jpeg ? "image.jpeg" : kind == ImageKind::Gif ? "image.gif" : "image.bin";
    }
    (void)src;
    return name;
}

// ---- Reading text --------------------------------------------------------------------------

std::string node_text(const xml_node& node) {
    // Concatenates only character data, so text:s spaces, tabs and line breaks add nothing here,
    // unlike in cell_text.
    std::string out;
    each_descendant(node, [&](const xml_node& d) {
        if (d.type() == pugi::node_pcdata) out += d.value();
    });
    return out;
}

struct ListLevel {
    std::string style;
    int level = 0;
};

// Turns the body of a text document, and the text holders of slides, into model blocks. It keeps
// state across calls. m_counters counts list items per "style/level" key over every list the
// reader sees, so continued numbering works across separate lists. m_space and m_collapsed_tail
// carry white-space collapsing from one text node to the next within a paragraph. Pictures found
// in frames go into the shared Media.
class TextReader {
public:
    TextReader(const OdfSource& src, Media& media) : m_src(src), m_media(media) {}

    // Paragraphs, lists and tables become blocks. Sections, index bodies, soft page breaks and
    // header rows are walked through as if their children stood here, so a table of contents shows
    // as its generated paragraphs. Any other child element is left out.
    void blocks(const xml_node& container, std::vector<Block>& out, const std::vector<ListLevel>& lists) {
        for (xml_node n : container.children()) {
            std::string_view name = n.name();
            if (name == "text:p" || name == "text:h") {
                out.emplace_back(paragraph(n, lists));
            } else if (name == "text:list") {
                list(n, out, lists);
            } else if (name == "table:table") {
                out.emplace_back(table(n));
            } else if (name == "text:section" || name == "text:index-body" || name == "text:table-of-content" ||
                       name == "text:alphabetical-index" || name == "text:illustration-index" ||
                       name == "text:table-index" || name == "text:object-index" || name == "text:user-index" ||
                       name == "text:bibliography" || name == "text:soft-page-break" || name == "table:table-header-rows") {
                blocks(n, out, lists);
            }
        }
    }

private:
    // `lists` is taken by value: the level pushed here is seen by nested lists and items, but not
    // by the caller. A list without its own style name uses the enclosing list's, and lists nested
    // ten or more deep share level 9.
    void list(const xml_node& node, std::vector<Block>& out, std::vector<ListLevel> lists) {
        std::string style(attribute(node, "text:style-name"));
        if (style.empty() && !lists.empty()) style = lists.back().style;
        int level = static_cast<int>(lists.size());
        if (level >= 10) level = 9;
        std::string key = style + "/" + std::to_string(level);
        // A top-level list starts its numbering again unless it asks to continue, through
        // text:continue-numbering="true" or a text:continue-list attribute; restarting clears
        // every counter of its style at every level. Nested lists never clear here; a nested list
        // starts at 1 again only when an item of a shallower level is counted.
        if (level == 0 && attribute(node, "text:continue-numbering") != "true" && !node.attribute("text:continue-list"))
            for (auto it = m_counters.begin(); it != m_counters.end();)
                it = it->first.starts_with(style + "/") ? m_counters.erase(it) : std::next(it);
        lists.push_back({style, level});
        for (xml_node item : node.children()) {
            std::string_view name = item.name();
            if (name != "text:list-item" && name != "text:list-header") continue;
            bool marked = name == "text:list-item";
            if (marked) {
                // Each item counts at its own level.
                ++m_counters[key];
                // Counters of deeper levels of the same style are cleared, so their next item
                // starts at 1. Levels are single digits, so comparing keys as strings orders them
                // like numbers: with key "L1/0", "L1/1" and "L1/2" are erased and "L1/0" stays.
                // List headers count nothing and show no marker.
                for (auto it = m_counters.begin(); it != m_counters.end();)
                    it = it->first.starts_with(style + "/") && it->first > key && it->first.size() >= key.size() ? m_counters.erase(it) : std::next(it);
            }
            // Only the item's first paragraph gets the marker. Later paragraphs, and all
            // paragraphs of a list header, are read as plain paragraphs inside the list.
            bool first = true;
            for (xml_node child : item.children()) {
                std::string_view cname = child.name();
                if ((cname == "text:p" || cname == "text:h") && first && marked) {
                    Paragraph p = paragraph(child, lists);
                    // The marker is stored as ordinary leading text, so every target shows it.
                    // odfList records style, level and marker, so TextWriter can rebuild the list
                    // and strip the text again. TextWriter compares against the fingerprint of the
                    // paragraph as the model holds it, marker included.
                    std::string marker = list_marker(style, level, m_counters[key]);
                    if (!marker.empty()) {
                        p.runs.insert(p.runs.begin(), TextRun{marker});
                        Carried info = {{"style", style}, {"level", level}, {"marker", marker}};
                        set_carried(p.extra, "odfList", info);
                        // The paragraph's kept markup no longer matches: it gained the marker.
                        set_carried(p.extra, "odfKey", fingerprint(p));
                    }
                    out.emplace_back(std::move(p));
                    first = false;
                } else if (cname == "text:list") {
                    list(child, out, lists);
                } else {
                    // Any other child of the item, including its later paragraphs and its tables,
                    // goes through blocks_one, which drops sections and other containers.
                    std::vector<Block> inner;
                    blocks_one(child, inner, lists);
                    for (auto& b : inner) out.push_back(std::move(b));
                    if (cname == "text:p" || cname == "text:h") first = false;
                }
            }
        }
    }

    void blocks_one(const xml_node& n, std::vector<Block>& out, const std::vector<ListLevel>& lists) {
        std::string_view name = n.name();
        if (name == "text:p" || name == "text:h") out.emplace_back(paragraph(n, lists));
        else if (name == "table:table") out.emplace_back(table(n));
    }

    // Looks for a list style of that name in the content part's automatic styles, then in the
    // styles part's common and automatic ones, and uses the first level element whose text:level
    // is level + 1. A bullet level gives its character or a default bullet, and a number level
    // gives its prefix, number and suffix; both end in a tab. A number level without a format, or
    // any other kind of level, gives no marker. A style found nowhere gets the default bullet.
    std::string list_marker(const std::string& style, int level, int count) const {
        xml_node styles[] = {m_src.content_root.child("office:automatic-styles"), m_src.styles_root.child("office:styles"),
                             m_src.styles_root.child("office:automatic-styles")};
        for (const xml_node& container : styles) {
            for (xml_node l : container.children("text:list-style")) {
                if (attribute(l, "style:name") != style) continue;
                for (xml_node lv : l.children()) {
                    long long number = 0;
                    if (!parse_int(attribute(lv, "text:level"), number) || number != level + 1) continue;
                    std::string_view kind = lv.name();
                    if (kind == "text:list-level-style-bullet") {
                        std::string bullet(attribute(lv, "text:bullet-char"));
                        return (bullet.empty() ? std::string("\xE2\x80\xA2") : bullet) + "\t";
                    }
                    if (kind == "text:list-level-style-number") {
                        std::string format(attribute(lv, "style:num-format"));
                        if (format.empty()) return "";
                        return std::string(attribute(lv, "style:num-prefix")) + number_text(count, format) +
                               std::string(attribute(lv, "style:num-suffix")) + "\t";
                    }
                    return "";
                }
            }
        }
        return "\xE2\x80\xA2\t";
    }

    // Letters count like spreadsheet columns: 1 is "a", 26 is "z", 27 is "aa" and 28 is "ab",
    // since each step takes (v - 1) % 26 and moves on to (v - 1) / 26. Roman numerals stop at 3999
    // and use subtractive pairs, so 14 is "xiv", and the format "I" upper-cases it to "XIV". Every
    // other format, "1" included, writes decimal digits.
    static std::string number_text(int n, const std::string& format) {
        if (format == "a" || format == "A") {
            std::string out;
            for (int v = n; v > 0; v = (v - 1) / 26) out.insert(out.begin(), static_cast<char>((format == "a" ? 'a' : 'A') + (v - 1) % 26));
            return out;
        }
        if (format == "i" || format == "I") {
            static const std::pair<int, const char*> kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                                  {90, "xc"}, {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"},
                                                                  {5, "v"}, {4, "iv"}, {1, "i"}};
            std::string out;
            int v = std::min(n, 3999);
            for (auto [value, text] : kRoman)
                while (v >= value) { out += text; v -= value; }
            if (format == "I") for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return out;
        }
        return std::to_string(n);
    }

    Paragraph paragraph(const xml_node& node, const std::vector<ListLevel>& lists) {
        (void)lists;
        Paragraph p;
        std::string style(attribute(node, "text:style-name"));
        p.style = m_src.sheet.model_style(style);
        long long outline = 0;
        // The outline level only counts when the style chain names no heading. A text:h with a
        // plain style and text:outline-level 8 becomes Heading6 after clamping.
        if (std::string_view(node.name()) == "text:h" && p.style == "Normal" && parse_int(attribute(node, "text:outline-level"), outline))
            p.style = "Heading" + std::to_string(std::clamp<long long>(outline, 1, 6));
        p.align = m_src.sheet.align(style).value_or(Align::Left);
        TextFormat base = m_src.sheet.direct_text(style);
        // Starting with m_space true drops white space at the start of the paragraph.
        m_space = true;
        inline_content(node, base, p);
        // Trailing white space collapses away.
        if (!p.runs.empty())
            if (auto* last = std::get_if<TextRun>(&p.runs.back()); last && m_collapsed_tail && last->text.ends_with(' ')) {
                last->text.pop_back();
                if (last->text.empty()) p.runs.pop_back();
            }
        // The paragraph keeps its own markup and a fingerprint of what the model shows. When
        // saving over the same package, TextWriter writes the markup back for as long as the
        // edited paragraph's fingerprint still equals this one.
        set_carried(p.extra, "odf", raw_xml(node));
        set_carried(p.extra, "odfKey", fingerprint(p));
        return p;
    }

    // Non-literal text is collapsed: every run of spaces, tabs and line ends becomes one space,
    // and none at all right after earlier white space, because m_space remembers it across text
    // nodes. "a  \n b" becomes "a b", and a span that starts with a space after a space adds
    // nothing. Literal text from text:s, text:tab and text:line-break is kept as it is and resets
    // the state, so text:s with text:c="3" gives three spaces.
    void add_text(Paragraph& p, const TextFormat& f, std::string text, bool literal) {
        if (!literal) {
            std::string collapsed;
            for (char c : text) {
                bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
                if (space) {
                    if (!m_space) collapsed += ' ';
                    m_space = true;
                } else {
                    collapsed += c;
                    m_space = false;
                }
            }
            text = collapsed;
            m_collapsed_tail = true;
        } else {
            m_space = false;
            m_collapsed_tail = false;
        }
        if (text.empty()) return;
        // m_collapsed_tail records whether this run ended in a collapsed space, which paragraph()
        // trims at the end of the paragraph; a literal space at the end is kept.
        if (!literal && !text.empty() && text.back() == ' ') m_collapsed_tail = true;
        else m_collapsed_tail = false;
        TextRun run;
        run.text = std::move(text);
        // Formatting that no style set becomes plain: not bold, no font, size 0 and no colour,
        // none of which span_style writes.
        run.bold = f.bold.value_or(false);
        run.italic = f.italic.value_or(false);
        run.underline = f.underline.value_or(false);
        run.strike = f.strike.value_or(false);
        run.font = f.font.value_or("");
        run.size = f.size.value_or(0);
        run.color = f.color.value_or("");
        p.append_text(std::move(run));
    }

    void inline_content(const xml_node& node, const TextFormat& f, Paragraph& p) {
        for (xml_node n : node.children()) {
            if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
                add_text(p, f, n.value(), false);
                continue;
            }
            std::string_view name = n.name();
            // A span's format is the outer one, with the span's automatic chain laid over it,
            // then, for a named span style, that style's own settings; the named style's parents
            // are not followed.
            if (name == "text:span") {
                TextFormat inner = f;
                inner.over(m_src.sheet.direct_text(attribute(n, "text:style-name")));
                if (const StyleInfo* s = m_src.sheet.find(attribute(n, "text:style-name")); s && !s->automatic) inner.over(s->text);
                inline_content(n, inner, p);
            } else if (name == "text:s") {
                long long count = 1;
                if (!parse_int(attribute(n, "text:c"), count)) count = 1;
                add_text(p, f, std::string(static_cast<std::size_t>(std::clamp<long long>(count, 1, 1000)), ' '), true);
            } else if (name == "text:tab") {
                add_text(p, f, "\t", true);
            } else if (name == "text:line-break") {
                add_text(p, f, "\n", true);
                // After a line break, spaces at the start of the next line collapse away.
                m_space = true;
            } else if (name == "text:note") {
                // A note shows as its citation, or "*" when it has none, and keeps its markup on
                // the run. The note body is not read into the model, so only a save over the same
                // package keeps the note.
                std::string citation = n.child("text:note-citation").child_value();
                TextRun run{citation.empty() ? "*" : citation};
                set_carried(run.extra, "odf", raw_xml(n));
                m_space = false;
                p.runs.emplace_back(std::move(run));
            } else if (name == "draw:frame") {
                frame(n, f, p);
            } else if (name == "office:annotation" || name == "office:annotation-end" || name == "text:bookmark" ||
                       name == "text:bookmark-start" || name == "text:bookmark-end" || name == "text:soft-page-break" ||
                       name == "text:reference-mark" || name == "text:reference-mark-start" ||
                       name == "text:reference-mark-end" || name == "text:note-citation") {
                // Bookmarks, reference marks and annotations are skipped together with their
                // content, so a comment's text never enters the paragraph.
                continue;
            } else {
                // Links, fields and other inline elements show their text.
                inline_content(n, f, p);
            }
        }
    }

    // A frame holding a picture of a known format becomes a picture run, sized by svg:width and
    // svg:height or, when those are missing, by the picture's natural size. Otherwise a text box
    // becomes one text run holding its paragraphs' text joined by line breaks, with the frame's
    // markup kept. A frame with neither, such as an embedded object or a picture of unknown format
    // alone, gives nothing.
    void frame(const xml_node& n, const TextFormat& f, Paragraph& p) {
        double width = length_points(attribute(n, "svg:width"));
        double height = length_points(attribute(n, "svg:height"));
        if (xml_node image = n.child("draw:image")) {
            if (auto bytes = picture_bytes(m_src, image)) {
                ImageKind kind = image_kind(*bytes);
                if (kind != ImageKind::Other) {
                    double nw = 0, nh = 0;
                    natural_size_points(*bytes, nw, nh);
                    PictureRun run;
                    run.width = round_points(width > 0 ? width : nw);
                    run.height = round_points(height > 0 ? height : nh);
                    std::string name = picture_name(m_src, image, *bytes);
                    // The media name may differ from the name in the package, after cleaning or
                    // when another picture already holds that name.
                    run.picture = m_media.add(name, std::move(*bytes));
                    p.runs.emplace_back(std::move(run));
                    m_space = false;
                    return;
                }
            }
        }
        if (xml_node box = n.child("draw:text-box")) {
            // A text box shows its paragraphs as lines and keeps its markup for OpenDocument targets.
            std::string visible;
            for (xml_node inner : box.children()) {
                if (!visible.empty()) visible += '\n';
                visible += node_text(inner);
            }
            // An empty box still gives a single space, so the run has text to show.
            TextRun run{visible.empty() ? " " : visible};
            set_carried(run.extra, "odf", raw_xml(n));
            m_space = false;
            p.runs.emplace_back(std::move(run));
        }
        (void)f;
    }

    Table table(const xml_node& node) {
        Table t;
        std::vector<double> widths;
        collect_columns(node, widths);
        collect_rows(node, t);
        std::size_t columns = 0;
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        // Declared widths are cut to the widest row's cell count. If fewer widths than cells were
        // declared, all of them are dropped for an even split of 451 points: three cells with two
        // declared columns give three columns of 451 / 3 ≈ 150.33 points. A table without rows
        // ends with no widths.
        widths.resize(std::min(widths.size(), std::max<std::size_t>(columns, 1)));
        if (widths.size() != columns) widths.assign(columns, round_points(451.0 / std::max<std::size_t>(columns, 1)));
        t.col_widths = widths;
        return t;
    }

    // Walks column groups. Each column element gives its style's width, or 72 points without one,
    // repeated at most 64 times, so 1024 repeated columns give 64 widths here, later cut to the
    // cells.
    void collect_columns(const xml_node& node, std::vector<double>& widths) {
        for (xml_node c : node.children()) {
            std::string_view name = c.name();
            if (name == "table:table-columns" || name == "table:table-header-columns" || name == "table:table-column-group") {
                collect_columns(c, widths);
            } else if (name == "table:table-column") {
                long long repeat = 1;
                if (!parse_int(attribute(c, "table:number-columns-repeated"), repeat)) repeat = 1;
                const StyleInfo* s = m_src.sheet.find(attribute(c, "table:style-name"));
                double width = s && s->column_width > 0 ? round_points(s->column_width) : 72;
                for (long long k = 0; k < std::clamp<long long>(repeat, 1, 64); ++k) widths.push_back(width);
            }
        }
    }

    // Each table-row element gives one model row. Covered cells count as cells, so merged areas
    // keep later cells in their columns. A cell is read through blocks with a fresh list context:
    // paragraphs stay as they are, while a nested table becomes one paragraph per row with the
    // cells' text joined by tabs. A cell with nothing in it gets an empty paragraph, cells repeat
    // at most 64 times, and rows without cells are left out.
    void collect_rows(const xml_node& node, Table& t) {
        for (xml_node r : node.children()) {
            std::string_view name = r.name();
            if (name == "table:table-rows" || name == "table:table-header-rows" || name == "table:table-row-group") {
                collect_rows(r, t);
                continue;
            }
            if (name != "table:table-row") continue;
            std::vector<TableCell> row;
            for (xml_node c : r.children()) {
                std::string_view cname = c.name();
                if (cname != "table:table-cell" && cname != "table:covered-table-cell") continue;
                long long repeat = 1;
                if (!parse_int(attribute(c, "table:number-columns-repeated"), repeat)) repeat = 1;
                TableCell cell;
                std::vector<Block> inner;
                blocks(c, inner, {});
                for (auto& b : inner) {
                    if (auto* p = std::get_if<Paragraph>(&b)) cell.blocks.emplace_back(std::move(*p));
                    else if (auto* nested = std::get_if<Table>(&b)) {
                        // A table in a cell shows as its rows of text.
                        for (const auto& nrow : nested->rows) {
                            Paragraph line;
                            std::string text;
                            for (const auto& ncell : nrow) {
                                if (!text.empty()) text += '\t';
                                for (const auto& nb : ncell.blocks) text += plain_text(nb);
                            }
                            line.append_text(TextRun{text});
                            cell.blocks.emplace_back(std::move(line));
                        }
                    }
                }
                if (cell.blocks.empty()) cell.blocks.emplace_back(Paragraph{});
                for (long long k = 0; k < std::clamp<long long>(repeat, 1, 64); ++k) row.push_back(cell);
            }
            if (!row.empty()) t.rows.push_back(std::move(row));
        }
    }

    const OdfSource& m_src;
    Media& m_media;
    // Counters live as long as the reader, so numbering continues across lists of the same style
    // until a top-level list restarts them.
    std::map<std::string, int> m_counters;
    // m_space is true when the last text emitted ended in white space, or at the start of a
    // paragraph; m_collapsed_tail is true when that white space came from collapsing and may be
    // trimmed.
    bool m_space = true;
    bool m_collapsed_tail = false;
};

// Stores the format name and the whole file as base64 on the document, so a later write to the
// same packaged format can reopen the package through kept_source.
Carried keep_source(const OdfSource& src) {
    Carried kept = {{"format", format_of(src.kind, src.flat)}, {"package", base64_encode(src.bytes)}};
    return kept;
}

// An empty body still yields one paragraph. The page size comes from the page layout named by the
// first master page, wherever that layout was read. Margins are taken only from a layout of that
// name among the styles part's automatic styles, and only for the margin attributes actually
// present; missing ones keep their previous values.
Result<Document> read_text(const OdfSource& src, Media& media) {
    WordDocument doc;
    TextReader reader(src, media);
    reader.blocks(src.content_root.child("office:body").child("office:text"), doc.body, {});
    if (doc.body.empty()) doc.body.emplace_back(Paragraph{});
    // Page size from the first master page's layout.
    xml_node master = src.styles_root.child("office:master-styles").child("style:master-page");
    if (const StyleInfo* layout = src.sheet.find(attribute(master, "style:page-layout-name")); layout && layout->width > 0) {
        doc.page.width = round_points(layout->width);
        doc.page.height = round_points(layout->height);
        for (xml_node l : src.styles_root.child("office:automatic-styles").children("style:page-layout")) {
            if (attribute(l, "style:name") != attribute(master, "style:page-layout-name")) continue;
            xml_node props = l.child("style:page-layout-properties");
            auto margin = [&](const char* name, double& out) {
                double v = length_points(attribute(props, name));
                if (props.attribute(name)) out = round_points(v);
            };
            margin("fo:margin-top", doc.page.margin_top);
            margin("fo:margin-bottom", doc.page.margin_bottom);
            margin("fo:margin-left", doc.page.margin_left);
            margin("fo:margin-right", doc.page.margin_right);
        }
    }
    set_carried(doc.extra, "odfSource", keep_source(src));
    return Document(std::move(doc));
}

// ---- Formulas ------------------------------------------------------------------------------

// Copies a quoted string literal starting at `i`; answers the index after it.
std::size_t copy_string(std::string_view f, std::size_t i, std::string& out) {
    // Starts at the opening quote and copies through the closing one; a doubled quote inside is an
    // escaped quote, not the end. For the text "a""b"+1 starting at 0, it copies "a""b" and
    // answers 6, the index of the plus. An unterminated string is copied to the end.
    out += f[i++];
    while (i < f.size()) {
        out += f[i];
        if (f[i] == '"') {
            if (i + 1 < f.size() && f[i + 1] == '"') {
                out += f[++i];
            } else {
                return i + 1;
            }
        }
        ++i;
    }
    return i;
}

// A leading $ (an absolute sheet) is dropped. An already quoted name keeps its quotes, a name of
// letters, digits and underscores goes bare, and any other name gets quotes. "$'My sheet'" gives
// "'My sheet'!", "Sheet1" gives "Sheet1!", and "My sheet" gives "'My sheet'!". An empty sheet
// gives no prefix.
std::string sheet_prefix(std::string_view sheet) {
    if (sheet.empty()) return "";
    std::string name(sheet);
    if (name.front() == '$') name.erase(0, 1);
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (name.size() > 1 && name.front() == '\'' ) return name + "!";
    return plain ? name + "!" : "'" + name + "'!";
}

}  // namespace

// Turns OpenFormula into A1 notation without a leading "=". The "of:" or "oooc:" namespace and the
// "=" are dropped, bracketed references lose their brackets and dots, and semicolons outside
// strings become commas, while string literals pass unchanged. "of:=SUM([.A1:.B2];[Sheet2.C3])"
// gives "SUM(A1:B2,Sheet2!C3)". Only the start of a range carries a sheet prefix; the end of a
// range is written as its cell alone.
std::string formula_from_openformula(std::string_view f) {
    if (f.starts_with("of:")) f.remove_prefix(3);
    else if (f.starts_with("oooc:")) f.remove_prefix(5);
    if (f.starts_with("=")) f.remove_prefix(1);
    std::string out;
    for (std::size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '"') {
            // String literals are copied first, so brackets and semicolons inside them stay as
            // they are.
            i = copy_string(f, i, out);
        } else if (c == '[') {
            // A missing closing bracket takes the rest of the formula as the reference.
            std::size_t end = f.find(']', i);
            if (end == std::string_view::npos) end = f.size();
            std::string_view ref = f.substr(i + 1, end - i - 1);
            // [.A1], [Sheet1.A1], [.A1:.B2], [$'My sheet'.$A$1:.B2]
            std::string converted;
            // The colon that splits a range is searched for outside quotes, so a colon or dot
            // inside a quoted sheet name is not taken for a range. In each half, the last unquoted
            // dot separates the sheet from the cell.
            std::size_t colon = std::string_view::npos;
            bool quoted = false;
            for (std::size_t k = 0; k < ref.size(); ++k) {
                if (ref[k] == '\'') quoted = !quoted;
                if (ref[k] == ':' && !quoted) { colon = k; break; }
            }
            auto one = [&](std::string_view part, bool first) {
                std::size_t dot = std::string_view::npos;
                bool q = false;
                for (std::size_t k = 0; k < part.size(); ++k) {
                    if (part[k] == '\'') q = !q;
                    if (part[k] == '.' && !q) dot = k;
                }
                std::string_view sheet = dot == std::string_view::npos ? std::string_view() : part.substr(0, dot);
                std::string_view cell = dot == std::string_view::npos ? part : part.substr(dot + 1);
                return (first ? sheet_prefix(sheet) : std::string()) + std::string(cell);
            };
            if (colon == std::string_view::npos) converted = one(ref, true);
            else converted = one(ref.substr(0, colon), true) + ":" + one(ref.substr(colon + 1), false);
            out += converted;
            i = end + 1;
        } else if (c == ';') {
            out += ',';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Turns A1 notation into OpenFormula: "of:=" goes first, commas outside strings become semicolons,
// and each reference becomes a bracketed one, with "$Name." for a sheet and "." without one.
// "SUM(A1:B2,Sheet2!C3)" gives "of:=SUM([.A1:.B2];[$Sheet2.C3])": SUM is copied whole because no
// digits follow its letters, A1:B2 becomes one range and Sheet2!C3 keeps its sheet. A quoted sheet
// keeps its quotes, so "'My sheet'!A1" gives "[$'My sheet'.A1]".
std::string formula_to_openformula(std::string_view f) {
    std::string out = "of:=";
    auto is_ref_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '$'; };
    for (std::size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '"') {
            i = copy_string(f, i, out);
            continue;
        }
        if (c == ',') {
            out += ';';
            ++i;
            continue;
        }
        // A reference: optional sheet ('Name'! or Name!), then a cell, then optionally :cell.
        std::size_t start = i;
        std::string sheet;
        if (c == '\'') {
            std::size_t end = f.find("'!", i + 1);
            if (end != std::string_view::npos) {
                sheet = std::string(f.substr(i, end - i + 1));
                i = end + 2;
            }
        } else if (std::isalpha(static_cast<unsigned char>(c)) && (start == 0 || !is_ref_char(f[start - 1]))) {
            // An unquoted sheet prefix is only recognised at the start of a token, when its
            // letters, digits and underscores run straight into '!'.
            std::size_t k = i;
            while (k < f.size() && (std::isalnum(static_cast<unsigned char>(f[k])) || f[k] == '_')) ++k;
            if (k < f.size() && f[k] == '!') {
                sheet = std::string(f.substr(i, k - i));
                i = k + 1;
            }
        }
        // Answers the length of a cell reference at k, or 0. A reference is an optional $, one to
        // three letters, an optional $ and at least one digit, not followed by a letter, digit,
        // '(' or '_'. "$B$12" gives 5, while "LOG10(" gives 0 because '(' follows, so function
        // names are never read as cells.
        auto cell_at = [&](std::size_t k) -> std::size_t {
            std::size_t p = k;
            if (p < f.size() && f[p] == '$') ++p;
            std::size_t letters = p;
            while (p < f.size() && std::isalpha(static_cast<unsigned char>(f[p]))) ++p;
            if (p == letters || p - letters > 3) return 0;
            if (p < f.size() && f[p] == '$') ++p;
            std::size_t digits = p;
            while (p < f.size() && std::isdigit(static_cast<unsigned char>(f[p]))) ++p;
            if (p == digits) return 0;
            if (p < f.size() && (std::isalnum(static_cast<unsigned char>(f[p])) || f[p] == '(' || f[p] == '_')) return 0;
            return p - k;
        };
        // A cell may only start after a character that cannot continue a name or number, so the
        // exponent in "1E10" is not read as a cell, unless a sheet prefix was just read.
        bool boundary = i == 0 || !(std::isalnum(static_cast<unsigned char>(f[i - 1])) || f[i - 1] == '_' || f[i - 1] == '.');
        std::size_t length = (boundary || !sheet.empty()) ? cell_at(i) : 0;
        if (length > 0) {
            std::string first(f.substr(i, length));
            i += length;
            std::string prefix = sheet.empty() ? "." : "$" + sheet + ".";
            std::string ref = "[" + prefix + first;
            // A colon after the cell makes a range only when another cell follows; in "A1:B" the
            // ":B" is left to the later steps.
            if (i < f.size() && f[i] == ':') {
                if (std::size_t second = cell_at(i + 1); second > 0) {
                    ref += ":." + std::string(f.substr(i + 1, second));
                    i += 1 + second;
                }
            }
            out += ref + "]";
            continue;
        }
        // A sheet prefix with no cell after it, as in a whole-column range "Sheet1!A:A", is copied
        // as written, and the rest follows as names and characters.
        if (!sheet.empty()) {
            out += f.substr(start, i - start);
            continue;
        }
        // A name or a function: copied whole so that its letters are never taken for a cell.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            // Names run over letters, digits, underscores and dots, so a dotted name such as
            // "a.b1" is copied in one piece rather than read as a cell.
            std::size_t k = i;
            while (k < f.size() && (std::isalnum(static_cast<unsigned char>(f[k])) || f[k] == '_' || f[k] == '.')) ++k;
            out += f.substr(i, k - i);
            i = k;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

namespace {

// ---- Reading sheets and slides ---------------------------------------------------------------

// Days since 1899-12-30 for an ISO date ("2024-03-01" or "2024-03-01T12:00:00").
std::optional<double> date_serial(std::string_view text) {
    // Reads year, month and day, with an optional time after T; fewer than three fields give
    // nullopt. days counts days from a fixed civil epoch by the usual method of 400-year eras, so
    // subtracting the count of the epoch named above gives the spreadsheet serial. Two days after
    // that epoch give 2, and a time of 12:00:00 adds 0.5.
    int y = 0, m = 0, d = 0, hh = 0, mm = 0;
    double ss = 0;
    if (std::sscanf(std::string(text).c_str(), "%d-%d-%dT%d:%d:%lf", &y, &m, &d, &hh, &mm, &ss) < 3) return std::nullopt;
    auto days = [](int y, int m, int d) {
        y -= m <= 2;
        int era = (y >= 0 ? y : y - 399) / 400;
        int yoe = y - era * 400;
        int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    };
    return days(y, m, d) - days(1899, 12, 30) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

// "PT12H30M15S" -> fraction of a day.
std::optional<double> duration_days(std::string_view text) {
    // Only durations starting "PT" are read, so a form with a day part such as "P1DT2H" gives
    // nullopt. Digits collect until a unit letter: "PT12H30M15S" is 43200 + 1800 + 15 = 45015
    // seconds, and 45015 / 86400 ≈ 0.521 of a day. Digits after the last letter are ignored, and a
    // letter other than H, M or S drops its number.
    if (!text.starts_with("PT")) return std::nullopt;
    double total = 0, number = 0;
    std::string digits;
    for (char c : text.substr(2)) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            digits += c;
            continue;
        }
        if (!parse_number(digits, number)) return std::nullopt;
        digits.clear();
        if (c == 'H') total += number * 3600;
        else if (c == 'M') total += number * 60;
        else if (c == 'S') total += number;
    }
    return total / 86400;
}

// Paragraphs are joined by line breaks. Inside each, character data, text:s spaces (clamped to
// 1000), tabs and line breaks are kept literally, without the white-space collapsing of
// TextReader.
std::string cell_text(const xml_node& cell) {
    std::string out;
    for (xml_node p : cell.children("text:p")) {
        if (!out.empty()) out += '\n';
        each_descendant(p, [&](const xml_node& d) {
            std::string_view name = d.name();
            if (d.type() == pugi::node_pcdata) out += d.value();
            else if (name == "text:s") {
                long long c = 1;
                if (!parse_int(attribute(d, "text:c"), c)) c = 1;
                out += std::string(static_cast<std::size_t>(std::clamp<long long>(c, 1, 1000)), ' ');
            } else if (name == "text:tab") out += '\t';
            else if (name == "text:line-break") out += '\n';
        });
    }
    return out;
}


// Cells with a look of their own get a "style" indexing the document's "cellStyles", one entry
// per cell style name in the order cells first use it; `style_names` receives those names.
Result<Document> read_sheets(const OdfSource& src, std::vector<std::string>* style_names = nullptr) {
    // Builds one model sheet per table:table. Cell looks are collected in "cellStyles", with index
    // 0 as the plain look. names runs parallel to it, so names[i] is the cell style whose look is
    // entry i; write_sheets_over uses this to give unchanged cells back their original style. Each
    // sheet records its table's position as "odfTable" so that saving can find the table it came
    // from. Repeated rows and columns are expanded with caps, and empty cells are not stored.
    CellDocument doc;
    Carried looks = Carried::array({Carried::object()});
    std::map<std::string, int> look_index;  // cell style name -> index in looks, 0 when plain
    std::vector<std::string> names = {""};
    // Each cell style name is resolved once and cached, empty looks included. A style whose look
    // comes out empty maps to 0 and adds nothing, so two cells of one style share one entry while
    // plain styles never grow the array.
    auto style_index = [&](const std::string& name) {
        auto [it, added] = look_index.try_emplace(name, 0);
        if (added) {
            Carried look = src.sheet.cell_look(name);
            if (!look.empty()) {
                it->second = static_cast<int>(looks.size());
                looks.push_back(std::move(look));
                names.push_back(name);
            }
        }
        return it->second;
    };
    int table_index = -1;
    for (xml_node table : src.content_root.child("office:body").child("office:spreadsheet").children("table:table")) {
        ++table_index;
        Sheet sheet;
        set_carried(sheet.extra, "odfTable", table_index);
        sheet.name = attribute(table, "table:name");
        // A table without a name is called Sheet plus its position among the sheets, so an unnamed
        // second table becomes "Sheet2".
        if (sheet.name.empty()) sheet.name = "Sheet" + std::to_string(doc.sheets.size() + 1);
        int col = 0;
        std::map<int, std::string> column_cell_style;  // columns with a default cell style
        // Column elements, also inside groups, advance one column counter. A width is stored only
        // when it differs from kDefaultColumnWidth by more than half a point, and only for the
        // first 256 columns of one repeated element; a default cell style is remembered for the
        // first 1024. A trailing element repeated thousands of times thus still moves the counter,
        // up to kMaxColumns, without filling the maps.
        std::function<void(const xml_node&)> columns = [&](const xml_node& parent) {
            for (xml_node c : parent.children()) {
                std::string_view name = c.name();
                if (name == "table:table-column") {
                    long long repeat = 1;
                    if (!parse_int(attribute(c, "table:number-columns-repeated"), repeat)) repeat = 1;
                    const StyleInfo* s = src.sheet.find(attribute(c, "table:style-name"));
                    std::string_view cell_style = attribute(c, "table:default-cell-style-name");
                    for (long long k = 0; k < repeat && col < kMaxColumns; ++k, ++col) {
                        if (s && s->column_width > 0 && std::abs(s->column_width - kDefaultColumnWidth) > 0.5 && k < 256)
                            sheet.col_widths[col] = round_points(s->column_width);
                        if (!cell_style.empty() && cell_style != "Default" && k < 1024) column_cell_style[col] = cell_style;
                    }
                } else if (name == "table:table-header-columns" || name == "table:table-columns" || name == "table:table-column-group") {
                    columns(c);
                }
            }
        };
        columns(table);
        int row = 0;
        std::function<Result<void>(const xml_node&)> rows = [&](const xml_node& parent) -> Result<void> {
            for (xml_node r : parent.children()) {
                std::string_view name = r.name();
                if (name == "table:table-header-rows" || name == "table:table-rows" || name == "table:table-row-group") {
                    if (auto done = rows(r); !done) return done;
                    continue;
                }
                if (name != "table:table-row") continue;
                long long row_repeat = 1;
                if (!parse_int(attribute(r, "table:number-rows-repeated"), row_repeat)) row_repeat = 1;
                std::vector<SheetCell> cells;
                int c = 0;
                for (xml_node cell : r.children()) {
                    std::string_view cname = cell.name();
                    if (cname != "table:table-cell" && cname != "table:covered-table-cell") continue;
                    long long repeat = 1;
                    if (!parse_int(attribute(cell, "table:number-columns-repeated"), repeat)) repeat = 1;
                    SheetCell out;
                    std::string_view type = attribute(cell, "office:value-type");
                    std::string formula(attribute(cell, "table:formula"));
                    std::string text = cell_text(cell);
                    // float, percentage and currency keep office:value as written. Dates become
                    // day serials and times day fractions; a value that does not parse leaves the
                    // cell without a value. Booleans become "TRUE" or "FALSE". Other cells hold
                    // their shown text, typed Error when a formula produced text starting with
                    // '#'. A text cell with no text and no formula stays empty.
                    if (type == "float" || type == "percentage" || type == "currency") {
                        out.type = CellType::Number;
                        out.value = std::string(attribute(cell, "office:value"));
                    } else if (type == "date") {
                        out.type = CellType::Number;
                        if (auto serial = date_serial(attribute(cell, "office:date-value"))) out.value = format_number(*serial);
                    } else if (type == "time") {
                        out.type = CellType::Number;
                        if (auto days = duration_days(attribute(cell, "office:time-value"))) out.value = format_number(*days);
                    } else if (type == "boolean") {
                        out.type = CellType::Boolean;
                        std::string_view b = attribute(cell, "office:boolean-value");
                        out.value = b == "true" || b == "1" ? "TRUE" : "FALSE";
                    } else if (!text.empty()) {
                        out.type = !formula.empty() && text.starts_with('#') ? CellType::Error : CellType::Text;
                        out.value = text;
                    }
                    if (!formula.empty()) out.formula = formula_from_openformula(formula);
                    // Empty cells are not stored, so their style lives only in the file; row_cells
                    // copies it back from the kept table when saving over the same package. A cell
                    // without a style of its own takes its column's default cell style.
                    bool empty = !out.value && out.formula.empty();
                    std::string cell_style(attribute(cell, "table:style-name"));
                    if (cell_style.empty()) {
                        auto it = column_cell_style.find(c);
                        if (it != column_cell_style.end()) cell_style = it->second;
                    }
                    // The look index and the number format are attached only to cells with
                    // content; a format of "General", in any letter case, counts as none.
                    if (!empty && !cell_style.empty())
                        if (int index = style_index(cell_style); index > 0) set_carried(out.extra, "style", index);
                    if (!empty && !cell_style.empty())
                        if (std::string code = src.format_code(cell_style); !code.empty() && ascii_lower(code) != "general")
                            set_carried(out.extra, "format", code);
                    if (!empty) {
                        // A repeated cell is copied at most 1024 times and never past kMaxColumns,
                        // while the column counter advances by the whole repeat. A trailing empty
                        // cell repeated thousands of times therefore makes no cells and only moves
                        // c.
                        for (long long k = 0; k < std::clamp<long long>(repeat, 1, 1024) && c + k < kMaxColumns; ++k) {
                            SheetCell copy = out;
                            copy.col = static_cast<int>(c + k);
                            cells.push_back(std::move(copy));
                        }
                    }
                    c += static_cast<int>(std::clamp<long long>(repeat, 1, kMaxColumns));
                    if (c >= kMaxColumns) break;
                }
                // A row repeated n times copies its cells into at most 1024 rows below kMaxRows; a
                // row without cells copies nothing. In both cases the row counter moves by the
                // full n.
                long long copies = cells.empty() ? 0 : std::clamp<long long>(row_repeat, 1, 1024);
                for (long long k = 0; k < copies && row + k < kMaxRows; ++k)
                    for (const auto& cell : cells) {
                        SheetCell copy = cell;
                        copy.row = static_cast<int>(row + k);
                        sheet.cells.push_back(std::move(copy));
                    }
                row += static_cast<int>(std::clamp<long long>(row_repeat, 1, kMaxRows));
                if (row >= kMaxRows) break;
                // The five-million-cell limit is checked after each row element, so one row's
                // copies may pass it before the refusal.
                if (sheet.cells.size() > 5'000'000) return fail("the spreadsheet has more cells than the converter reads");
            }
            return {};
        };
        if (auto done = rows(table); !done) return fail(done.error());
        doc.sheets.push_back(std::move(sheet));
    }
    // A spreadsheet without tables still gives one empty "Sheet1", so the document is never
    // without a sheet.
    if (doc.sheets.empty()) doc.sheets.push_back(Sheet{"Sheet1", {}, {}});
    if (looks.size() > 1) set_carried(doc.extra, "cellStyles", std::move(looks));
    set_carried(doc.extra, "odfSource", keep_source(src));
    if (style_names) *style_names = std::move(names);
    return Document(std::move(doc));
}

// Preset geometries by their name in custom shapes (draw:type), and the model's names for them.
const std::vector<std::pair<std::string_view, std::string_view>>& geometries() {
    // Pairs of ODF draw:type names and model preset names. geometry_of reads the list forwards and
    // text_xml backwards, so a preset missing here is read as an opaque shape, unless its type has
    // the "ooxml-" prefix, and is written as a rectangle.
    static const std::vector<std::pair<std::string_view, std::string_view>> kNames = {
        {"rectangle", "rect"}, {"ellipse", "ellipse"}, {"round-rectangle", "roundRect"}, {"isosceles-triangle", "triangle"},
        {"right-triangle", "rtTriangle"}, {"right-arrow", "rightArrow"}, {"left-arrow", "leftArrow"}, {"up-arrow", "upArrow"},
        {"down-arrow", "downArrow"}, {"diamond", "diamond"}, {"pentagon", "pentagon"}, {"hexagon", "hexagon"},
        {"octagon", "octagon"}, {"parallelogram", "parallelogram"}, {"trapezoid", "trapezoid"}, {"star4", "star4"},
        {"star5", "star5"}, {"star8", "star8"}, {"heart", "heart"}, {"cross", "plus"}, {"can", "can"}, {"cube", "cube"},
        {"smiley", "smileyFace"}, {"sun", "sun"}, {"moon", "moon"}};
    return kNames;
}

// The model's geometry of a drawing shape, "" for a rectangle; nullopt for one it cannot show.
std::optional<std::string> geometry_of(const xml_node& shape) {
    // A plain rectangle answers "" and one with a corner radius "roundRect". An ellipse or circle
    // of kind "cut", or with a start angle, cannot be shown, and neither can any other element
    // except lines and custom shapes. A custom shape of type "ooxml-" plus a preset gives that
    // preset, so "ooxml-hexagon" gives "hexagon"; other types are looked up in geometries().
    std::string_view name = shape.name();
    if (name == "draw:rect") return attribute(shape, "draw:corner-radius").empty() ? "" : "roundRect";
    if (name == "draw:ellipse" || name == "draw:circle") return std::string_view(attribute(shape, "draw:kind")) == "cut" || shape.attribute("draw:start-angle") ? std::nullopt : std::optional<std::string>("ellipse");
    if (name == "draw:line") return "line";
    if (name != "draw:custom-shape") return std::nullopt;
    std::string_view type = attribute(shape.child("draw:enhanced-geometry"), "draw:type");
    if (type.starts_with("ooxml-")) return std::string(type.substr(6)) == "rect" ? "" : std::string(type.substr(6));
    for (const auto& [odf, model] : geometries())
        if (odf == type) return model == "rect" ? "" : std::string(model);
    return std::nullopt;
}

// The model's kind of layout for a presentation page layout, from the placeholders it lays out.
std::string layout_kind(const xml_node& layout) {
    // Only title, subtitle and content placeholders count; notes, handout and page placeholders
    // are ignored. Title and subtitle alone give "title", a title with content "titleContent", a
    // title alone "titleOnly", and nothing at all "blank". Content or a subtitle without a title
    // gives "", and read_slides then records no layout.
    bool title = false, subtitle = false, content = false;
    for (xml_node ph : layout.children("presentation:placeholder")) {
        std::string_view object = attribute(ph, "presentation:object");
        if (object == "title") title = true;
        else if (object == "subtitle") subtitle = true;
        else if (object != "notes" && object != "handout" && object != "page") content = true;
    }
    if (title && subtitle && !content) return "title";
    if (title && content) return "titleContent";
    if (title) return "titleOnly";
    return content || subtitle ? "" : "blank";
}

// The placeholder a frame's presentation class stands for, in the model's names.
std::string placeholder_of(std::string_view cls, const std::string& layout) {
    // A title on a "title" layout is the centred title, and other listed classes use the model's
    // names. A class not listed, such as "graphic", passes through as written.
    if (cls == "title") return layout == "title" ? "ctrTitle" : "title";
    if (cls == "subtitle") return "subTitle";
    if (cls == "outline") return "body";
    if (cls == "date-time") return "dt";
    if (cls == "footer") return "ftr";
    if (cls == "page-number") return "sldNum";
    return std::string(cls);
}

// Fingerprint of a shape as the model shows it, so that an unchanged shape is written as read.
std::string slide_shape_key(const Shape& shape) {
    // The key covers position, size and the shape's extra data without "odf" and "odfKey", which
    // hold the markup and the key themselves. Text shapes add each paragraph's fingerprint and
    // extra data, pictures their media name and aspect lock, and opaque shapes their text. Any
    // edit to these changes the key, and the shape is then written from the model.
    Fingerprint f;
    // Editors may put members in another order: the key does not depend on it.
    auto extra_of = [](Carried extra) {
        if (extra.is_object()) for (const char* key : {"odf", "odfKey"}) extra.erase(key);
        return nlohmann::json::parse(extra.dump()).dump();
    };
    std::visit([&](const auto& s) { f.add(s.x).add(s.y).add(s.width).add(s.height).add(extra_of(s.extra)); }, shape);
    if (const auto* t = std::get_if<TextShape>(&shape)) {
        f.add("text");
        for (const auto& p : t->paragraphs) f.add(fingerprint(p)).add(extra_of(p.extra));
    } else if (const auto* pic = std::get_if<PictureShape>(&shape)) {
        f.add("picture").add(pic->picture).add(pic->lock_aspect);
    } else {
        f.add("opaque").add(std::get<OpaqueShape>(shape).text);
    }
    return f.hex();
}

// Slides: text frames and shapes with their text, pictures, groups flattened. Shapes the model
// cannot show (other drawings, objects, tables) stay as opaque boxes that carry their markup for
// OpenDocument targets. Every shape carries its markup ("odf") and fingerprint ("odfKey"), every
// slide the index of its page ("odfPage").
Result<Document> read_slides(const OdfSource& src, Media& media) {
    // Builds slides from draw:page elements in order. The slide size comes from the page layout of
    // the first master page. Presentation page layouts are mapped to the model's kinds once, and
    // each page's layout name is looked up in that map. Shapes are read by the recursive shapes
    // lambda. What the model cannot carry (master drawings, page backgrounds, shapes kept opaque)
    // is listed under "odfLosses" for note_odf_losses.
    SlideDocument doc;
    xml_node body = src.content_root.child("office:body");
    xml_node pres = body.child("office:presentation");
    if (!pres) pres = body.child("office:drawing");
    xml_node first_master = src.styles_root.child("office:master-styles").child("style:master-page");
    if (const StyleInfo* layout = src.sheet.find(attribute(first_master, "style:page-layout-name")); layout && layout->width > 0) {
        doc.width = round_points(layout->width);
        doc.height = round_points(layout->height);
    }
    std::map<std::string, std::string> layouts;
    for (xml_node l : src.styles_root.child("office:styles").children("style:presentation-page-layout"))
        layouts[std::string(attribute(l, "style:name"))] = layout_kind(l);
    TextReader reader(src, media);
    bool textless = false;
    // Masters that draw something and page backgrounds are kept only in the file's own package.
    bool looks = false;
    for (xml_node master : src.styles_root.child("office:master-styles").children("style:master-page"))
        for (xml_node c : master.children())
            if (std::string_view(c.name()).starts_with("draw:")) looks = true;
    // Reads a text holder's paragraphs with the shared TextReader. Pictures inside text become
    // empty runs and are then removed along with other empty runs, and tables and other blocks are
    // dropped. Paragraph extra data is cleared, so slide paragraphs carry no markup or list data
    // of their own and are always written from the model.
    auto text_of = [&](const xml_node& holder, TextShape& shape) {
        std::vector<Block> blocks;
        reader.blocks(holder, blocks, {});
        for (auto& b : blocks)
            if (auto* p = std::get_if<Paragraph>(&b)) {
                for (auto& run : p->runs)
                    if (std::holds_alternative<PictureRun>(run)) run = TextRun{};
                std::erase_if(p->runs, [](const Run& r) { auto* t = std::get_if<TextRun>(&r); return t && t->text.empty(); });
                p->extra = Carried();
                shape.paragraphs.push_back(std::move(*p));
            }
        if (shape.paragraphs.empty()) shape.paragraphs.emplace_back();
    };
    // Recursion goes into draw:g groups only, whose children become shapes of the slide itself, so
    // no group is left in the model. Each shape is read with the page's layout kind, for
    // placeholder names.
    std::function<void(const xml_node&, Slide&, const std::string&)> shapes = [&](const xml_node& parent, Slide& slide, const std::string& layout) {
        for (xml_node s : parent.children()) {
            std::string_view name = s.name();
            if (name == "draw:g") {
                shapes(s, slide, layout);
                continue;
            }
            // Only drawing elements become shapes; other children of the page are not read.
            if (!name.starts_with("draw:")) continue;
            double x = length_points(attribute(s, "svg:x")), y = length_points(attribute(s, "svg:y"));
            double w = length_points(attribute(s, "svg:width")), h = length_points(attribute(s, "svg:height"));
            // A line has endpoints instead of a box, and the box spans them: a line from (100, 50)
            // to (20, 80) gets x 20, y 50, width 80 and height 30 points.
            if (name == "draw:line") {
                double x1 = length_points(attribute(s, "svg:x1")), y1 = length_points(attribute(s, "svg:y1"));
                double x2 = length_points(attribute(s, "svg:x2")), y2 = length_points(attribute(s, "svg:y2"));
                x = std::min(x1, x2), y = std::min(y1, y2), w = std::abs(x2 - x1), h = std::abs(y2 - y1);
            }
            std::optional<Shape> shape;
            if (name == "draw:frame") {
                if (xml_node image = s.child("draw:image")) {
                    // A picture takes its size from the frame. A picture of unknown format falls
                    // through to the opaque case below.
                    if (auto bytes = picture_bytes(src, image); bytes && image_kind(*bytes) != ImageKind::Other) {
                        PictureShape pic{round_points(x), round_points(y), round_points(w), round_points(h), "", true, {}};
                        std::string file = picture_name(src, image, *bytes);
                        pic.picture = media.add(file, std::move(*bytes));
                        shape = std::move(pic);
                    }
                } else if (xml_node box = s.child("draw:text-box")) {
                    TextShape text{round_points(x), round_points(y), round_points(w), round_points(h), {}, {}};
                    text_of(box, text);
                    // presentation:class turns the frame into a placeholder in the model's terms,
                    // chosen with the page's layout kind.
                    if (std::string_view cls = attribute(s, "presentation:class"); !cls.empty())
                        set_carried(text.extra, "placeholder", placeholder_of(cls, layout));
                    shape = std::move(text);
                }
            } else if (auto geometry = geometry_of(s); geometry && std::string_view(attribute(s, "draw:transform")).empty()) {
                // Shapes with a draw:transform are not read as geometry and stay opaque. Fill and
                // outline come from the graphic style chain; a line gets no fill even when its
                // style sets one.
                TextShape text{round_points(x), round_points(y), round_points(w), round_points(h), {}, {}};
                text_of(s, text);
                if (!geometry->empty()) set_carried(text.extra, "geometry", *geometry);
                Carried look = src.sheet.shape_look(attribute(s, "draw:style-name"));
                for (const char* key : {"fill", "outline"})
                    if (look.contains(key) && !(key == std::string("fill") && *geometry == "line")) set_carried(text.extra, key, look[key]);
                shape = std::move(text);
            }
            if (!shape) {
                // Kept whole for OpenDocument targets; other formats lose it (said once per file).
                OpaqueShape opaque;
                opaque.x = round_points(x), opaque.y = round_points(y), opaque.width = round_points(w), opaque.height = round_points(h);
                opaque.text = node_text(s);
                // Every opaque shape sets textless, which adds "textlessShapes" to the losses.
                textless = true;
                shape = std::move(opaque);
            }
            // The markup is set before the key, and slide_shape_key ignores both entries, so the
            // stored key equals the key of the unchanged shape when saving.
            Carried& extra = std::visit([](auto& v) -> Carried& { return v.extra; }, *shape);
            set_carried(extra, "odf", raw_xml(s));
            set_carried(extra, "odfKey", slide_shape_key(*shape));
            slide.shapes.push_back(std::move(*shape));
        }
    };
    int page_index = 0;
    for (xml_node page : pres.children("draw:page")) {
        // A page style with a fill of its own marks a background the model does not keep, just as
        // master pages that draw anything do.
        if (const StyleInfo* style = src.sheet.find(attribute(page, "draw:style-name")); style && style->background) looks = true;
        Slide slide;
        std::string layout;
        // A layout name that is not among the styles part's presentation page layouts, or that
        // maps to "", leaves the slide without a layout.
        if (auto it = layouts.find(std::string(attribute(page, "presentation:presentation-page-layout-name"))); it != layouts.end())
            layout = it->second;
        if (!layout.empty()) set_carried(slide.extra, "layout", layout);
        // odfPage is the page's position among the draw:page elements; write_slides_over uses it
        // to find the page again.
        set_carried(slide.extra, "odfPage", page_index++);
        shapes(page, slide, layout);
        doc.slides.push_back(std::move(slide));
    }
    // An empty presentation still gets one slide.
    if (doc.slides.empty()) doc.slides.emplace_back();
    Carried losses = Carried::array();
    if (looks) losses.push_back("slideLooks");
    if (textless) losses.push_back("textlessShapes");
    if (!losses.empty()) set_carried(doc.extra, "odfLosses", std::move(losses));
    set_carried(doc.extra, "odfSource", keep_source(src));
    return Document(std::move(doc));
}

// ---- Writing -------------------------------------------------------------------------------

std::string esc(std::string_view text) { return ooxml::escape(text); }

// Text inside text:p: runs of spaces, tabs and line breaks become their elements.
std::string text_content(std::string_view text) {
    // Spaces are encoded so that a reader's white-space collapsing gives them back. A single space
    // between other characters stays literal. Spaces at the start, or after a tab or line break,
    // all become text:s. In a longer run the first space stays literal and the rest become text:s.
    // "a   b" is written "a <text:s text:c="2"/>b" and "  x" as "<text:s text:c="2"/>x". Tabs and
    // line breaks become their elements, and every other character is escaped one byte at a time.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t') out += "<text:tab/>";
        else if (c == '\n') out += "<text:line-break/>";
        else if (c == ' ') {
            std::size_t run = 1;
            while (i + run < text.size() && text[i + run] == ' ') ++run;
            bool lead = i == 0 || text[i - 1] == '\t' || text[i - 1] == '\n';
            if (run == 1 && !lead && i + 1 < text.size()) out += ' ';
            else if (lead) out += "<text:s text:c=\"" + std::to_string(run) + "\"/>";
            else {
                out += ' ';
                if (run > 1) out += "<text:s text:c=\"" + std::to_string(run - 1) + "\"/>";
            }
            i += run - 1;
        } else {
            out += esc(std::string_view(&text[i], 1));
        }
    }
    return out;
}

struct Package {
    std::vector<std::pair<std::string, std::string>> parts;  // name, bytes (pictures included)
    std::vector<std::pair<std::string, std::string>> pictures;  // part name, media type
};

// Writes a WordDocument's blocks as an office:text body. It also collects what the body needs
// elsewhere: automatic styles for alignment (VZP…), text spans (VZT…) and table columns (VZC…),
// the fonts that spans name, and the pictures that need package parts. With m_source set, that is
// when saving over the package the document came from, paragraphs and runs whose fingerprint still
// matches are written back from their kept markup, and list paragraphs become text:list again.
class TextWriter {
public:
    TextWriter(const WordDocument& doc, const Media& media, bool flat, const OdfSource* source, std::vector<std::string>& warnings)
        : m_doc(doc), m_media(media), m_flat(flat), m_source(source), m_warnings(warnings) {}

    std::string body() {
        std::string out;
        for (std::size_t i = 0; i < m_doc.body.size(); ++i) out += block(m_doc.body, i);
        return out;
    }

    std::string automatic_styles() const { return m_styles; }
    const std::vector<std::pair<std::string, std::string>>& pictures() const { return m_pictures; }
    std::set<std::string> fonts() const { return m_fonts; }

private:
    // Consecutive list paragraphs of one style are written as a single text:list, and deeper
    // levels as a list nested in an item. Levels 0, 1, 0 give an item, then an item holding a list
    // with one item, then an item. The loop leaves i on the first block that does not belong, so
    // --i hands that block back to the caller's loop. Each opaque block adds the same warning and
    // is written as a plain paragraph of its text.
    std::string block(const std::vector<Block>& blocks, std::size_t& i) {
        const Block& b = blocks[i];
        if (const auto* p = std::get_if<Paragraph>(&b)) {
            const Carried* list = list_of(*p);
            if (!list) return paragraph(*p, nullptr);
            // Consecutive list paragraphs of one list style form one list.
            std::string style = (*list)["style"].get<std::string>();
            std::string out = "<text:list text:style-name=\"" + esc(style) + "\">";
            int open = 0;
            for (; i < blocks.size(); ++i) {
                const auto* q = std::get_if<Paragraph>(&blocks[i]);
                const Carried* l = q ? list_of(*q) : nullptr;
                if (!l || (*l)["style"].get<std::string>() != style) break;
                int level = std::clamp((*l)["level"].get<int>(), 0, 9);
                while (open < level) { out += "<text:list-item><text:list>"; ++open; }
                while (open > level) { out += "</text:list></text:list-item>"; --open; }
                out += "<text:list-item>" + paragraph(*q, l) + "</text:list-item>";
            }
            --i;
            while (open > 0) { out += "</text:list></text:list-item>"; --open; }
            return out + "</text:list>";
        }
        if (const auto* o = std::get_if<OpaqueBlock>(&b)) {
            m_warnings.insert(m_warnings.end(), "objects (fields, text boxes, charts and similar) are written as their text only");
            Paragraph p;
            p.append_text(TextRun{o->text});
            return paragraph(p, nullptr);
        }
        return table(std::get<Table>(b));
    }

    // A paragraph's list, when the list style it names is kept with the document.
    const Carried* list_of(const Paragraph& p) const {
        // List data counts only when saving over the source package, where the named list style
        // exists, and only in its complete form. Other paragraphs, list ones included, are written
        // as plain paragraphs with their marker as text.
        if (!m_source || !p.extra.is_object() || !p.extra.contains("odfList")) return nullptr;
        const Carried& l = p.extra["odfList"];
        if (!l.is_object() || !l.contains("style") || !l["style"].is_string() || !l.contains("level") ||
            !l["level"].is_number_integer() || !l.contains("marker") || !l["marker"].is_string())
            return nullptr;
        return &l;
    }

    // The marker the reader put at the front is removed from the copy that is shown, since the
    // list draws its own. Kept markup is returned when saving over the source, as long as the
    // fingerprint of the paragraph, marker included, still equals the stored one. Otherwise
    // headings are written as text:h with a Heading_20_N style and outline level, a title as a
    // paragraph of the "Title" style, and everything else as "Standard".
    std::string paragraph(const Paragraph& p, const Carried* list) {
        Paragraph shown = p;
        if (list) {
            // The marker was shown as text; the list draws it again.
            std::string marker = (*list)["marker"].get<std::string>();
            if (!shown.runs.empty())
                if (auto* t = std::get_if<TextRun>(&shown.runs.front()); t && t->text.starts_with(marker)) {
                    t->text.erase(0, marker.size());
                    if (t->text.empty()) shown.runs.erase(shown.runs.begin());
                }
        }
        if (m_source && !carried_text(p.extra, "odf").empty() && carried_text(p.extra, "odfKey") == fingerprint(p))
            return carried_text(p.extra, "odf");
        static const std::map<std::string, std::pair<const char*, int>> kStyles = {
            {"Heading1", {"Heading_20_1", 1}}, {"Heading2", {"Heading_20_2", 2}}, {"Heading3", {"Heading_20_3", 3}},
            {"Heading4", {"Heading_20_4", 4}}, {"Heading5", {"Heading_20_5", 5}}, {"Heading6", {"Heading_20_6", 6}},
            {"Title", {"Title", 0}}};
        auto style = kStyles.find(p.style);
        std::string parent = style == kStyles.end() ? "Standard" : style->second.first;
        std::string name = parent;
        // A non-left alignment needs an automatic style deriving from the chosen parent. One is
        // made per parent and alignment and named by count: the first centred Standard paragraph
        // creates VZP1, and every later one reuses it.
        if (p.align != Align::Left) {
            const char* align = p.align == Align::Center ? "center" : p.align == Align::Right ? "end" : "justify";
            std::string key = parent + "/" + align;
            auto it = m_paragraph_styles.find(key);
            if (it == m_paragraph_styles.end()) {
                std::string generated = "VZP" + std::to_string(m_paragraph_styles.size() + 1);
                m_styles += "<style:style style:name=\"" + generated + "\" style:family=\"paragraph\" style:parent-style-name=\"" +
                            parent + "\"><style:paragraph-properties fo:text-align=\"" + align + "\"/></style:style>";
                it = m_paragraph_styles.emplace(key, generated).first;
            }
            name = it->second;
        }
        bool heading = style != kStyles.end() && style->second.second > 0;
        std::string out = heading ? "<text:h text:style-name=\"" + name + "\" text:outline-level=\"" +
                                        std::to_string(style->second.second) + "\">"
                                  : "<text:p text:style-name=\"" + name + "\">";
        for (const Run& run : shown.runs) {
            if (const auto* t = std::get_if<TextRun>(&run)) {
                std::string kept = carried_text(t->extra, "odf");
                // Run markup, kept for notes and text boxes, is valid only in the package it came
                // from, so it is used only when saving over that package.
                if (m_source && !kept.empty()) {
                    out += kept;
                    continue;
                }
                std::string span = span_style(*t);
                out += span.empty() ? text_content(t->text)
                                    : "<text:span text:style-name=\"" + span + "\">" + text_content(t->text) + "</text:span>";
            } else if (const auto* pic = std::get_if<PictureRun>(&run)) {
                out += picture(*pic);
            } else if (const auto* o = std::get_if<OpaqueRun>(&run)) {
                out += text_content(o->text);
            }
        }
        return out + (heading ? "</text:h>" : "</text:p>");
    }

    // The property string itself is the key, so runs with the same formatting share one automatic
    // text style, named VZT1, VZT2 and so on in order of first use; a run with no formatting gets
    // no span. Colours are written lower-case with a hash, and only in six-digit form. Fonts are
    // remembered so font_decls can declare them.
    std::string span_style(const TextRun& t) {
        std::string props;
        if (t.bold) props += " fo:font-weight=\"bold\"";
        if (t.italic) props += " fo:font-style=\"italic\"";
        if (t.underline) props += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\"";
        if (t.strike) props += " style:text-line-through-style=\"solid\"";
        if (t.size > 0) props += " fo:font-size=\"" + pt(t.size) + "\"";
        if (t.color.size() == 6) props += " fo:color=\"#" + ascii_lower(t.color) + "\"";
        if (!t.font.empty()) {
            props += " style:font-name=\"" + esc(t.font) + "\"";
            m_fonts.insert(t.font);
        }
        if (props.empty()) return "";
        auto it = m_text_styles.find(props);
        if (it == m_text_styles.end()) {
            std::string name = "VZT" + std::to_string(m_text_styles.size() + 1);
            m_styles += "<style:style style:name=\"" + name + "\" style:family=\"text\"><style:text-properties" + props + "/></style:style>";
            it = m_text_styles.emplace(props, name).first;
        }
        return it->second;
    }

    // A picture missing from media/ is left out with a warning. Flat files embed it as base64.
    // Packages refer to "Pictures/" plus its media name and list the part once, however many runs
    // show the picture; assemble or repackage adds the bytes later.
    std::string picture(const PictureRun& pic) {
        const std::string* bytes = m_media.find(pic.picture);
        if (!bytes) {
            m_warnings.push_back("picture '" + pic.picture + "' is missing from media/; left out");
            return "";
        }
        std::string frame = "<draw:frame text:anchor-type=\"as-char\" svg:width=\"" + cm(pic.width) + "\" svg:height=\"" +
                            cm(pic.height) + "\" draw:z-index=\"0\">";
        if (m_flat) return frame + "<draw:image><office:binary-data>" + base64_encode(*bytes) + "</office:binary-data></draw:image></draw:frame>";
        std::string part = "Pictures/" + pic.picture;
        if (std::none_of(m_pictures.begin(), m_pictures.end(), [&](const auto& p) { return p.first == part; }))
            m_pictures.emplace_back(part, pic.picture);
        return frame + "<draw:image xlink:href=\"" + esc(part) + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
    }

    // Tables are named Table1, Table2 and so on in order, and each column gets its own automatic
    // style, so a three-column table adds three VZC styles. The column count is the larger of the
    // widths and the widest row; missing widths are 72 points and short rows are padded with empty
    // cells. Cells are written through block, so lists and opaque blocks inside cells follow the
    // same rules as the body.
    std::string table(const Table& t) {
        std::string out = "<table:table table:name=\"Table" + std::to_string(++m_tables) + "\">";
        std::size_t columns = t.col_widths.size();
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        for (std::size_t c = 0; c < columns; ++c) {
            double width = c < t.col_widths.size() ? t.col_widths[c] : 72;
            std::string name = "VZC" + std::to_string(++m_columns);
            m_styles += "<style:style style:name=\"" + name + "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
                        cm(width) + "\"/></style:style>";
            out += "<table:table-column table:style-name=\"" + name + "\"/>";
        }
        for (const auto& row : t.rows) {
            out += "<table:table-row>";
            for (std::size_t c = 0; c < columns; ++c) {
                out += "<table:table-cell office:value-type=\"string\">";
                if (c < row.size()) {
                    std::vector<Block> inner;
                    for (const auto& b : row[c].blocks) {
                        if (const auto* p = std::get_if<Paragraph>(&b)) inner.emplace_back(*p);
                        else inner.emplace_back(std::get<OpaqueBlock>(b));
                    }
                    for (std::size_t i = 0; i < inner.size(); ++i) out += block(inner, i);
                    if (inner.empty()) out += "<text:p/>";
                } else {
                    out += "<text:p/>";
                }
                out += "</table:table-cell>";
            }
            out += "</table:table-row>";
        }
        return out + "</table:table>";
    }

    const WordDocument& m_doc;
    const Media& m_media;
    bool m_flat;
    const OdfSource* m_source;
    std::vector<std::string>& m_warnings;
    std::string m_styles;
    // Keyed by property string and by parent/alignment pair; their sizes give the next generated
    // number.
    std::map<std::string, std::string> m_text_styles, m_paragraph_styles;
    std::vector<std::pair<std::string, std::string>> m_pictures;
    std::set<std::string> m_fonts;
    int m_tables = 0, m_columns = 0;
};

// Each font is declared under its own name, as both style:name and family, which is the form
// span_style refers to.
std::string font_decls(const std::set<std::string>& fonts) {
    std::string out = "<office:font-face-decls>";
    for (const auto& f : fonts)
        out += "<style:font-face style:name=\"" + esc(f) + "\" svg:font-family=\"" + esc(f) + "\"/>";
    return out + "</office:font-face-decls>";
}

// Styles of a fresh text document: the paragraph styles the model names, and the page.
std::string text_styles(const PageSetup& page) {
    // Declares the named styles paragraph() refers to: a default paragraph style in Carlito 11 pt,
    // Standard, a bold Heading parent with keep-with-next, Title at 28 pt, and Heading_20_1 to
    // Heading_20_6 at 16, 13, 12, 11, 11 and 11 points with their outline levels. The page setup
    // becomes the automatic page layout VZPage, used by the master page "Standard", with every
    // length in centimetres.
    std::string out = "<office:styles>"
                      "<style:default-style style:family=\"paragraph\"><style:text-properties style:font-name=\"Carlito\" fo:font-size=\"11pt\"/></style:default-style>"
                      "<style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>"
                      "<style:style style:name=\"Heading\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" style:class=\"text\">"
                      "<style:paragraph-properties fo:margin-top=\"0.423cm\" fo:margin-bottom=\"0.212cm\" fo:keep-with-next=\"always\"/>"
                      "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
                      "<style:style style:name=\"Title\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" style:class=\"chapter\">"
                      "<style:text-properties fo:font-size=\"28pt\"/></style:style>";
    static const int kSizes[] = {16, 13, 12, 11, 11, 11};
    for (int level = 1; level <= 6; ++level)
        out += "<style:style style:name=\"Heading_20_" + std::to_string(level) + "\" style:display-name=\"Heading " +
               std::to_string(level) + "\" style:family=\"paragraph\" style:parent-style-name=\"Heading\" style:default-outline-level=\"" +
               std::to_string(level) + "\" style:class=\"text\"><style:text-properties fo:font-size=\"" +
               std::to_string(kSizes[level - 1]) + "pt\"/></style:style>";
    out += "</office:styles><office:automatic-styles><style:page-layout style:name=\"VZPage\"><style:page-layout-properties fo:page-width=\"" +
           cm(page.width) + "\" fo:page-height=\"" + cm(page.height) + "\" fo:margin-top=\"" + cm(page.margin_top) +
           "\" fo:margin-bottom=\"" + cm(page.margin_bottom) + "\" fo:margin-left=\"" + cm(page.margin_left) +
           "\" fo:margin-right=\"" + cm(page.margin_right) +
           "\"/></style:page-layout></office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"VZPage\"/></office:master-styles>";
    return out;
}

// Takes the text after the last dot, lower-cased, so "photo.PNG" gives "image/png". A name without
// a dot is taken whole as its extension, and an unknown extension gives application/octet-stream.
std::string media_type_of(const std::string& name) {
    std::string ext = name.substr(name.find_last_of('.') + 1);
    return content_type_for_extension(ascii_lower(ext));
}

// The flat form holds the automatic styles of content and styles in one element.
std::string styles_without_automatic(const std::string& styles, const std::string& automatic) {
    // Inserts the body's automatic styles at the start of the styles' own automatic-styles
    // element, where the text writer's page layout already lives. When the styles have no such
    // element, as with the spreadsheet styles, a new one is appended.
    const std::string open = "<office:automatic-styles>";
    auto at = styles.find(open);
    if (at == std::string::npos) return styles + open + automatic + "</office:automatic-styles>";
    return styles.substr(0, at + open.size()) + automatic + styles.substr(at + open.size());
}

// Puts the parts together: a package (mimetype first, stored) or one flat XML document.
Result<std::string> assemble(OdfKind kind, bool flat, const std::string& fonts, const std::string& styles,
                             const std::string& automatic, const std::string& body_kind, const std::string& body,
                             const std::vector<std::pair<std::string, std::string>>& pictures, const Media& media,
                             const OdfSource* source) {
    // For a flat target everything goes into one office:document element: fonts, merged styles and
    // body. For a package, content.xml gets the body's automatic styles, styles.xml the common
    // styles with their own automatic ones, and meta.xml a generator line. The manifest lists the
    // three XML parts and each picture whose bytes media still holds, with its media type;
    // pictures are stored uncompressed.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::string body_xml = "<office:body><office:" + body_kind + ">" + body + "</office:" + body_kind + "></office:body>";
    if (flat) {
        return head + "<office:document" + kNamespaces + " office:version=\"1.3\" office:mimetype=\"" + mimetype_of(kind) +
               "\">" + fonts + styles_without_automatic(styles, automatic) + body_xml + "</office:document>";
    }
    (void)source;
    ZipWriter zip;
    zip.add("mimetype", mimetype_of(kind), Compression::Store);
    zip.add("content.xml", head + "<office:document-content" + kNamespaces + " office:version=\"1.3\">" + fonts +
                               "<office:automatic-styles>" + automatic + "</office:automatic-styles>" + body_xml +
                               "</office:document-content>");
    zip.add("styles.xml", head + "<office:document-styles" + kNamespaces + " office:version=\"1.3\">" + fonts + styles +
                              "</office:document-styles>");
    zip.add("meta.xml", head + "<office:document-meta" + kNamespaces +
                            " office:version=\"1.3\"><office:meta><meta:generator>Velora Zedi</meta:generator></office:meta></office:document-meta>");
    std::string manifest = head + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
                                  "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" manifest:media-type=\"" +
                           std::string(mimetype_of(kind)) + "\"/>";
    for (const char* part : {"content.xml", "styles.xml", "meta.xml"})
        manifest += "<manifest:file-entry manifest:full-path=\"" + std::string(part) + "\" manifest:media-type=\"text/xml\"/>";
    for (const auto& [part, name] : pictures) {
        const std::string* bytes = media.find(name);
        if (!bytes) continue;
        zip.add_view(part, *bytes, Compression::Store);
        manifest += "<manifest:file-entry manifest:full-path=\"" + esc(part) + "\" manifest:media-type=\"" + media_type_of(name) + "\"/>";
    }
    zip.add("META-INF/manifest.xml", manifest + "</manifest:manifest>");
    return zip.finish();
}

// ---- Writing sheets and slides ------------------------------------------------------------

// The number format a cell shows: its own, else its style's in the file's "formats".
std::string cell_format(const CellDocument& doc, const SheetCell& cell) {
    // A cell's own format wins. Otherwise its style index selects an entry of the document's
    // "formats" array; an index outside the array or a non-string entry gives no format.
    if (std::string own = carried_text(cell.extra, "format"); !own.empty()) return own;
    int style = xlsx_styles::style_of(cell);
    if (style <= 0 || !doc.extra.is_object()) return "";
    auto it = doc.extra.find("formats");
    if (it == doc.extra.end() || !it->is_array() || static_cast<std::size_t>(style) >= it->size() || !(*it)[style].is_string()) return "";
    return (*it)[style].get<std::string>();
}

// A start tag of `node` with attributes replaced or added (`set`) and others left out (`drop`).
std::string start_tag(const xml_node& node, const std::vector<std::pair<std::string, std::string>>& set,
                      const std::vector<std::string>& drop = {}, bool empty = false) {
    // Attributes keep their order: a name in `set` gets its new value in place, names of `set`
    // that were absent are appended, and names in `drop` are left out first. Dropping and setting
    // the same name therefore moves it to the end: a row with number-rows-repeated 5 and a style,
    // given set {repeated: 2} and drop {repeated}, comes out with its style and then
    // number-rows-repeated 2. Every value is escaped again.
    std::string out = "<" + std::string(node.name());
    std::set<std::string> placed;
    for (pugi::xml_attribute a : node.attributes()) {
        std::string name = a.name();
        if (std::ranges::find(drop, name) != drop.end()) continue;
        auto it = std::ranges::find_if(set, [&](const auto& kv) { return kv.first == name; });
        out += " " + name + "=\"" + esc(it == set.end() ? std::string(a.value()) : it->second) + "\"";
        if (it != set.end()) placed.insert(name);
    }
    for (const auto& [name, value] : set)
        if (!placed.contains(name)) out += " " + name + "=\"" + esc(value) + "\"";
    return out + (empty ? "/>" : ">");
}

std::string inner_xml(const xml_node& node) {
    std::string out;
    for (xml_node c : node.children()) out += raw_xml(c);
    return out;
}

// Automatic cell styles for what cells show: one per distinct number format and look. Saving over
// a kept package, a cell still showing its original style's format and look keeps that style.
class CellStyles {
public:
    // Gives each cell the automatic style that shows its number format and look, one style per
    // distinct pair. When saving over the source package, `taken` holds every style name there so
    // that fresh names avoid them, m_kept maps look indexes to the original cell style names as
    // read_sheets produced them, and m_source answers those styles' format codes.
    CellStyles(const CellDocument& doc, std::set<std::string> taken = {}, std::vector<std::string> kept_names = {},
               const OdfSource* source = nullptr)
        : m_doc(doc), m_taken(std::move(taken)), m_kept(std::move(kept_names)), m_source(source) {}

    // The style a cell is written with ("" for none); `code` becomes the format it shows.
    std::string name_for(const SheetCell& cell, std::string& code) {
        // The call also rewrites `code` to the format the chosen style shows, "" when none, which
        // cell_xml uses for the value type. A kept style is reused when its original format code
        // equals the cell's current one, so an unchanged cell keeps its style. Otherwise code and
        // look, joined by a line break, form the key. The first cell with a key writes a data
        // style and a table-cell style; a key whose number style and properties both come out
        // empty is cached as no style at all.
        code = cell_format(m_doc, cell);
        int index = xlsx_styles::style_of(cell);
        Carried look = Carried::object();
        if (const Carried* looks = looks_of(); looks && index > 0 && static_cast<std::size_t>(index) < looks->size() && (*looks)[index].is_object())
            look = (*looks)[index];
        if (m_source && index > 0 && static_cast<std::size_t>(index) < m_kept.size() && m_source->format_code(m_kept[index]) == code)
            return m_kept[index];
        if (code.empty() && look.empty()) return "";
        std::string key = code + "\n" + look.dump();
        auto [it, added] = m_names.try_emplace(key, std::pair<std::string, std::string>{});
        if (added) {
            std::string data_name = fresh("VZNum");
            std::string data = code.empty() ? "" : odf_numbers::write(code, data_name);
            std::string props = odf_cells::look_properties(look, m_fonts);
            if (!data.empty() || !props.empty()) {
                std::string name = fresh("VZCell");
                m_automatic += data + "<style:style style:name=\"" + name + "\" style:family=\"table-cell\"" +
                               (data.empty() ? "" : " style:data-style-name=\"" + data_name + "\"") + ">" + props + "</style:style>";
                // The code stored is "" when odf_numbers wrote no data style for it, so such cells
                // get no number-format value type.
                it->second = {name, data.empty() ? "" : code};
            }
        }
        code = it->second.second;
        return it->second.first;
    }

    const std::string& automatic() const { return m_automatic; }
    const std::set<std::string>& fonts() const { return m_fonts; }

private:
    const Carried* looks_of() const {
        if (!m_doc.extra.is_object()) return nullptr;
        auto it = m_doc.extra.find("cellStyles");
        return it != m_doc.extra.end() && it->is_array() ? &*it : nullptr;
    }

    // One counter serves both prefixes, so names go VZNum1, VZCell2, VZNum3 in order of need. A
    // name is skipped while it, or the same name followed by "P0", is taken in the kept package.
    std::string fresh(const std::string& prefix) {
        for (;;) {
            std::string name = prefix + std::to_string(++m_counter);
            if (!m_taken.contains(name) && !m_taken.contains(name + "P0")) return name;
        }
    }

    const CellDocument& m_doc;
    std::set<std::string> m_taken;
    std::vector<std::string> m_kept;
    const OdfSource* m_source;
    std::map<std::string, std::pair<std::string, std::string>> m_names;  // key -> style name, code shown
    std::string m_automatic;
    std::set<std::string> m_fonts;
    int m_counter = 0;
};

// Writes one cell with its style, formula and value type: numbers take the type of their number
// format ("float" when none), booleans "true" or "false", and text and errors "string". Each line
// of the value becomes one text:p, so a value with one line break gives two paragraphs; numbers
// also show their raw value as text. A number without a value gets no value type.
std::string cell_xml(const SheetCell& cell, CellStyles& styles) {
    std::string code;
    std::string style = styles.name_for(cell, code);
    std::string attrs;
    if (!style.empty()) attrs += " table:style-name=\"" + esc(style) + "\"";
    if (!cell.formula.empty()) attrs += " table:formula=\"" + esc(formula_to_openformula(cell.formula)) + "\"";
    std::string value = cell.value.value_or("");
    switch (cell.type) {
        case CellType::Number:
            if (cell.value)
                attrs += " office:value-type=\"" + (code.empty() ? std::string("float") : odf_numbers::value_type(code)) +
                         "\" office:value=\"" + esc(value) + "\"";
            break;
        case CellType::Boolean:
            attrs += std::string(" office:value-type=\"boolean\" office:boolean-value=\"") + (value == "TRUE" ? "true" : "false") + "\"";
            break;
        case CellType::Error:
        case CellType::Text:
            if (cell.value) attrs += " office:value-type=\"string\"";
            break;
    }
    std::string out = "<table:table-cell" + attrs + ">";
    if (cell.value) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = value.find('\n', start);
            out += "<text:p>" + text_content(value.substr(start, end == std::string::npos ? std::string::npos : end - start)) + "</text:p>";
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return out + "</table:table-cell>";
}

// A count of 1 writes no attribute, which is what an absent one means.
std::string repeat_attr(const char* name, int count) {
    return count > 1 ? std::string(" ") + name + "=\"" + std::to_string(count) + "\"" : "";
}

// Rows or cells of the file with the index they start at and how often they repeat.
struct Segment {
    int start = 0;
    int count = 1;
    xml_node node;
};

// Walks row groups in file order with one counter. Each row element gets its start and a repeat
// clamped so that the total stays below kMaxRows; rows past the limit get no segment. A row
// repeated 3 times at 10 gives {10, 3}, and the next row starts at 13.
void row_segments(const xml_node& parent, std::vector<Segment>& out, int& row) {
    for (xml_node r : parent.children()) {
        std::string_view name = r.name();
        if (name == "table:table-header-rows" || name == "table:table-rows" || name == "table:table-row-group") {
            row_segments(r, out, row);
        } else if (name == "table:table-row" && row < kMaxRows) {
            long long repeat = 1;
            if (!parse_int(attribute(r, "table:number-rows-repeated"), repeat)) repeat = 1;
            int count = static_cast<int>(std::clamp<long long>(repeat, 1, kMaxRows - row));
            out.push_back({row, count, r});
            row += count;
        }
    }
}

// Does the same for the cells of one row, with kMaxColumns as the limit.
std::vector<Segment> cell_segments(const xml_node& row) {
    std::vector<Segment> out;
    int col = 0;
    for (xml_node c : row.children()) {
        std::string_view name = c.name();
        if ((name != "table:table-cell" && name != "table:covered-table-cell") || col >= kMaxColumns) continue;
        long long repeat = 1;
        if (!parse_int(attribute(c, "table:number-columns-repeated"), repeat)) repeat = 1;
        int count = static_cast<int>(std::clamp<long long>(repeat, 1, kMaxColumns - col));
        out.push_back({col, count, c});
        col += count;
    }
    return out;
}

// Compares cells as far as saving cares: position, value, formula, type, own format and style
// index. Other extra data is not compared.
bool same_cell(const SheetCell& a, const SheetCell& b) {
    return a.row == b.row && a.col == b.col && a.value == b.value && a.formula == b.formula && a.type == b.type &&
           carried_text(a.extra, "format") == carried_text(b.extra, "format") && xlsx_styles::style_of(a) == xlsx_styles::style_of(b);
}

using RowCells = std::map<int, std::vector<const SheetCell*>>;

// Holds pointers into sheet.cells, grouped by row in ascending order; the sheet must outlive the
// result and stay unchanged.
RowCells by_row(const Sheet& sheet) {
    RowCells out;
    for (const auto& c : sheet.cells) out[c.row].push_back(&c);
    return out;
}

// The cells of one row. With the row as the file had it (`kept`, and the cells read from it), a
// cell that did not change is copied as read and empty stretches keep their styles.
std::string row_cells(const std::vector<const SheetCell*>& cells, CellStyles& styles, const xml_node& kept,
                      const std::vector<const SheetCell*>& read) {
    // Walks the kept cell segments column by column. A stretch without model cells is written back
    // as it was, with the repeat adjusted to the stretch, unless the segment held values when
    // read: those values are gone, so only its style is kept. A model cell in a one-cell segment
    // that equals the cell read there is copied as read; any other is written by cell_xml. Model
    // cells beyond the kept segments follow, with empty cells filling the gaps. A kept segment of
    // 5 empty styled cells with a new value at column 2 gives 2 styled empties, the cell, then 2
    // more.
    std::map<int, const SheetCell*> model, before;
    for (const SheetCell* c : cells) model[c->col] = c;
    for (const SheetCell* c : read) before[c->col] = c;
    std::string out;
    int col = 0;
    for (const Segment& seg : kept ? cell_segments(kept) : std::vector<Segment>{}) {
        int end = seg.start + seg.count;
        bool had_values = std::ranges::any_of(before, [&](const auto& kv) { return kv.first >= seg.start && kv.first < end; });
        while (col < end) {
            auto next = model.lower_bound(col);
            int until = next == model.end() || next->first >= end ? end : next->first;
            if (until > col) {
                if (had_values)
                    out += "<table:table-cell" + (seg.node.attribute("table:style-name") ? " table:style-name=\"" + esc(attribute(seg.node, "table:style-name")) + "\"" : std::string()) +
                           repeat_attr("table:number-columns-repeated", until - col) + "/>";
                else
                    out += start_tag(seg.node, until - col > 1 ? std::vector<std::pair<std::string, std::string>>{{"table:number-columns-repeated", std::to_string(until - col)}}
                                                               : std::vector<std::pair<std::string, std::string>>{},
                                     {"table:number-columns-repeated"}) +
                           inner_xml(seg.node) + "</" + seg.node.name() + ">";
                col = until;
                continue;
            }
            auto old = before.find(col);
            if (seg.count == 1 && old != before.end() && same_cell(*next->second, *old->second)) out += raw_xml(seg.node);
            else out += cell_xml(*next->second, styles);
            ++col;
        }
    }
    for (auto it = model.lower_bound(col); it != model.end(); ++it) {
        if (it->first > col) out += "<table:table-cell" + repeat_attr("table:number-columns-repeated", it->first - col) + "/>";
        out += cell_xml(*it->second, styles);
        col = it->first + 1;
    }
    // An empty result becomes one empty cell, so the row is never empty.
    if (out.empty()) out = "<table:table-cell/>";
    return out;
}

// The rows of a sheet; with the table as the file had it, row heights, hidden rows and unchanged
// rows stay as read.
std::string sheet_rows(const Sheet& sheet, CellStyles& styles, const xml_node& kept, const Sheet* read) {
    // Does the same walk for rows. A stretch of kept rows without model cells keeps the row's
    // style and other attributes, with its repeat adjusted. Its cells are copied when the first
    // row of the segment had none when read; otherwise one empty cell replaces the values that are
    // gone. A row in a one-row segment whose cells all equal those read there is copied whole. Any
    // other row is rebuilt from the kept start tag by row_cells, compared against the first row's
    // cells when the segment repeats. Rows beyond the kept table follow, with empty rows in the
    // gaps.
    RowCells model = by_row(sheet), before = read ? by_row(*read) : RowCells{};
    std::vector<Segment> segments;
    int counted = 0;
    if (kept) row_segments(kept, segments, counted);
    std::string out;
    int row = 0;
    static const std::vector<const SheetCell*> kNone;
    auto cells_of = [](const RowCells& rows, int r) -> const std::vector<const SheetCell*>& {
        auto it = rows.find(r);
        return it == rows.end() ? kNone : it->second;
    };
    for (const Segment& seg : segments) {
        int end = seg.start + seg.count;
        // A repeated row reads as the same cells in each of its rows; the first stands for all.
        std::vector<const SheetCell*> first = cells_of(before, seg.start);
        while (row < end) {
            auto next = model.lower_bound(row);
            int until = next == model.end() || next->first >= end ? end : next->first;
            if (until > row) {
                out += start_tag(seg.node, until - row > 1 ? std::vector<std::pair<std::string, std::string>>{{"table:number-rows-repeated", std::to_string(until - row)}}
                                                           : std::vector<std::pair<std::string, std::string>>{},
                                 {"table:number-rows-repeated"}) +
                       (first.empty() ? inner_xml(seg.node) : "<table:table-cell/>") + "</table:table-row>";
                row = until;
                continue;
            }
            const auto& now = next->second;
            const auto& was = cells_of(before, row);
            bool same = seg.count == 1 && now.size() == was.size() &&
                        std::ranges::equal(now, was, [](const SheetCell* a, const SheetCell* b) { return same_cell(*a, *b); });
            if (same) {
                out += raw_xml(seg.node);
            } else {
                out += start_tag(seg.node, {}, {"table:number-rows-repeated"}) + row_cells(now, styles, seg.node, seg.count == 1 ? was : first) +
                       "</table:table-row>";
            }
            ++row;
        }
    }
    for (auto it = model.lower_bound(row); it != model.end(); ++it) {
        if (it->first > row)
            out += "<table:table-row" + repeat_attr("table:number-rows-repeated", it->first - row) + "><table:table-cell/></table:table-row>";
        out += "<table:table-row>" + row_cells(it->second, styles, xml_node(), {}) + "</table:table-row>";
        row = it->first + 1;
    }
    if (out.empty()) out = "<table:table-row><table:table-cell/></table:table-row>";
    return out;
}

// Writes one column, with its own automatic VZCol style, for every column from 0 to the last one
// holding a cell or a width; columns without a width get kDefaultColumnWidth, and an empty sheet
// gets one column. column_styles is shared by every sheet of the document, so style names stay
// unique.
std::string fresh_columns(const Sheet& sheet, std::string& automatic, int& column_styles) {
    std::string out;
    int last_col = -1;
    for (const auto& cell : sheet.cells) last_col = std::max(last_col, cell.col);
    for (const auto& [col, width] : sheet.col_widths) last_col = std::max(last_col, col);
    for (int c = 0; c <= std::max(last_col, 0); ++c) {
        auto it = sheet.col_widths.find(c);
        double width = it == sheet.col_widths.end() ? kDefaultColumnWidth : it->second;
        std::string name = "VZCol" + std::to_string(++column_styles);
        automatic += "<style:style style:name=\"" + name + "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
                     cm(width) + "\"/></style:style>";
        out += "<table:table-column table:style-name=\"" + name + "\"/>";
    }
    return out;
}

bool is_column_element(std::string_view name) {
    return name == "table:table-column" || name == "table:table-columns" || name == "table:table-header-columns" || name == "table:table-column-group";
}

bool is_row_element(std::string_view name) {
    return name == "table:table-row" || name == "table:table-rows" || name == "table:table-header-rows" || name == "table:table-row-group";
}

// One sheet. With the table the file had (`kept`, and the sheet read from it): unchanged, the table
// as read; changed, its own elements around the rows stay, and its columns while their widths do.
std::string sheet_xml(const Sheet& sheet, CellStyles& styles, std::string& automatic, int& column_styles, const xml_node& kept,
                      const Sheet* read) {
    // Without a kept table the sheet is written from scratch. With one, `read` must be the sheet
    // read from it. A sheet whose name, widths and cells all equal what was read is copied whole.
    // Otherwise the table keeps its start tag under the model's name and its other children in
    // place. Column elements stay while the widths are unchanged; otherwise the first is replaced
    // by fresh columns and the rest are dropped. The first row element is replaced by the whole of
    // sheet_rows, which walks every kept row, and later row elements are dropped.
    if (!kept) {
        return "<table:table table:name=\"" + esc(sheet.name) + "\">" + fresh_columns(sheet, automatic, column_styles) +
               sheet_rows(sheet, styles, xml_node(), nullptr) + "</table:table>";
    }
    bool widths = sheet.col_widths == read->col_widths;
    if (widths && sheet.name == read->name && sheet.cells.size() == read->cells.size() &&
        std::ranges::equal(sheet.cells, read->cells, same_cell))
        return raw_xml(kept);
    std::string out = start_tag(kept, {{"table:name", sheet.name}});
    bool columns = false, rows = false;
    for (xml_node c : kept.children()) {
        std::string_view name = c.name();
        if (is_column_element(name)) {
            if (widths) out += raw_xml(c);
            else if (!columns) out += fresh_columns(sheet, automatic, column_styles);
            columns = true;
        } else if (is_row_element(name)) {
            if (!rows) out += sheet_rows(sheet, styles, kept, read);
            rows = true;
        } else {
            out += raw_xml(c);
        }
    }
    if (!rows) out += sheet_rows(sheet, styles, kept, read);
    return out + "</table:table>";
}

// Column styles are added to `automatic` as sheets are written, and cell styles only after all
// sheets, since CellStyles keeps its own buffer.
std::string sheets_body(const CellDocument& doc, CellStyles& styles, std::string& automatic) {
    std::string out;
    int column_styles = 0;
    for (const Sheet& sheet : doc.sheets) out += sheet_xml(sheet, styles, automatic, column_styles, xml_node(), nullptr);
    automatic += styles.automatic();
    return out;
}

// Slides as pages of shapes. Text shapes with a look become custom shapes of their preset (a line
// a line), other text shapes text frames; placeholders keep their class and slides their layout.
class SlideWriter {
public:
    // `master` is the master page new pages use; without taken names the package is a fresh one,
    // whose styles have the layouts of slide_layouts.
    SlideWriter(const SlideDocument& doc, const Media& media, bool flat, std::vector<std::string>& warnings,
                std::set<std::string> taken = {}, std::string master = "Default")
        : m_doc(doc), m_media(media), m_flat(flat), m_warnings(warnings), m_layouts(taken.empty()), m_taken(std::move(taken)),
          m_master(std::move(master)) {
        // m_layouts is true only for a fresh package, one with no taken names, whose pages may
        // name the VZL layouts that slide_layouts writes. The one graphic style created here,
        // without stroke or fill, is shared by every text frame and picture; its name is fresh, so
        // it avoids the kept package's names.
        m_frame = fresh("VZFrame");
        m_automatic += "<style:style style:name=\"" + m_frame + "\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" draw:fill=\"none\"/></style:style>";
    }

    // A whole page; with the page the file had, unchanged shapes and its other content stay as read.
    std::string page(const Slide& slide, const xml_node& kept, std::set<std::string>& names) {
        // A page is named as the kept page was, or "pageN" when that name is missing or already
        // used, N being one more than the count of names taken so far. A kept page keeps its start
        // tag, and with it master, layout and style. A new page names the writer's master and, in
        // a fresh package, its layout. The kept page's children that are not drawings follow the
        // model's shapes as read.
        std::string layout = carried_text(slide.extra, "layout");
        std::string name = kept ? std::string(attribute(kept, "draw:name")) : "";
        if (name.empty() || names.contains(name)) name = "page" + std::to_string(names.size() + 1);
        names.insert(name);
        std::string out = kept ? start_tag(kept, {{"draw:name", name}})
                               : "<draw:page draw:name=\"" + esc(name) + "\" draw:master-page-name=\"" + esc(m_master) + "\"" +
                                     (m_layouts && !layout.empty() ? " presentation:presentation-page-layout-name=\"VZL-" + esc(layout) + "\"" : "") + ">";
        for (const Shape& shape : slide.shapes) out += shape_xml(shape, kept);
        if (kept)
            for (xml_node c : kept.children())
                if (c.type() == pugi::node_element && !std::string_view(c.name()).starts_with("draw:")) out += raw_xml(c);
        return out + "</draw:page>";
    }

    const std::string& automatic() const { return m_automatic; }
    const std::vector<std::pair<std::string, std::string>>& pictures() const { return m_pictures; }
    bool objects() const { return m_opaque; }

private:
    std::string fresh(const std::string& prefix) {
        for (;;) {
            std::string name = prefix + std::to_string(++m_counter);
            if (!m_taken.contains(name)) return name;
        }
    }

    static std::string box(double x, double y, double w, double h) {
        return " svg:x=\"" + cm(x) + "\" svg:y=\"" + cm(y) + "\" svg:width=\"" + cm(w) + "\" svg:height=\"" + cm(h) + "\"";
    }

    // Writes shape text through a TextWriter without a source, so slide paragraphs always come
    // from the model. A lone empty paragraph is left out, giving an empty body that text_xml marks
    // as an empty placeholder; among several paragraphs, empty ones stay.
    std::string paragraphs(const std::vector<Paragraph>& list) {
        WordDocument word;
        for (const auto& p : list)
            if (!p.plain_text().empty() || list.size() > 1) word.body.emplace_back(p);
        TextWriter writer(word, m_media, m_flat, nullptr, m_warnings);
        std::string body = writer.body();
        m_automatic += writer.automatic_styles();
        return body;
    }

    // Kept markup is returned only on a kept page: for a text or picture shape only while its key
    // matches, and for an opaque shape in any case. Elsewhere, an opaque shape with read markup
    // and no text is left out, and any other opaque shape becomes a plain frame of its text,
    // setting m_opaque so that write_odf warns.
    std::string shape_xml(const Shape& shape, bool kept) {
        const Carried& extra = std::visit([](const auto& v) -> const Carried& { return v.extra; }, shape);
        std::string markup = carried_text(extra, "odf");
        // Markup read from the package is only valid in it (pictures, styles of its own).
        if (kept && !markup.empty() && (std::holds_alternative<OpaqueShape>(shape) || carried_text(extra, "odfKey") == slide_shape_key(shape)))
            return markup;
        if (const auto* t = std::get_if<TextShape>(&shape)) return text_xml(*t);
        if (const auto* pic = std::get_if<PictureShape>(&shape)) return picture_xml(*pic);
        const auto& o = std::get<OpaqueShape>(shape);
        // A drawing of the file without text: its loss was named when the file was opened.
        if (!markup.empty() && o.text.empty()) return "";
        m_opaque = true;
        Paragraph p;
        p.append_text(TextRun{o.text});
        return "<draw:frame draw:style-name=\"" + m_frame + "\"" + box(o.x, o.y, o.width, o.height) + "><draw:text-box>" + paragraphs({p}) +
               "</draw:text-box></draw:frame>";
    }

    // Placeholder names map back to presentation classes: titles to "title", subtitles to
    // "subtitle", and bodies and objects to "outline"; an empty body marks the placeholder as
    // empty. Without a geometry, fill or outline, the shape is a text frame. Lines and straight
    // connectors become draw:line from the box's top-left corner to its bottom-right one. Other
    // presets become custom shapes of the matching ODF type, so "smileyFace" gives "smiley".
    std::string text_xml(const TextShape& t) {
        std::string placeholder = carried_text(t.extra, "placeholder");
        std::string cls;
        if (placeholder == "title" || placeholder == "ctrTitle") cls = "title";
        else if (placeholder == "subTitle") cls = "subtitle";
        else if (placeholder == "body" || placeholder == "obj") cls = "outline";
        std::string body = paragraphs(t.paragraphs);
        std::string presentation;
        if (!cls.empty()) presentation = " presentation:class=\"" + cls + "\"" + (body.empty() ? " presentation:placeholder=\"true\"" : "");
        std::string geometry = carried_text(t.extra, "geometry");
        bool look = !geometry.empty() || (t.extra.is_object() && (t.extra.contains("fill") || t.extra.contains("outline")));
        if (!look) return "<draw:frame draw:style-name=\"" + m_frame + "\"" + presentation + box(t.x, t.y, t.width, t.height) + "><draw:text-box>" + body +
                          "</draw:text-box></draw:frame>";
        std::string style = graphic_style(t.extra);
        if (geometry == "line" || geometry == "straightConnector1")
            return "<draw:line draw:style-name=\"" + style + "\" svg:x1=\"" + cm(t.x) + "\" svg:y1=\"" + cm(t.y) + "\" svg:x2=\"" + cm(t.x + t.width) +
                   "\" svg:y2=\"" + cm(t.y + t.height) + "\">" + body + "</draw:line>";
        std::string type = "rectangle";
        for (const auto& [odf, model] : geometries())
            if (model == geometry) type = odf;
        // Only presets without an ODF name warn; "rect" and an empty geometry are rectangles
        // anyway.
        if (geometry != "rect" && !geometry.empty() && type == "rectangle")
            m_warnings.push_back("shapes of presets OpenDocument does not name are written as rectangles");
        return "<draw:custom-shape draw:style-name=\"" + style + "\"" + presentation + box(t.x, t.y, t.width, t.height) + ">" + body +
               "<draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" draw:type=\"" + type + "\"/></draw:custom-shape>";
    }

    // Fill and stroke become one property string. A six-digit fill colour gives a solid lower-case
    // fill and anything else no fill; a six-digit outline colour gives a solid stroke of its
    // width, or 0.75 points. The string is the key, so shapes that look alike share one VZShape
    // style.
    std::string graphic_style(const Carried& extra) {
        std::string props;
        std::string fill = extra.contains("fill") && extra["fill"].is_string() ? extra["fill"].get<std::string>() : "";
        if (fill.size() == 6) props += " draw:fill=\"solid\" draw:fill-color=\"#" + esc(ascii_lower(fill)) + "\"";
        else props += " draw:fill=\"none\"";
        const Carried& line = extra.contains("outline") ? extra["outline"] : Carried();
        if (line.is_object() && line.contains("color") && line["color"].is_string() && line["color"].get<std::string>().size() == 6)
            props += " draw:stroke=\"solid\" svg:stroke-color=\"#" + esc(ascii_lower(line["color"].get<std::string>())) + "\" svg:stroke-width=\"" +
                     pt(line.contains("width") && line["width"].is_number() ? line["width"].get<double>() : 0.75) + "\"";
        else props += " draw:stroke=\"none\"";
        auto [it, added] = m_graphic_styles.try_emplace(props, "");
        if (added) {
            it->second = fresh("VZShape");
            // The shape keeps its size whatever its text needs.
            m_automatic += "<style:style style:name=\"" + it->second + "\" style:family=\"graphic\"><style:graphic-properties" + props +
                           " draw:auto-grow-height=\"false\"/></style:style>";
        }
        return it->second;
    }

    // Handled like TextWriter::picture: missing bytes warn and write nothing, flat files embed
    // base64, and packages refer to a part listed once.
    std::string picture_xml(const PictureShape& pic) {
        const std::string* bytes = m_media.find(pic.picture);
        if (!bytes) {
            m_warnings.push_back("picture '" + pic.picture + "' is missing from media/; left out");
            return "";
        }
        std::string out = "<draw:frame draw:style-name=\"" + m_frame + "\"" + box(pic.x, pic.y, pic.width, pic.height) + ">";
        if (m_flat) return out + "<draw:image><office:binary-data>" + base64_encode(*bytes) + "</office:binary-data></draw:image></draw:frame>";
        std::string part = "Pictures/" + pic.picture;
        if (std::none_of(m_pictures.begin(), m_pictures.end(), [&](const auto& p) { return p.first == part; })) m_pictures.emplace_back(part, pic.picture);
        return out + "<draw:image xlink:href=\"" + esc(part) + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
    }

    const SlideDocument& m_doc;
    const Media& m_media;
    bool m_flat;
    std::vector<std::string>& m_warnings;
    bool m_layouts;
    std::set<std::string> m_taken;
    std::string m_master;
    std::string m_automatic, m_frame;
    // Keyed by the property string, so equal looks share one style.
    std::map<std::string, std::string> m_graphic_styles;
    std::vector<std::pair<std::string, std::string>> m_pictures;
    bool m_opaque = false;
    int m_counter = 0;
};

// The four kinds of layout the model names, with their placeholders at fractions of the slide.
std::string slide_layouts(const SlideDocument& doc) {
    // Placeholder boxes are fractions of the slide. On a 960 × 540 point slide, the title of
    // titleContent sits at 48, 27 with a size of 864 × 91.8 points before conversion to
    // centimetres. The blank layout has no placeholders. Names are "VZL-" plus the model's kind,
    // matching what SlideWriter::page writes.
    auto placeholder = [&](const char* object, double x, double y, double w, double h) {
        return std::string("<presentation:placeholder presentation:object=\"") + object + "\" svg:x=\"" + cm(doc.width * x) + "\" svg:y=\"" +
               cm(doc.height * y) + "\" svg:width=\"" + cm(doc.width * w) + "\" svg:height=\"" + cm(doc.height * h) + "\"/>";
    };
    std::string title = placeholder("title", 0.05, 0.05, 0.9, 0.17);
    return "<style:presentation-page-layout style:name=\"VZL-title\">" + placeholder("title", 0.1, 0.25, 0.8, 0.25) +
           placeholder("subtitle", 0.15, 0.55, 0.7, 0.2) + "</style:presentation-page-layout>"
           "<style:presentation-page-layout style:name=\"VZL-titleContent\">" + title + placeholder("outline", 0.05, 0.25, 0.9, 0.68) +
           "</style:presentation-page-layout><style:presentation-page-layout style:name=\"VZL-titleOnly\">" + title +
           "</style:presentation-page-layout><style:presentation-page-layout style:name=\"VZL-blank\"/>";
}

std::string slides_body(const SlideDocument& doc, SlideWriter& writer) {
    std::string out;
    std::set<std::string> names;
    for (const Slide& slide : doc.slides) out += writer.page(slide, xml_node(), names);
    return out;
}

// A zero-margin page of the slide size, printed landscape, and the master page "Default" that
// SlideWriter names by default; the layouts go among the common styles.
std::string slide_styles(const SlideDocument& doc) {
    return "<office:styles>" + slide_layouts(doc) + "</office:styles><office:automatic-styles><style:page-layout style:name=\"VZPage\"><style:page-layout-properties fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:page-width=\"" +
           cm(doc.width) + "\" fo:page-height=\"" + cm(doc.height) +
           "\" style:print-orientation=\"landscape\"/></style:page-layout></office:automatic-styles>"
           "<office:master-styles><style:master-page style:name=\"Default\" style:page-layout-name=\"VZPage\"/></office:master-styles>";
}

// Root start tag of the kept content part, with the namespaces our markup needs added.
std::string kept_root(const xml_node& root, const char* name) {
    // Copies every attribute of the kept root, then appends each declaration of kNamespaces whose
    // attribute name the root lacks, then the calcext one; a prefix the file already binds keeps
    // the file's binding. Each step finds "xmlns:", the '=' after it and the closing quote after
    // the opening one, then drops everything up to that quote.
    std::string out = std::string("<") + name;
    std::set<std::string> declared;
    for (pugi::xml_attribute a : root.attributes()) {
        out += " " + std::string(a.name()) + "=\"" + esc(a.value()) + "\"";
        declared.insert(a.name());
    }
    std::string_view ours = kNamespaces;
    while (!ours.empty()) {
        auto start = ours.find("xmlns:");
        if (start == std::string_view::npos) break;
        auto eq = ours.find('=', start);
        auto end = ours.find('"', ours.find('"', eq) + 1);
        std::string attr(ours.substr(start, eq - start));
        if (!declared.contains(attr)) out += " " + std::string(ours.substr(start, end + 1 - start));
        ours.remove_prefix(end + 1);
    }
    if (!declared.contains("xmlns:calcext")) out += " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";
    return out + ">";
}

// The kept content part with a new body: its other elements stay as read, the automatic styles
// and font declarations gain what the new body needs.
std::string kept_content(const OdfSource& src, const std::string& automatic, const std::set<std::string>& fonts,
                         const std::string& body) {
    // Copies the kept content part's root and children in order, with three changes: the font
    // declarations gain faces for fonts not yet declared in this part, the automatic styles gain
    // `automatic`, and the body is replaced. When either of the first two elements is missing
    // before the body, one is created just ahead of it. Other element children are copied as read;
    // comments and white space between them are not.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kept_root(src.content_root, "office:document-content");
    std::set<std::string> known;
    for (xml_node f : src.content_root.child("office:font-face-decls").children()) known.insert(std::string(attribute(f, "style:name")));
    std::string new_fonts;
    for (const auto& f : fonts)
        if (!known.contains(f)) new_fonts += "<style:font-face style:name=\"" + esc(f) + "\" svg:font-family=\"" + esc(f) + "\"/>";
    bool fonts_done = false, styles_done = false;
    for (xml_node c : src.content_root.children()) {
        std::string_view name = c.name();
        if (name == "office:font-face-decls") {
            out += "<office:font-face-decls>" + inner_xml(c) + new_fonts + "</office:font-face-decls>";
            fonts_done = true;
        } else if (name == "office:automatic-styles" || name == "office:body") {
            if (!fonts_done && !new_fonts.empty()) out += "<office:font-face-decls>" + new_fonts + "</office:font-face-decls>";
            fonts_done = true;
            if (name == "office:body") {
                if (!styles_done) out += "<office:automatic-styles>" + automatic + "</office:automatic-styles>";
                out += "<office:body>" + body + "</office:body>";
            } else {
                out += "<office:automatic-styles>" + inner_xml(c) + automatic + "</office:automatic-styles>";
            }
            styles_done = styles_done || name == "office:automatic-styles";
        } else if (c.type() == pugi::node_element) {
            out += raw_xml(c);
        }
    }
    return out + "</office:document-content>";
}

// Every name of a style or data style the kept package defines, so that new ones do not clash.
std::set<std::string> kept_style_names(const OdfSource& src) {
    // Gathers style:name from every element under both roots, number styles included, so
    // CellStyles and SlideWriter can pick fresh names the package does not already use.
    std::set<std::string> out;
    for (xml_node root : {src.content_root, src.styles_root})
        each_descendant(root, [&](const xml_node& n) {
            if (n.attribute("style:name")) out.insert(n.attribute("style:name").value());
        });
    return out;
}

// The kept package with a new content part: every other part byte for byte. Pictures the model
// wrote come from media/; a picture of the file stays while the content or the styles use it.
Result<std::string> repackage(const OdfSource& src, const std::string& content,
                              const std::vector<std::pair<std::string, std::string>>& pictures, const Media& media) {
    // Writes mimetype and the new content.xml, then copies every other entry of the source, except
    // empty or unsafe names, parts that the new pictures replace and pictures no longer used. A
    // picture counts as used when the writer placed it, or when the new content or the kept styles
    // name it in quotes, with or without "./". The manifest is copied unchanged when nothing was
    // dropped or added; otherwise dropped entries are removed and new ones inserted before its
    // end. A missing or unreadable manifest is replaced by a minimal one.
    ZipWriter zip;
    zip.add("mimetype", mimetype_of(src.kind), Compression::Store);
    zip.add("content.xml", content);
    std::set<std::string> ours;
    for (const auto& [part, name] : pictures) ours.insert(part);
    auto used = [&](const std::string& part) {
        return ours.contains(part) || content.find("\"" + part + "\"") != std::string::npos ||
               content.find("\"./" + part + "\"") != std::string::npos || raw_xml(src.styles_root).find("\"" + part + "\"") != std::string::npos;
    };
    auto names = src.zip->names();
    std::string manifest;
    std::set<std::string> dropped;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name.empty() || name == "mimetype" || name == "content.xml" || ours.contains(name) || !is_safe_part_name(name)) continue;
        if (name == "META-INF/manifest.xml") {
            auto bytes = src.zip->read(name);
            if (bytes) manifest = *bytes;
            continue;
        }
        if (name.starts_with("Pictures/") && !used(name)) {
            dropped.insert(name);
            continue;
        }
        zip.copy(*src.zip, static_cast<std::int64_t>(i), name);
    }
    std::string entries;
    for (const auto& [part, name] : pictures) {
        const std::string* bytes = media.find(name);
        if (!bytes) continue;
        zip.add_view(part, *bytes, Compression::Store);
        if (manifest.find("\"" + part + "\"") == std::string::npos)
            entries += "<manifest:file-entry manifest:full-path=\"" + esc(part) + "\" manifest:media-type=\"" + media_type_of(name) + "\"/>";
    }
    // Entries of pictures that are gone leave the manifest too; an unchanged manifest stays as read.
    pugi::xml_document m;
    if (!manifest.empty() && m.load_buffer(manifest.data(), manifest.size())) {
        if (!dropped.empty() || !entries.empty()) {
            xml_node root = m.first_child();
            for (xml_node e = root.first_child(); e;) {
                xml_node next = e.next_sibling();
                if (dropped.contains(std::string(attribute(e, "manifest:full-path")))) root.remove_child(e);
                e = next;
            }
            std::ostringstream text;
            m.save(text, "", pugi::format_raw);
            manifest = text.str();
            auto close = manifest.rfind("</manifest:manifest>");
            if (close != std::string::npos) manifest.insert(close, entries);
        }
    } else {
        manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">"
                   "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + std::string(mimetype_of(src.kind)) + "\"/>"
                   "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>" + entries + "</manifest:manifest>";
    }
    zip.add("META-INF/manifest.xml", manifest);
    return zip.finish();
}

// The body element as read with its children named `name` replaced by `children` (where the first
// of them stood); its other children stay in place.
std::string replaced_children(const xml_node& body, std::string_view name, const std::string& children) {
    // The first child of that name marks where all the new children go, and the rest of that name
    // are dropped. Other elements keep their places; with no child of that name, the new children
    // come last. Non-element children are not copied.
    std::string out = start_tag(body, {});
    bool placed = false;
    for (xml_node c : body.children()) {
        if (std::string_view(c.name()) == name) {
            if (!placed) out += children;
            placed = true;
        } else if (c.type() == pugi::node_element) {
            out += raw_xml(c);
        }
    }
    if (!placed) out += children;
    return out + "</" + std::string(body.name()) + ">";
}

// Saving a text document over the package it came from: every part but the content is kept.
Result<std::string> write_text_over(const WordDocument& doc, const Media& media, OdfSource& src, std::vector<std::string>& warnings) {
    // The writer gets the source, so unchanged paragraphs return their markup; the new body, its
    // automatic styles and its fonts go into the kept content part.
    TextWriter writer(doc, media, false, &src, warnings);
    std::string body = writer.body();
    return repackage(src, kept_content(src, writer.automatic_styles(), writer.fonts(), "<office:text>" + body + "</office:text>"),
                     writer.pictures(), media);
}

// Saving a workbook over the package it came from: unchanged sheets as read, changed ones rewritten
// around what did not change (see sheet_xml); elements of the body other than sheets stay in place.
Result<std::string> write_sheets_over(const CellDocument& doc, const Media& media, OdfSource& src) {
    // Reads the kept package again to get the sheets as they were and the cell style name of each
    // look index. Each model sheet finds its table through "odfTable": sheets added since get
    // fresh tables, deleted ones vanish, and the model's order decides the new order. The new
    // tables replace the old ones at the first table's place, while other body children stay.
    std::vector<std::string> names;
    auto read = read_sheets(src, &names);
    if (!read) return fail(read.error());
    const auto& before = std::get<CellDocument>(*read);
    xml_node body = src.content_root.child("office:body").child("office:spreadsheet");
    std::vector<xml_node> tables;
    for (xml_node t : body.children("table:table")) tables.push_back(t);
    CellStyles styles(doc, kept_style_names(src), names, &src);
    std::string automatic, sheets;
    int column_styles = 0;
    for (const Sheet& sheet : doc.sheets) {
        long long index = -1;
        if (sheet.extra.is_object() && sheet.extra.contains("odfTable") && sheet.extra["odfTable"].is_number_integer())
            index = sheet.extra["odfTable"].get<long long>();
        // The index must fit both the kept tables and the sheets read from them; otherwise the
        // sheet is written as new.
        bool kept = index >= 0 && index < static_cast<long long>(tables.size()) && index < static_cast<long long>(before.sheets.size());
        sheets += sheet_xml(sheet, styles, automatic, column_styles, kept ? tables[index] : xml_node(), kept ? &before.sheets[index] : nullptr);
    }
    automatic += styles.automatic();
    return repackage(src, kept_content(src, automatic, styles.fonts(), replaced_children(body, "table:table", sheets)), {}, media);
}

// Saving a presentation over the package it came from: pages of unchanged slides as read; a
// changed slide keeps its page's attributes (master, layout, background), its unchanged shapes and
// its notes and animations, and gets the model's other shapes.
Result<std::string> write_slides_over(const SlideDocument& doc, const Media& media, OdfSource& src, std::vector<std::string>& warnings) {
    xml_node body = src.content_root.child("office:body").child("office:presentation");
    if (!body) body = src.content_root.child("office:body").child("office:drawing");
    std::vector<xml_node> pages;
    for (xml_node page : body.children("draw:page")) pages.push_back(page);
    std::set<std::string> taken = kept_style_names(src);
    taken.insert("");  // never a fresh package's styles
    // New pages use the name of the first master page the styles part declares.
    SlideWriter writer(doc, media, false, warnings, std::move(taken),
                       std::string(attribute(src.styles_root.child("office:master-styles").child("style:master-page"), "style:name")));
    std::string slides;
    std::set<std::string> names;
    std::set<long long> used;
    // Slides find their page through "odfPage". A page is copied whole the first time a slide
    // claims it, provided every shape still matches its key, the page has no groups (which reading
    // flattened) and its drawing children number as many as the slide's shapes. Otherwise, or when
    // a second slide claims the same page, page() rebuilds it from the kept start tag.
    for (const Slide& slide : doc.slides) {
        long long index = -1;
        if (slide.extra.is_object() && slide.extra.contains("odfPage") && slide.extra["odfPage"].is_number_integer())
            index = slide.extra["odfPage"].get<long long>();
        xml_node kept = index >= 0 && index < static_cast<long long>(pages.size()) ? pages[index] : xml_node();
        // A page as read when no shape changed: same shapes, in the same order, as the page had.
        if (kept && !used.contains(index)) {
            std::size_t count = 0;
            for (xml_node c : kept.children())
                if (std::string_view(c.name()).starts_with("draw:")) ++count;
            bool same = std::ranges::all_of(slide.shapes, [](const Shape& shape) {
                const Carried& extra = std::visit([](const auto& v) -> const Carried& { return v.extra; }, shape);
                return !carried_text(extra, "odf").empty() && carried_text(extra, "odfKey") == slide_shape_key(shape);
            });
            bool groups = std::ranges::any_of(kept.children(), [](const xml_node& c) { return std::string_view(c.name()) == "draw:g"; });
            if (same && !groups && count == slide.shapes.size()) {
                used.insert(index);
                names.insert(std::string(attribute(kept, "draw:name")));
                slides += raw_xml(kept);
                continue;
            }
        }
        used.insert(index);
        slides += writer.page(slide, kept, names);
    }
    return repackage(src, kept_content(src, writer.automatic(), {}, replaced_children(body, "draw:page", slides)), writer.pictures(), media);
}

// The kept package counts only when its format name equals the target's and the target is a
// package; a flat target never reuses it. The bytes are decoded and opened again, so a source that
// is damaged or not a zip gives nullopt, and the caller then writes a fresh file.
std::optional<OdfSource> kept_source(const Carried& extra, OdfTarget target) {
    if (!extra.is_object() || !extra.contains("odfSource")) return std::nullopt;
    const Carried& s = extra["odfSource"];
    if (!s.is_object() || !s.contains("format") || !s["format"].is_string() || !s.contains("package") || !s["package"].is_string())
        return std::nullopt;
    if (s["format"].get<std::string>() != format_of(target.kind, target.flat) || target.flat) return std::nullopt;
    auto bytes = base64_decode(s["package"].get<std::string>());
    if (!bytes) return std::nullopt;
    OdfSource src;
    src.bytes = std::move(*bytes);
    if (!open_source(src) || !src.zip) return std::nullopt;
    return src;
}

}  // namespace

// Adds the text of each loss the document recorded, once per warning list; a loss name not in
// kTexts is ignored. Nothing is added for a packaged target whose name equals the stored source
// format.
void note_odf_losses(const Document& doc, std::string_view target, bool flat, std::vector<std::string>& warnings) {
    static const std::map<std::string, std::string> kTexts = {
        {"slideLooks", "master pages that draw something and slide backgrounds are not kept"},
        {"textlessShapes", "shapes without text are not kept"}};
    const Carried& extra = std::visit([](const auto& d) -> const Carried& { return d.extra; }, doc);
    if (!extra.is_object() || !extra.contains("odfLosses") || !extra["odfLosses"].is_array()) return;
    // Saved over its own package, the file keeps all of it.
    if (!flat && extra.contains("odfSource") && extra["odfSource"].is_object() && extra["odfSource"].value("format", "") == target) return;
    for (const auto& loss : extra["odfLosses"]) {
        auto it = loss.is_string() ? kTexts.find(loss.get<std::string>()) : kTexts.end();
        if (it != kTexts.end() && std::ranges::find(warnings, it->second) == warnings.end()) warnings.push_back(it->second);
    }
}

// 16 is the length of "<office:document". The next character must end the element name, so
// "<office:document-content" and "<office:document-styles" do not count. A match at the very end
// of `head` counts, since the name may go on past what was read.
bool looks_like_flat_odf(std::string_view head) {
    std::size_t at = head.find("<office:document");
    if (at == std::string_view::npos) return false;
    char next = at + 16 < head.size() ? head[at + 16] : ' ';
    return next == ' ' || next == '\n' || next == '\r' || next == '\t' || next == '>';
}

// The source bytes are copied into the OdfSource, which keeps them for the kept package; the final
// refusal covers only values outside the three kinds.
Result<Document> read_odf(std::string_view bytes, Media& media) {
    OdfSource src;
    src.bytes = std::string(bytes);
    if (auto opened = open_source(src); !opened) return fail(opened.error());
    switch (src.kind) {
        case OdfKind::Text: return read_text(src, media);
        case OdfKind::Spreadsheet: return read_sheets(src);
        case OdfKind::Presentation: return read_slides(src, media);
    }
    return refuse_kind();
}

// Fails when the document's kind does not match the target. A document read from a package of the
// same format is saved over it; otherwise a fresh file is built. Fresh text and spreadsheet files
// always declare Carlito, which their default styles name. Fresh text warns about lost headers,
// footers and notes when the document carries data kept from its source file, and slides warn when
// opaque shapes were written as text.
Result<std::string> write_odf(const Document& doc, const Media& media, OdfTarget target, std::vector<std::string>& warnings) {
    if (target.kind == OdfKind::Text) {
        const auto* word = std::get_if<WordDocument>(&doc);
        if (!word) return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as " + format_of(target.kind, target.flat));
        if (auto src = kept_source(word->extra, target)) return write_text_over(*word, media, *src, warnings);
        TextWriter writer(*word, media, target.flat, nullptr, warnings);
        std::string body = writer.body();
        std::set<std::string> fonts = writer.fonts();
        fonts.insert("Carlito");
        if (word->extra.is_object() && (word->extra.contains("source") || word->extra.contains("odfSource") || word->extra.contains("rtfHeaders")))
            warnings.push_back("headers, footers, notes and other parts of the opened file are not kept in " + std::string(format_of(target.kind, target.flat)));
        return assemble(target.kind, target.flat, font_decls(fonts), text_styles(word->page), writer.automatic_styles(), "text", body,
                        writer.pictures(), media, nullptr);
    }
    if (target.kind == OdfKind::Spreadsheet) {
        const auto* cells = std::get_if<CellDocument>(&doc);
        if (!cells) return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as " + format_of(target.kind, target.flat));
        if (auto src = kept_source(cells->extra, target)) return write_sheets_over(*cells, media, *src);
        std::string automatic;
        CellStyles styles(*cells);
        std::string body = sheets_body(*cells, styles, automatic);
        std::set<std::string> fonts = styles.fonts();
        fonts.insert("Carlito");
        return assemble(target.kind, target.flat, font_decls(fonts),
                        "<office:styles><style:default-style style:family=\"table-cell\"><style:text-properties style:font-name=\"Carlito\" fo:font-size=\"11pt\"/></style:default-style></office:styles>",
                        automatic, "spreadsheet", body, {}, media, nullptr);
    }
    const auto* slides = std::get_if<SlideDocument>(&doc);
    if (!slides) return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as " + format_of(target.kind, target.flat));
    if (auto src = kept_source(slides->extra, target)) return write_slides_over(*slides, media, *src, warnings);
    SlideWriter writer(*slides, media, target.flat, warnings);
    std::string body = slides_body(*slides, writer);
    if (writer.objects()) warnings.push_back("objects (tables, charts, groups and similar) are written as their text only");
    return assemble(target.kind, target.flat, font_decls({"Carlito"}), slide_styles(*slides), writer.automatic(), "presentation", body,
                    writer.pictures(), media, nullptr);
}

}  // namespace x2t
