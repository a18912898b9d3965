/*
 * Reads and writes the Editor.bin model, which is a four-letter signature, a version marker and a
 * JSON body, and turns it into a typed word, cell or slide document and back. Readers walk the
 * JSON with member helpers that throw ModelError on a wrongly typed member, and parse_editor_bin
 * turns that into an error text. Members a reader does not model are kept in `extra` and are put
 * back after the modelled members when writing. Writing builds an ordered JSON tree and serialises
 * it with its own string writer. Fingerprints hash the modelled content into keys that decide
 * whether carried original XML still matches a node. While a MoveCarried guard is alive, carried
 * values are moved instead of copied.
 */
#include "editor_bin.h"
#include "text_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace x2t {
namespace {

// Ordered on both sides so that carried members come back in the order they were read.
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// The marker follows the four-byte signature, so a file starts like "DOCY;v1;" and its JSON begins
// at offset 8. parse_editor_bin compares bytes 4 to 7 against this marker, and write_editor_bin
// appends it right after the signature.
constexpr std::string_view kVersion = ";v1;";

// Thrown only inside this file; parse_editor_bin turns it into an error text.
struct ModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// These are the same three signatures that parse_editor_bin maps back to "word", "cell" and
// "slide". The trailing return covers a value outside the enumerators.
const char* signature_of(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::Word: return "DOCY";
        case DocumentKind::Cell: return "XLSY";
        case DocumentKind::Slide: return "PPTY";
    }
    return "DOCY";
}

// ---- reading helpers ----

const Json* member(const Json& object, const char* name) {
    // A member set to JSON null counts as absent, so every reader helper below uses its fallback
    // both for a missing member and for a null one.
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The fallback applies only when the member is absent or null. A present member that is not a
// number, or that is not finite, throws ModelError instead of being defaulted, so the whole model
// fails rather than one value quietly changing.
double number_member(const Json& object, const char* name, double fallback) {
    const Json* value = member(object, name);
    if (!value) return fallback;
    if (!value->is_number()) throw ModelError(std::string("member '") + name + "' is not a number");
    double d = value->get<double>();
    if (!std::isfinite(d)) throw ModelError(std::string("member '") + name + "' is not finite");
    return d;
}

// Same rule as number_member: absent or null gives the fallback, and any other non-string value
// throws.
std::string string_member(const Json& object, const char* name, std::string fallback = {}) {
    const Json* value = member(object, name);
    if (!value) return fallback;
    if (!value->is_string()) throw ModelError(std::string("member '") + name + "' is not a text");
    return value->get<std::string>();
}

// Absent or null reads as false. This matches the writers, which only ever write true for on/off
// flags.
bool bool_member(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (!value) return false;
    if (!value->is_boolean()) throw ModelError(std::string("member '") + name + "' is not true or false");
    return value->get<bool>();
}

// Returns either the member or a static empty array, so callers can loop over the result without a
// null check. The static outlives every call, so the returned reference stays valid.
const Json& array_member(const Json& object, const char* name) {
    static const Json kEmpty = Json::array();
    const Json* value = member(object, name);
    if (!value) return kEmpty;
    if (!value->is_array()) throw ModelError(std::string("member '") + name + "' is not a list");
    return *value;
}

// Used before any member is read from a value, so a non-object element fails with a named message
// instead of a library type error.
void require_object(const Json& value, const char* what) {
    if (!value.is_object()) throw ModelError(std::string(what) + " is not an object");
}

// Carried members hold whole original markup: where the JSON they come from is thrown away right
// after (a parsed file, a model written once), they are moved rather than copied.
bool g_move_carried = false;

// Scope guard that sets g_move_carried while a local object lives and clears it when the object is
// destroyed. Because it runs on destruction, the flag is also cleared when a ModelError or a
// library exception leaves the scope.
struct MoveCarried {
    MoveCarried() { g_move_carried = true; }
    ~MoveCarried() { g_move_carried = false; }
};

// The members of `object` outside `known`, kept for writing back.
Carried unknown_members(const Json& object, std::initializer_list<std::string_view> known) {
    // Collects every member whose key is not in `known`, keeping the source order. Because Json is
    // ordered, the carried members are written back in the order they were read.
    Carried out = Carried::object();
    // Reserving the source's size up front means the member vector is never regrown. Regrowing
    // would copy the values, which can be long markup.
    out.get_ref<Carried::object_t&>().reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find(known.begin(), known.end(), std::string_view(it.key())) != known.end()) continue;
        // Moving casts away const on the source value. The callers set g_move_carried only where
        // that source is discarded afterwards: parse_editor_bin's root and write_editor_bin's
        // spent document.
        if (g_move_carried) out[it.key()] = std::move(const_cast<Json&>(it.value()));
        else out[it.key()] = it.value();
    }
    // Returns null rather than an empty object. put_carried and carried_text treat any non-object
    // as having nothing carried.
    if (out.empty()) return Carried();  // no carried members: the same as a node made by hand
    return out;
}

// Puts carried members after the modelled ones; a modelled member of the same name wins.
void put_carried(OrderedJson& out, const Carried& extra) {
    // A null `extra`, meaning nothing is carried, leaves `out` untouched.
    if (!extra.is_object()) return;
    // An object's members sit in a vector of pairs with constant keys, which a growing vector
    // copies, long markup and whole child arrays included: it grows once, moving the values.
    auto& members = out.get_ref<OrderedJson::object_t&>();
    // For example, three modelled members with capacity 4, plus five carried members, need 8
    // slots. A new vector of 8 is filled by moving the three existing values, instead of letting
    // later insertions regrow it by copying.
    if (members.capacity() < members.size() + extra.size()) {
        OrderedJson::object_t grown;
        grown.reserve(members.size() + extra.size());
        for (auto& [key, value] : members) grown.emplace_back(key, std::move(value));
        members.swap(grown);
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        // A carried key that a modelled member already wrote is skipped. This is how a modelled
        // member wins a name clash.
        if (out.contains(it.key())) continue;
        if (g_move_carried) out[it.key()] = std::move(const_cast<Carried&>(it.value()));
        else out[it.key()] = it.value();
    }
}

// Negative sizes are clamped to 0. write_opaque writes a size only when it is positive, so 0 means
// unset. "type" is listed as known so it is never carried, because the writers set it themselves.
void read_opaque(const Json& json, Opaque& node) {
    node.xml = string_member(json, "xml");
    node.text = string_member(json, "text");
    node.width = std::max(0.0, number_member(json, "width", 0));
    node.height = std::max(0.0, number_member(json, "height", 0));
    node.extra = unknown_members(json, {"type", "xml", "text", "width", "height"});
}

// Declared ahead of its definition in the writing helpers because write_opaque below already uses
// it.
OrderedJson number(double value);

// Always writes "type" as "opaque", which suits both opaque runs and opaque blocks. Slide shapes
// do not use this helper; write_shape writes their frame itself.
void write_opaque(OrderedJson& out, const Opaque& node) {
    out["type"] = "opaque";
    out["xml"] = node.xml;
    if (!node.text.empty()) out["text"] = node.text;
    if (node.width > 0) out["width"] = number(node.width);
    if (node.height > 0) out["height"] = number(node.height);
}

// Colours must be six hex digits; anything else would make an invalid package later.
std::string normalise_color(std::string color) {
    // For example, "ff00aa" becomes "FF00AA", while "#FF00AA" (seven characters) or "GG0000"
    // becomes "". Writers omit an empty color, so it reads back as no color.
    if (color.size() != 6) return {};
    for (char& c : color) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
    }
    return color;
}

// Any text other than the three listed, including "left" and "", maps to Left.
Align parse_align(const std::string& text) {
    if (text == "center") return Align::Center;
    if (text == "right") return Align::Right;
    if (text == "justify") return Align::Justify;
    return Align::Left;
}

Paragraph read_paragraph(const Json& json) {
    require_object(json, "paragraph");
    Paragraph p;
    // An absent, null or empty style becomes "Normal". write_paragraph leaves "Normal" out, so it
    // never appears in written JSON.
    p.style = string_member(json, "style", "Normal");
    if (p.style.empty()) p.style = "Normal";
    p.align = parse_align(string_member(json, "align", "left"));
    p.extra = unknown_members(json, {"type", "style", "align", "runs"});
    // A run's kind is decided in this order: type "opaque" first, then a non-null "picture"
    // member, otherwise a text run. A run carrying both "type": "opaque" and "picture" is
    // therefore read as opaque.
    for (const Json& r : array_member(json, "runs")) {
        require_object(r, "run");
        if (string_member(r, "type") == "opaque") {
            OpaqueRun opaque;
            read_opaque(r, opaque);
            p.runs.emplace_back(std::move(opaque));
            continue;
        }
        if (member(r, "picture")) {
            PictureRun pic;
            pic.picture = string_member(r, "picture");
            pic.width = std::max(0.0, number_member(r, "width", 0));
            pic.height = std::max(0.0, number_member(r, "height", 0));
            pic.extra = unknown_members(r, {"picture", "width", "height"});
            p.runs.emplace_back(std::move(pic));
            continue;
        }
        TextRun run;
        run.text = string_member(r, "text");
        run.bold = bool_member(r, "bold");
        run.italic = bool_member(r, "italic");
        run.underline = bool_member(r, "underline");
        run.strike = bool_member(r, "strike");
        run.font = string_member(r, "font");
        run.size = number_member(r, "size", 0);
        // A size below 0 or above 1600 is reset to 0. The writers treat 0 as unset and write a
        // size only when it is positive.
        if (run.size < 0 || run.size > 1600) run.size = 0;
        // An invalid color is dropped to "" here instead of failing the whole model.
        run.color = normalise_color(string_member(r, "color"));
        run.extra = unknown_members(r, {"text", "bold", "italic", "underline", "strike", "font", "size", "color"});
        p.runs.emplace_back(std::move(run));
    }
    return p;
}

WordDocument read_word(const Json& root) {
    WordDocument doc;
    if (const Json* page = member(root, "page")) {
        require_object(*page, "page");
        // Each member falls back to the PageSetup default, so a partial page object only changes
        // what it names. Margins work the same way.
        doc.page.width = number_member(*page, "width", doc.page.width);
        doc.page.height = number_member(*page, "height", doc.page.height);
        if (const Json* margin = member(*page, "margin")) {
            require_object(*margin, "margin");
            doc.page.margin_top = number_member(*margin, "top", doc.page.margin_top);
            doc.page.margin_right = number_member(*margin, "right", doc.page.margin_right);
            doc.page.margin_bottom = number_member(*margin, "bottom", doc.page.margin_bottom);
            doc.page.margin_left = number_member(*margin, "left", doc.page.margin_left);
        }
        // The check runs after the defaults apply. A page object without width or height passes,
        // while an explicit 0 or a negative value fails.
        if (doc.page.width <= 0 || doc.page.height <= 0) throw ModelError("page size is not positive");
    }
    // "kind" is known, so it is never carried; write_word sets it again.
    doc.extra = unknown_members(root, {"kind", "page", "body"});
    for (const Json& block : array_member(root, "body")) {
        require_object(block, "block");
        // A block with no type, or a null type, is read as a paragraph.
        std::string type = string_member(block, "type", "p");
        if (type == "table") {
            Table table;
            table.extra = unknown_members(block, {"type", "colWidths", "rows", "rowData"});
            for (const Json& w : array_member(block, "colWidths")) {
                if (!w.is_number()) throw ModelError("a table column width is not a number");
                table.col_widths.push_back(std::max(0.0, w.get<double>()));
            }
            // rowData entries that are not objects become null placeholders. This keeps row_extra
            // aligned with rows by index.
            for (const Json& data : array_member(block, "rowData")) table.row_extra.push_back(data.is_object() ? data : Carried());
            for (const Json& row : array_member(block, "rows")) {
                if (!row.is_array()) throw ModelError("a table row is not a list");
                std::vector<TableCell> cells;
                for (const Json& c : row) {
                    require_object(c, "table cell");
                    TableCell cell;
                    // Inside a cell, only "opaque" and "p" blocks are read. Any other block type
                    // in a cell is skipped.
                    cell.extra = unknown_members(c, {"blocks"});
                    for (const Json& b : array_member(c, "blocks")) {
                        require_object(b, "block");
                        std::string inner = string_member(b, "type", "p");
                        if (inner == "opaque") {
                            OpaqueBlock opaque;
                            read_opaque(b, opaque);
                            cell.blocks.emplace_back(std::move(opaque));
                        } else if (inner == "p") {
                            cell.blocks.emplace_back(read_paragraph(b));
                        }
                    }
                    cells.push_back(std::move(cell));
                }
                table.rows.push_back(std::move(cells));
            }
            doc.body.emplace_back(std::move(table));
        } else if (type == "opaque") {
            OpaqueBlock opaque;
            read_opaque(block, opaque);
            doc.body.emplace_back(std::move(opaque));
        } else if (type == "p") {
            doc.body.emplace_back(read_paragraph(block));
        }
        // Other block types come from newer writers; readers skip them.
    }
    return doc;
}

// Any other text, including the default "s", reads as text.
CellType parse_cell_type(const std::string& text) {
    if (text == "n") return CellType::Number;
    if (text == "b") return CellType::Boolean;
    if (text == "e") return CellType::Error;
    return CellType::Text;
}

CellDocument read_cell(const Json& root) {
    CellDocument doc;
    // The value is truncated to int here; an out-of-range index is corrected after all sheets are
    // read.
    doc.active = static_cast<int>(number_member(root, "active", 0));
    doc.extra = unknown_members(root, {"kind", "active", "sheets"});
    for (const Json& s : array_member(root, "sheets")) {
        require_object(s, "sheet");
        Sheet sheet;
        sheet.name = string_member(s, "name");
        sheet.extra = unknown_members(s, {"name", "colWidths", "cells"});
        if (const Json* widths = member(s, "colWidths")) {
            require_object(*widths, "colWidths");
            for (auto it = widths->begin(); it != widths->end(); ++it) {
                long long index = 0;
                // Keys are decimal column indexes, for example "0" for column A. A key outside 0
                // to kMaxColumns-1, or a width that is not a number, fails the whole model.
                if (!parse_int(it.key(), index) || index < 0 || index >= kMaxColumns)
                    throw ModelError("column width key '" + it.key() + "' is not a column index");
                if (!it.value().is_number()) throw ModelError("a column width is not a number");
                sheet.col_widths[static_cast<int>(index)] = std::max(0.0, it.value().get<double>());
            }
        }
        for (const Json& c : array_member(s, "cells")) {
            require_object(c, "cell");
            SheetCell cell;
            std::string ref = string_member(c, "ref");
            if (!parse_cell_ref(ref, cell.row, cell.col)) throw ModelError("cell reference '" + ref + "' is not valid");
            // "value" is optional. When it is absent or null, cell.value stays empty, so an
            // empty-string value remains distinct from having no value.
            if (member(c, "value")) cell.value = string_member(c, "value");
            cell.formula = string_member(c, "formula");
            // A single leading "=" is stripped, so "=SUM(A1:A2)" and "SUM(A1:A2)" are stored the
            // same way. write_cell writes the stored form, without the "=".
            if (!cell.formula.empty() && cell.formula.front() == '=') cell.formula.erase(0, 1);
            cell.type = parse_cell_type(string_member(c, "type", "s"));
            cell.extra = unknown_members(c, {"ref", "value", "formula", "type"});
            sheet.cells.push_back(std::move(cell));
        }
        // Sorts the cells into row-major order. Stable sorting keeps cells with the same reference
        // in their file order.
        std::stable_sort(sheet.cells.begin(), sheet.cells.end(), [](const SheetCell& a, const SheetCell& b) {
            return a.row != b.row ? a.row < b.row : a.col < b.col;
        });
        doc.sheets.push_back(std::move(sheet));
    }
    // Unnamed sheets are named by their 1-based position, so the third sheet becomes "Sheet3".
    for (std::size_t i = 0; i < doc.sheets.size(); ++i)
        if (doc.sheets[i].name.empty()) doc.sheets[i].name = "Sheet" + std::to_string(i + 1);
    // An out-of-range active index falls back to 0. With no sheets at all, any value falls back to
    // 0.
    if (doc.active < 0 || doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    return doc;
}

// One slide shape; nullopt for a type this model does not know (skipped, as readers do).
std::optional<Shape> read_shape(const Json& sh) {
    // The frame values are read before dispatching on type. A wrongly typed x or width therefore
    // fails the model even when the shape type turns out to be unknown and is skipped.
    require_object(sh, "shape");
    std::string type = string_member(sh, "type");
    double x = number_member(sh, "x", 0), y = number_member(sh, "y", 0);
    double w = std::max(0.0, number_member(sh, "width", 0)), h = std::max(0.0, number_member(sh, "height", 0));
    if (type == "text") {
        TextShape text{x, y, w, h, {}, unknown_members(sh, {"type", "x", "y", "width", "height", "paragraphs"})};
        for (const Json& p : array_member(sh, "paragraphs")) text.paragraphs.push_back(read_paragraph(p));
        return text;
    }
    if (type == "picture") {
        const Json* lock = member(sh, "lockAspect");
        if (lock && !lock->is_boolean()) throw ModelError("member 'lockAspect' is not true or false");
        // lockAspect defaults to true when it is absent or null. write_shape writes it only when
        // it is false.
        return PictureShape{x, y, w, h, string_member(sh, "picture"), !lock || lock->get<bool>(),
                            unknown_members(sh, {"type", "x", "y", "width", "height", "picture", "lockAspect"})};
    }
    if (type == "opaque") {
        OpaqueShape opaque;
        read_opaque(sh, opaque);
        // read_opaque does not list x and y as known, so they would land in `extra`. They are
        // removed there and stored in the shape's own fields, which write_shape writes through its
        // frame.
        if (opaque.extra.is_object())
            for (const char* key : {"x", "y"}) opaque.extra.erase(key);
        opaque.x = x;
        opaque.y = y;
        return opaque;
    }
    if (type == "table") {
        TableShape table{x, y, w, h, {}, {}, unknown_members(sh, {"type", "x", "y", "width", "height", "columns", "rows"})};
        for (const Json& c : array_member(sh, "columns")) {
            if (!c.is_number()) throw ModelError("a table column width is not a number");
            table.columns.push_back(std::max(0.0, c.get<double>()));
        }
        for (const Json& r : array_member(sh, "rows")) {
            require_object(r, "table row");
            SlideTableRow row{std::max(0.0, number_member(r, "height", 0)), {}, unknown_members(r, {"height", "cells"})};
            for (const Json& c : array_member(r, "cells")) {
                require_object(c, "table cell");
                SlideTableCell cell{{}, unknown_members(c, {"paragraphs"})};
                for (const Json& p : array_member(c, "paragraphs")) cell.paragraphs.push_back(read_paragraph(p));
                row.cells.push_back(std::move(cell));
            }
            table.rows.push_back(std::move(row));
        }
        return table;
    }
    if (type == "group") {
        GroupShape group{x, y, w, h, {}, unknown_members(sh, {"type", "x", "y", "width", "height", "children"})};
        // Child shapes are read by recursion. Children of an unknown type are dropped, just as
        // they are at slide level.
        for (const Json& c : array_member(sh, "children"))
            if (auto child = read_shape(c)) group.children.push_back(std::move(*child));
        return group;
    }
    return std::nullopt;
}

SlideDocument read_slide(const Json& root) {
    SlideDocument doc;
    // Size is optional; without it, the SlideDocument defaults stay.
    if (const Json* size = member(root, "size")) {
        require_object(*size, "size");
        doc.width = number_member(*size, "width", doc.width);
        doc.height = number_member(*size, "height", doc.height);
        if (doc.width <= 0 || doc.height <= 0) throw ModelError("slide size is not positive");
    }
    doc.extra = unknown_members(root, {"kind", "size", "slides"});
    for (const Json& s : array_member(root, "slides")) {
        require_object(s, "slide");
        Slide slide;
        slide.extra = unknown_members(s, {"shapes"});
        for (const Json& sh : array_member(s, "shapes"))
            if (auto shape = read_shape(sh)) slide.shapes.push_back(std::move(*shape));
        doc.slides.push_back(std::move(slide));
    }
    return doc;
}

// ---- writing helpers ----

OrderedJson number(double value) {
    // Integral values below 1e15 in magnitude become integers, so 12.0 is written as "12" by
    // write_json's integer case. A value like 12.5 stays a float and is written through the
    // library. The bound keeps the cast inside long long.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

const char* align_name(Align align) {
    switch (align) {
        case Align::Center: return "center";
        case Align::Right: return "right";
        case Align::Justify: return "justify";
        case Align::Left: break;
    }
    return "left";
}

OrderedJson write_paragraph(const Paragraph& p) {
    OrderedJson out = OrderedJson::object();
    out["type"] = "p";
    // This mirrors read_paragraph: "Normal" style and left alignment are left out because they are
    // the reading defaults.
    if (!p.style.empty() && p.style != "Normal") out["style"] = p.style;
    if (p.align != Align::Left) out["align"] = align_name(p.align);
    OrderedJson runs = OrderedJson::array();
    for (const Run& run : p.runs) {
        OrderedJson r = OrderedJson::object();
        if (const auto* opaque = std::get_if<OpaqueRun>(&run)) {
            write_opaque(r, *opaque);
            // Carried members are always put after the modelled ones, so a carried member with a
            // modelled name is dropped.
            put_carried(r, opaque->extra);
        } else if (const auto* pic = std::get_if<PictureRun>(&run)) {
            r["picture"] = pic->picture;
            if (pic->width > 0) r["width"] = number(pic->width);
            if (pic->height > 0) r["height"] = number(pic->height);
            put_carried(r, pic->extra);
        } else {
            const auto& t = std::get<TextRun>(run);
            r["text"] = t.text;
            if (t.bold) r["bold"] = true;
            if (t.italic) r["italic"] = true;
            if (t.underline) r["underline"] = true;
            if (t.strike) r["strike"] = true;
            if (!t.font.empty()) r["font"] = t.font;
            if (t.size > 0) r["size"] = number(t.size);
            if (!t.color.empty()) r["color"] = t.color;
            put_carried(r, t.extra);
        }
        runs.push_back(std::move(r));
    }
    out["runs"] = std::move(runs);
    put_carried(out, p.extra);
    return out;
}

OrderedJson write_opaque_node(const Opaque& node) {
    OrderedJson out = OrderedJson::object();
    write_opaque(out, node);
    put_carried(out, node.extra);
    return out;
}

OrderedJson write_word(const WordDocument& doc) {
    OrderedJson root = OrderedJson::object();
    root["kind"] = "word";
    // The page is written only when some value differs from a default PageSetup, and then it is
    // written in full. A page equal to the defaults is omitted and reads back as the defaults.
    const PageSetup defaults;
    const PageSetup& page = doc.page;
    if (page.width != defaults.width || page.height != defaults.height || page.margin_top != defaults.margin_top ||
        page.margin_right != defaults.margin_right || page.margin_bottom != defaults.margin_bottom ||
        page.margin_left != defaults.margin_left) {
        root["page"] = {{"width", number(page.width)},
                        {"height", number(page.height)},
                        {"margin",
                         {{"top", number(page.margin_top)},
                          {"right", number(page.margin_right)},
                          {"bottom", number(page.margin_bottom)},
                          {"left", number(page.margin_left)}}}};
    }
    OrderedJson body = OrderedJson::array();
    for (const Block& block : doc.body) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            body.push_back(write_paragraph(*p));
            continue;
        }
        if (const auto* opaque = std::get_if<OpaqueBlock>(&block)) {
            body.push_back(write_opaque_node(*opaque));
            continue;
        }
        // A block that is neither a paragraph nor an opaque block is handled as a table.
        const auto& table = std::get<Table>(block);
        OrderedJson t = OrderedJson::object();
        t["type"] = "table";
        OrderedJson widths = OrderedJson::array();
        for (double w : table.col_widths) widths.push_back(number(w));
        t["colWidths"] = std::move(widths);
        OrderedJson rows = OrderedJson::array();
        for (const auto& row : table.rows) {
            OrderedJson cells = OrderedJson::array();
            for (const TableCell& cell : row) {
                OrderedJson blocks = OrderedJson::array();
                for (const CellBlock& b : cell.blocks) {
                    if (const auto* p = std::get_if<Paragraph>(&b)) blocks.push_back(write_paragraph(*p));
                    else blocks.push_back(write_opaque_node(std::get<OpaqueBlock>(b)));
                }
                OrderedJson c = {{"blocks", std::move(blocks)}};
                put_carried(c, cell.extra);
                cells.push_back(std::move(c));
            }
            rows.push_back(std::move(cells));
        }
        t["rows"] = std::move(rows);
        // rowData is written only if at least one row carries an object. In that case every row
        // gets an entry, with null ones written as {}. For example, [null, {"h":1}] is written as
        // [{}, {"h":1}], and reads back with an empty object in the first place.
        bool any_row_data = false;
        for (const Carried& data : table.row_extra) any_row_data = any_row_data || data.is_object();
        if (any_row_data) {
            OrderedJson data = OrderedJson::array();
            for (const Carried& d : table.row_extra) data.push_back(d.is_object() ? d : OrderedJson::object());
            t["rowData"] = std::move(data);
        }
        put_carried(t, table.extra);
        body.push_back(std::move(t));
    }
    root["body"] = std::move(body);
    put_carried(root, doc.extra);
    return root;
}

const char* cell_type_name(CellType type) {
    switch (type) {
        case CellType::Number: return "n";
        case CellType::Boolean: return "b";
        case CellType::Error: return "e";
        case CellType::Text: break;
    }
    return "s";
}

OrderedJson write_cell(const CellDocument& doc) {
    OrderedJson root = OrderedJson::object();
    root["kind"] = "cell";
    // An active index of 0 is omitted, since it is also read_cell's default.
    if (doc.active != 0) root["active"] = doc.active;
    OrderedJson sheets = OrderedJson::array();
    for (const Sheet& sheet : doc.sheets) {
        OrderedJson s = OrderedJson::object();
        s["name"] = sheet.name;
        if (!sheet.col_widths.empty()) {
            OrderedJson widths = OrderedJson::object();
            // Keys are written as decimal index text, which read_cell parses back with the same
            // bounds check.
            for (const auto& [index, width] : sheet.col_widths) widths[std::to_string(index)] = number(width);
            s["colWidths"] = std::move(widths);
        }
        OrderedJson cells = OrderedJson::array();
        for (const SheetCell& cell : sheet.cells) {
            OrderedJson c = OrderedJson::object();
            c["ref"] = cell_ref(cell.row, cell.col);
            // The formula is written without "=" and only when present. "type" is always written,
            // with "s" for text.
            if (!cell.formula.empty()) c["formula"] = cell.formula;
            if (cell.value) c["value"] = *cell.value;
            c["type"] = cell_type_name(cell.type);
            put_carried(c, cell.extra);
            cells.push_back(std::move(c));
        }
        s["cells"] = std::move(cells);
        put_carried(s, sheet.extra);
        sheets.push_back(std::move(s));
    }
    root["sheets"] = std::move(sheets);
    put_carried(root, doc.extra);
    return root;
}

OrderedJson write_shape(const Shape& shape) {
    OrderedJson s = OrderedJson::object();
    // Every shape gets "type" and all four frame numbers, even when they are zero, so read_shape
    // sees the same frame for each type.
    auto frame = [&s](const char* type, double x, double y, double w, double h) {
        s["type"] = type;
        s["x"] = number(x);
        s["y"] = number(y);
        s["width"] = number(w);
        s["height"] = number(h);
    };
    if (const auto* text = std::get_if<TextShape>(&shape)) {
        frame("text", text->x, text->y, text->width, text->height);
        OrderedJson paragraphs = OrderedJson::array();
        for (const Paragraph& p : text->paragraphs) paragraphs.push_back(write_paragraph(p));
        s["paragraphs"] = std::move(paragraphs);
        put_carried(s, text->extra);
    } else if (const auto* opaque = std::get_if<OpaqueShape>(&shape)) {
        frame("opaque", opaque->x, opaque->y, opaque->width, opaque->height);
        s["xml"] = opaque->xml;
        if (!opaque->text.empty()) s["text"] = opaque->text;
        put_carried(s, opaque->extra);
    } else if (const auto* pic = std::get_if<PictureShape>(&shape)) {
        frame("picture", pic->x, pic->y, pic->width, pic->height);
        s["picture"] = pic->picture;
        // lockAspect is written only when false, because an absent value reads as true.
        if (!pic->lock_aspect) s["lockAspect"] = false;
        put_carried(s, pic->extra);
    } else if (const auto* table = std::get_if<TableShape>(&shape)) {
        frame("table", table->x, table->y, table->width, table->height);
        OrderedJson columns = OrderedJson::array();
        for (double c : table->columns) columns.push_back(number(c));
        s["columns"] = std::move(columns);
        OrderedJson rows = OrderedJson::array();
        for (const SlideTableRow& row : table->rows) {
            OrderedJson cells = OrderedJson::array();
            for (const SlideTableCell& cell : row.cells) {
                OrderedJson paragraphs = OrderedJson::array();
                for (const Paragraph& p : cell.paragraphs) paragraphs.push_back(write_paragraph(p));
                OrderedJson c = {{"paragraphs", std::move(paragraphs)}};
                put_carried(c, cell.extra);
                cells.push_back(std::move(c));
            }
            OrderedJson r = {{"height", number(row.height)}, {"cells", std::move(cells)}};
            put_carried(r, row.extra);
            rows.push_back(std::move(r));
        }
        s["rows"] = std::move(rows);
        put_carried(s, table->extra);
    } else {
        const auto& group = std::get<GroupShape>(shape);
        frame("group", group.x, group.y, group.width, group.height);
        OrderedJson children = OrderedJson::array();
        for (const Shape& c : group.children) children.push_back(write_shape(c));
        s["children"] = std::move(children);
        put_carried(s, group.extra);
    }
    return s;
}

OrderedJson write_slide(const SlideDocument& doc) {
    OrderedJson root = OrderedJson::object();
    root["kind"] = "slide";
    // Unlike a word page, the slide size is always written.
    root["size"] = {{"width", number(doc.width)}, {"height", number(doc.height)}};
    OrderedJson slides = OrderedJson::array();
    for (const Slide& slide : doc.slides) {
        OrderedJson shapes = OrderedJson::array();
        for (const Shape& shape : slide.shapes) shapes.push_back(write_shape(shape));
        OrderedJson sl = {{"shapes", std::move(shapes)}};
        put_carried(sl, slide.extra);
        slides.push_back(std::move(sl));
    }
    root["slides"] = std::move(slides);
    put_carried(root, doc.extra);
    return root;
}

// `seen` removes duplicates across every call that shares it, and `names` keeps the order in which
// each picture was first met.
void collect_pictures(const Paragraph& p, std::vector<std::string>& names, std::set<std::string>& seen) {
    for (const Run& run : p.runs)
        if (const auto* pic = std::get_if<PictureRun>(&run))
            if (seen.insert(pic->picture).second) names.push_back(pic->picture);
}

}  // namespace

// Reads a block list the same way read_word reads cell blocks. A non-array gives an empty list,
// unknown block types are skipped, and a damaged block throws.
std::vector<CellBlock> blocks_from_json(const Carried& list) {
    std::vector<CellBlock> out;
    if (!list.is_array()) return out;
    for (const Json& b : list) {
        require_object(b, "block");
        std::string type = string_member(b, "type", "p");
        if (type == "opaque") {
            OpaqueBlock opaque;
            read_opaque(b, opaque);
            out.emplace_back(std::move(opaque));
        } else if (type == "p") {
            out.emplace_back(read_paragraph(b));
        }
    }
    return out;
}

// The inverse of blocks_from_json, written with the same paragraph and opaque writers as table
// cells.
Carried blocks_to_json(const std::vector<CellBlock>& blocks) {
    Carried out = Carried::array();
    for (const CellBlock& b : blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b)) out.push_back(write_paragraph(*p));
        else out.push_back(write_opaque_node(std::get<OpaqueBlock>(b)));
    }
    return out;
}

// Picture runs add nothing to the text. Opaque runs add their "text" member.
std::string Paragraph::plain_text() const {
    std::string out;
    for (const Run& run : runs) {
        if (const auto* t = std::get_if<TextRun>(&run)) out += t->text;
        else if (const auto* o = std::get_if<OpaqueRun>(&run)) out += o->text;
    }
    return out;
}

std::string plain_text(const CellBlock& block) {
    if (const auto* p = std::get_if<Paragraph>(&block)) return p->plain_text();
    return std::get<OpaqueBlock>(block).text;
}

// Returns "" when `extra` is not an object, when the member is missing, or when the member is not
// a string.
std::string carried_text(const Carried& extra, const char* name) {
    if (!extra.is_object()) return {};
    auto it = extra.find(name);
    return it != extra.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void set_carried(Carried& extra, const char* name, Carried value) {
    // A null `extra`, the form unknown_members gives when nothing is carried, is turned into an
    // object first.
    if (!extra.is_object()) extra = Carried::object();
    extra[name] = std::move(value);
}

void Fingerprint::feed(std::string_view bytes) {
    // Two independent FNV-1a streams make a 128-bit key: collisions would silently keep stale XML.
    for (unsigned char c : bytes) {
        // 1099511628211 and 0x100000001b3 are the same prime, written once in decimal and once in
        // hex. The second stream also adds a constant after each step, so the two streams diverge
        // even though their multipliers match.
        m_a = (m_a ^ c) * 1099511628211ull;
        m_b = (m_b ^ c) * 0x100000001b3ull + 0x9E3779B97F4A7C15ull;
    }
}

Fingerprint& Fingerprint::add(std::string_view text) {
    // The length prefix keeps split points apart. Adding "ab" then "c" feeds "2:ab1:c", while "a"
    // then "bc" feeds "1:a2:bc", so the two give different keys.
    std::string length = std::to_string(text.size()) + ":";
    feed(length);
    feed(text);
    return *this;
}

// The number is fed as text through format_number, with the same length prefix as any string.
Fingerprint& Fingerprint::add(double value) { return add(format_number(value)); }

// Gives 32 lowercase hex digits: the 16 of m_a, then the 16 of m_b, each starting with its most
// significant nibble.
std::string Fingerprint::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint64_t v : {m_a, m_b})
        for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
    return out;
}

bool keeps_original_xml(const Carried& extra, const std::string& key) {
    // Carried XML is reused only when it is non-empty and was stored under exactly this key.
    return !carried_text(extra, "xml").empty() && carried_text(extra, "xmlKey") == key;
}

void carry_original_xml(Carried& extra, std::string xml, const std::string& key) {
    // Both values are stored together, so a later keeps_original_xml call with the same key finds
    // the XML.
    set_carried(extra, "xml", std::move(xml));
    set_carried(extra, "xmlKey", key);
}

namespace {
// A JSON value fed in a form that does not depend on member order or on how a number was written
// (12 and 12.0 are the same length).
void add_json(Fingerprint& f, const Carried& v) {
    if (v.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [k, _] : v.items()) keys.push_back(k);
        // Keys are sorted, so two objects with the same members in a different order give the same
        // key.
        std::sort(keys.begin(), keys.end());
        // The "{" or "[" tag plus a count separates an empty object from an empty array. It also
        // separates a value nested inside a container from the same values written side by side.
        f.add("{").add(static_cast<double>(keys.size()));
        for (const std::string& k : keys) add_json(f.add(k), v[k]);
    } else if (v.is_array()) {
        f.add("[").add(static_cast<double>(v.size()));
        for (const Carried& item : v) add_json(f, item);
    } else if (v.is_number()) {
        f.add(v.get<double>());
    } else if (v.is_boolean()) {
        f.add(v.get<bool>());
    } else if (v.is_string()) {
        f.add(v.get_ref<const std::string&>());
    } else {
        f.add("null");
    }
}

void add_paragraph(Fingerprint& f, const Paragraph& p) {
    // The run count is fed before the runs themselves, so moving a run boundary changes the key.
    f.add("p").add(p.style).add(align_name(p.align)).add(static_cast<double>(p.runs.size()));
    // Formatting a paragraph sets itself, written over its properties when it changes.
    for (const char* key : {"styleId", "props"})
        if (p.extra.is_object() && p.extra.contains(key)) add_json(f.add(key), p.extra[key]);
    for (const Run& run : p.runs) {
        if (const auto* t = std::get_if<TextRun>(&run)) {
            f.add("t").add(t->text).add(t->bold).add(t->italic).add(t->underline).add(t->strike);
            f.add(t->font).add(t->size).add(t->color).add(carried_text(t->extra, "link"));
            // The insertions and smart tags around it, when it has any.
            if (t->extra.is_object() && t->extra.contains("in")) f.add("in").add(t->extra["in"].dump());
            // The highlight is fed only when it is non-empty, behind its own tag. A run without
            // one adds nothing for it.
            if (std::string h = carried_text(t->extra, "highlight"); !h.empty()) f.add("highlight").add(h);
        } else if (const auto* pic = std::get_if<PictureRun>(&run)) {
            // The tags "t", "i" and "o" separate the run kinds, so a picture and a text run with
            // equal strings never hash alike.
            f.add("i").add(pic->picture).add(pic->width).add(pic->height);
        } else {
            f.add("o").add(std::get<OpaqueRun>(run).xml);
        }
    }
}

void add_cell(Fingerprint& f, const TableCell& cell) {
    // Only the blocks are fed; the cell's carried members do not affect the key.
    f.add("c").add(static_cast<double>(cell.blocks.size()));
    for (const CellBlock& b : cell.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&b)) add_paragraph(f, *p);
        else f.add("o").add(std::get<OpaqueBlock>(b).xml);
    }
}

void add_row(Fingerprint& f, const std::vector<TableCell>& row) {
    // The cell count is fed before the cells, so the same blocks split differently across cells
    // give a different key.
    f.add("r").add(static_cast<double>(row.size()));
    for (const TableCell& cell : row) add_cell(f, cell);
}
}  // namespace

std::string fingerprint(const Paragraph& p) {
    Fingerprint f;
    add_paragraph(f, p);
    return f.hex();
}

std::string fingerprint(const TableCell& cell) {
    Fingerprint f;
    add_cell(f, cell);
    return f.hex();
}

std::string fingerprint_row(const std::vector<TableCell>& row) {
    Fingerprint f;
    add_row(f, row);
    return f.hex();
}

// The table key covers column widths and rows only. rowData, the table's own carried members and
// cells' carried members do not change it.
std::string fingerprint(const Table& table) {
    Fingerprint f;
    f.add("tbl").add(static_cast<double>(table.col_widths.size()));
    for (double w : table.col_widths) f.add(w);
    f.add(static_cast<double>(table.rows.size()));
    for (const auto& row : table.rows) add_row(f, row);
    return f.hex();
}

// An opaque node's key depends only on its xml, not on its text or sizes.
std::string fingerprint(const Opaque& node) { return Fingerprint().add("o").add(node.xml).hex(); }

void Paragraph::append_text(TextRun run) {
    // Empty text adds nothing. Text in the same format as the last run is merged into it, so
    // appending "Hel" and then "lo" gives one run "Hello".
    if (run.text.empty()) return;
    if (!runs.empty())
        if (auto* last = std::get_if<TextRun>(&runs.back()); last && last->same_format(run)) {
            last->text += run.text;
            return;
        }
    runs.emplace_back(std::move(run));
}

DocumentKind kind_of(const Document& doc) {
    // Any document that is neither a cell nor a slide document counts as Word.
    if (std::holds_alternative<CellDocument>(doc)) return DocumentKind::Cell;
    if (std::holds_alternative<SlideDocument>(doc)) return DocumentKind::Slide;
    return DocumentKind::Word;
}

const Carried& document_extra(const Document& doc) {
    // Each document alternative has its own `extra`, and the visitor returns that member.
    return std::visit([](const auto& d) -> const Carried& { return d.extra; }, doc);
}

Carried& document_extra(Document& doc) {
    return std::visit([](auto& d) -> Carried& { return d.extra; }, doc);
}

const char* kind_name(DocumentKind kind) {
    // The Word case and any value outside the enumerators both give "text document".
    switch (kind) {
        case DocumentKind::Cell: return "spreadsheet";
        case DocumentKind::Slide: return "presentation";
        case DocumentKind::Word: break;
    }
    return "text document";
}

std::string column_name(int col) {
    std::string name;
    // Builds letters from the right in bijective base 26. Column 0 gives "A" and 25 gives "Z". For
    // 26: n=27 gives 'A', then n=1 gives 'A', so "AA". For 701: n=702 gives 'Z', then n=26 gives
    // 'Z', so "ZZ".
    for (int n = col + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

std::string cell_ref(int row, int col) { return column_name(col) + std::to_string(row + 1); }

bool parse_cell_ref(std::string_view ref, int& row, int& col) {
    std::size_t i = 0;
    long long c = 0;
    // At most four letters are read, and lowercase is accepted. A fifth letter stops the loop, and
    // the rest then fails parse_int because it starts with a letter.
    while (i < ref.size() && i < 4) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + (ch - 'A' + 1);
        ++i;
    }
    // Fails when there are no letters, when there is nothing after the letters, or when the column
    // is past kMaxColumns. For example, "B12" gives c=2 and r=12, so row 11 and column 1.
    if (i == 0 || i == ref.size() || c > kMaxColumns) return false;
    long long r = 0;
    // A leading sign is rejected even if parse_int would accept it, so "A+1" and "A-1" fail, as
    // does row 0.
    if (!parse_int(ref.substr(i), r) || ref[i] == '+' || ref[i] == '-' || r < 1 || r > kMaxRows) return false;
    row = static_cast<int>(r - 1);
    col = static_cast<int>(c - 1);
    return true;
}

bool has_editor_bin_signature(std::string_view bytes) {
    // Only the signature and ";v" are checked here. A file with an unsupported version still
    // counts as Editor.bin and gets the version error from parse_editor_bin.
    if (bytes.size() < 8) return false;
    std::string_view sig = bytes.substr(0, 4);
    return (sig == "DOCY" || sig == "XLSY" || sig == "PPTY") && bytes.substr(4, 2) == ";v";
}

Result<Document> parse_editor_bin(std::string_view bytes) {
    if (!has_editor_bin_signature(bytes)) return fail("Editor.bin has no DOCY, XLSY or PPTY signature");
    if (bytes.substr(4, 4) != kVersion)
        return fail("Editor.bin version '" + std::string(bytes.substr(5, bytes.find(';', 5) - 5).substr(0, 8)) +
                    "' is not supported");
    // The parse does not throw on bad input: it returns a discarded value instead, which is
    // checked on the next line.
    Json root = Json::parse(bytes.substr(8), nullptr, false);
    if (root.is_discarded()) return fail("Editor.bin holds no valid JSON model");
    if (!root.is_object()) return fail("Editor.bin model is not a JSON object");
    std::string_view sig = bytes.substr(0, 4);
    // The expected kind comes from the signature, and it is also the default, so a model without a
    // "kind" member passes the check.
    const char* expected = sig == "DOCY" ? "word" : sig == "XLSY" ? "cell" : "slide";
    try {
        // The guard must be in place before reading starts, because the readers move carried
        // values out of `root` while it lives.
        MoveCarried move;  // `root` is thrown away after reading
        std::string kind = string_member(root, "kind", expected);
        if (kind != expected)
            return fail("Editor.bin signature " + std::string(sig) + " does not match its model kind '" + kind + "'");
        if (sig == "DOCY") return Document(read_word(root));
        if (sig == "XLSY") return Document(read_cell(root));
        return Document(read_slide(root));
    } catch (const ModelError& e) {
        return fail(std::string("Editor.bin model is damaged: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("Editor.bin model is damaged: ") + e.what());
    }
}

std::string write_editor_bin(Document&& doc) {
    // Carried values are moved out of `doc` while writing, so afterwards its carried members are
    // left moved-from.
    MoveCarried move;  // the document is spent: its carried members go into the JSON
    return write_editor_bin(static_cast<const Document&>(doc));
}

namespace {
// Texts from packages may carry broken UTF-8; replace rather than fail the whole document.
std::string library_dump(const Carried& value) {
    // The library's replace handler writes invalid UTF-8 bytes as U+FFFD, with no indentation and
    // no escaping of valid non-ASCII text.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Length of the well-formed UTF-8 sequence at `at` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t at) {
    // Reading past the end gives 0, which fails every range and continuation test, so a sequence
    // cut short returns 0.
    auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned c = byte(at);
    auto tail = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
    // Lead bytes C0 and C1 are not accepted here because they would give overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) return tail(at + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // For E0, the second byte must be at least A0, which rejects overlong forms. For ED, it
        // must be at most 9F, which rejects surrogates.
        unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return byte(at + 1) >= lo && byte(at + 1) <= hi && tail(at + 2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // For F0, the second byte must be at least 90, which rejects overlong forms. For F4, it
        // must be at most 8F, which caps the value at U+10FFFF. Lead bytes F5 and above, and stray
        // continuation bytes, return 0.
        unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return byte(at + 1) >= lo && byte(at + 1) <= hi && tail(at + 2) && tail(at + 3) ? 4 : 0;
    }
    return 0;
}

// A string as the library writes it, but in spans: Editor.bin is mostly long texts and markup.
void write_json_string(std::string& out, std::string_view s) {
    // Printable ASCII except the quote and the backslash can be copied as is. 0x7F is included, so
    // it is written raw.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
        return plain;
    }();
    // `mark` is where this string starts, so a failed attempt can be rolled back to it.
    std::size_t mark = out.size();
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // The end of the span is extended byte by byte using the table, and the whole span is
        // appended in one call.
        std::size_t plain = skip_plain_ascii(s, i, "\"\\");
        while (plain < s.size() && kPlain[static_cast<unsigned char>(s[plain])]) ++plain;
        out.append(s.data() + i, plain - i);
        i = plain;
        if (i == s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(s, i);
            // The half-written string is cut back to `mark`, and the library then writes the whole
            // text with its replacement rules.
            if (n == 0) {
                // Broken UTF-8 is rare: the library's replacement rules apply to the whole text.
                out.resize(mark);
                out += library_dump(Carried(std::string(s)));
                return;
            }
            out.append(s.data() + i, n);
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        ++i;
    }
    out += '"';
}
}  // namespace

// Writes compact JSON with members in their stored order. Strings go through write_json_string and
// floats through the library.
void write_json(std::string& out, const Carried& value) {
    switch (value.type()) {
        case Carried::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                write_json_string(out, key);
                out += ':';
                write_json(out, member);
            }
            out += '}';
            return;
        }
        case Carried::value_t::array: {
            out += '[';
            bool first = true;
            for (const Carried& item : value) {
                if (!first) out += ',';
                first = false;
                write_json(out, item);
            }
            out += ']';
            return;
        }
        case Carried::value_t::string: write_json_string(out, value.get_ref<const std::string&>()); return;
        case Carried::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Carried::value_t::null: out += "null"; return;
        // Integers are written directly, which covers what number() produced for integral values.
        case Carried::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
        case Carried::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        default: out += library_dump(value); return;  // floats keep the library's shortest form
    }
}

std::string write_editor_bin(const Document& doc) {
    OrderedJson root;
    if (const auto* word = std::get_if<WordDocument>(&doc)) root = write_word(*word);
    else if (const auto* cell = std::get_if<CellDocument>(&doc)) root = write_cell(*cell);
    else root = write_slide(std::get<SlideDocument>(doc));
    // The signature, the version marker and the JSON follow each other with no separator, which is
    // the layout parse_editor_bin expects.
    std::string out = signature_of(kind_of(doc));
    out += kVersion;
    write_json(out, root);
    return out;
}

// Each picture name is returned once, in first-seen order. Word pictures are collected from body
// paragraphs and from paragraphs inside table cells, slide pictures from shapes through
// for_each_picture, and a cell document gives an empty list.
std::vector<std::string> referenced_pictures(const Document& doc) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    if (const auto* word = std::get_if<WordDocument>(&doc)) {
        for (const Block& block : word->body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) collect_pictures(*p, names, seen);
            else if (const auto* table = std::get_if<Table>(&block))
                for (const auto& row : table->rows)
                    for (const TableCell& cell : row)
                        for (const CellBlock& b : cell.blocks)
                            if (const auto* p = std::get_if<Paragraph>(&b)) collect_pictures(*p, names, seen);
        }
    } else if (const auto* slides = std::get_if<SlideDocument>(&doc)) {
        for (const Slide& slide : slides->slides)
            for_each_picture(slide.shapes, [&](const PictureShape& pic) {
                if (seen.insert(pic.picture).second) names.push_back(pic.picture);
            });
    }
    return names;
}

}  // namespace x2t
