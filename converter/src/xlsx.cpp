/*
 * Reads a spreadsheet package into the cell model and writes the model back, either by patching
 * the package it came from or by building a new one. At read time each cell, sheet and the
 * workbook get a fingerprint (cell_key, sheet_key, columns_key, workbook_key) of what the model
 * held, next to their original markup. At write time the fingerprints are taken again, and only
 * what differs is rebuilt; new text is spliced into the kept bytes at offsets that element_span
 * finds. One StringTable serves every sheet written in a call, so its xml() is taken only after
 * all cells are written. The workbook part is patched after the sheets, and the calculation chain
 * is dropped when sheets or formula cells moved.
 */
#include "xlsx.h"
#include "xlsx_styles.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <set>
#include <span>
#include <sstream>

#include "doc_props.h"

namespace x2t {
namespace {

using namespace ooxml;

// Column widths are stored in character units of the default font's digit (7 pixels wide at
// 96 dpi), which makes 5.25 points per unit.
constexpr double kPointsPerWidthUnit = 5.25;
// A width range wider than this is a producer's "all remaining columns" default, not a column.
constexpr int kMaxWidthRange = 1024;
// Spreadsheet programs count a sheet name's length in UTF-16 units.
constexpr std::size_t kMaxSheetName = 31;
constexpr const char* kSpreadsheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Characters that can belong to one formula token. shift_formula takes maximal runs of them, so
// $B$2, Sheet1 and 1.5 each come out as a single token.
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$'; }

// Shifts one token when it is a cell reference like A1, $A1, A$1 or $A$1.
std::string shift_token(std::string_view token, int rows, int cols) {
    // The token is split into an optional $, letters, an optional $ and digits. For $B2 that gives
    // col_abs true, letters "B", row_abs false and digits "2".
    std::size_t i = 0;
    bool col_abs = false, row_abs = false;
    if (i < token.size() && token[i] == '$') col_abs = true, ++i;
    std::size_t col_start = i;
    while (i < token.size() && std::isalpha(static_cast<unsigned char>(token[i]))) ++i;
    std::size_t col_len = i - col_start;
    if (i < token.size() && token[i] == '$') row_abs = true, ++i;
    std::size_t row_start = i;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) ++i;
    // Anything else is not a reference and comes back unchanged: no letters, more than three
    // letters, no digits, or characters left over, as in SUM, TRUE or A1B.
    if (col_len == 0 || col_len > 3 || row_start == i || i != token.size()) return std::string(token);
    int row = 0, col = 0;
    // The letters and digits are rejoined without their $ marks, so parse_cell_ref sees a plain
    // reference such as B2. When it rejects that, the token stays as written.
    if (!parse_cell_ref(std::string(token.substr(col_start, col_len)) + std::string(token.substr(row_start)), row, col))
        return std::string(token);
    // Only relative parts move, and they are clamped into the sheet. B2 shifted by -5 rows has row
    // index 1-5=-4, clamped to 0, so it becomes B1 instead of an invalid row.
    if (!col_abs) col = std::clamp(col + cols, 0, kMaxColumns - 1);
    if (!row_abs) row = std::clamp(row + rows, 0, kMaxRows - 1);
    // The token is rebuilt with the $ marks it had and a 1-based row. $B2 shifted by 3 rows and 1
    // column keeps column B and goes from row index 1 to 4, giving $B5.
    return (col_abs ? "$" : "") + column_name(col) + (row_abs ? "$" : "") + std::to_string(row + 1);
}

// ---- markup as read ----

struct Span {
    // Byte offsets into the text the element was parsed from. begin is the '<' of its start tag.
    std::size_t begin = 0;
    std::size_t open_end = 0;  // just past the start tag
    std::size_t end = 0;       // just past the closing tag (equals open_end for an empty element)
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where an element's markup lies in the bytes it was parsed from. Only used for elements that never
// hold an element of their own name (c, row, cols, sheetData, sheets, workbookView, sst).
std::optional<Span> element_span(std::string_view raw, const pugi::xml_node& node) {
    // offset_debug is taken as the offset of the element's name in the parsed buffer, so raw must
    // be exactly the bytes the node was parsed from. The '<' check below turns any mismatch into
    // nullopt instead of a wrong span.
    std::ptrdiff_t name_at = node.offset_debug();
    std::string_view name = node.name();
    if (name_at < 1 || static_cast<std::size_t>(name_at) + name.size() > raw.size()) return std::nullopt;
    Span span;
    span.begin = static_cast<std::size_t>(name_at) - 1;
    if (raw[span.begin] != '<' || raw.substr(span.begin + 1, name.size()) != name) return std::nullopt;
    // tag_close gives the '>' ending the start tag and is searched from just past the name. A '/'
    // right before it marks an empty element, whose span ends with its start tag.
    std::size_t i = ooxml::tag_close(raw, span.begin + 1 + name.size());
    if (i == std::string_view::npos) return std::nullopt;
    span.open_end = i + 1;
    if (raw[i - 1] == '/') {
        span.end = span.open_end;
        return span;
    }
    // The first closing tag of this name after the start tag is taken as the end. That is only
    // right because the elements passed here never nest one of their own name.
    std::string closing = "</" + std::string(name);
    for (std::size_t at = raw.find(closing, i); at != std::string_view::npos; at = raw.find(closing, at + 1)) {
        std::size_t j = at + closing.size();
        while (j < raw.size() && is_xml_space(raw[j])) ++j;
        // Only white space may stand between the name and '>', so searching for </row passes over
        // </rowBreaks> and keeps looking.
        if (j < raw.size() && raw[j] == '>') {
            span.end = j + 1;
            return span;
        }
    }
    return std::nullopt;
}

// The markup of an element as it stands in `raw`, or as pugixml prints it when it cannot be found.
std::string element_markup(std::string_view raw, const pugi::xml_node& node) {
    // The exact bytes are preferred so the output keeps the producer's quoting, entities and
    // prefixes. pugixml's print with format_raw, which adds no indentation, is only the fallback.
    if (auto span = element_span(raw, node)) return std::string(raw.substr(span->begin, span->end - span->begin));
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

// "x:" for an element written as <x:sheetData>, "" without a prefix.
std::string prefix_of(const pugi::xml_node& node) {
    std::string_view name = node.name();
    auto colon = name.find(':');
    // Elements written next to read ones use this prefix, so a new row inside <x:sheetData> is
    // written as <x:row>.
    return colon == std::string_view::npos ? "" : std::string(name.substr(0, colon + 1));
}

// One letter per cell type, used only for fingerprints. Every Text cell gives 's', whichever t
// attribute it is later written with.
char cell_type_code(CellType type) {
    switch (type) {
        case CellType::Number: return 'n';
        case CellType::Boolean: return 'b';
        case CellType::Error: return 'e';
        case CellType::Text: break;
    }
    return 's';
}

// ---- fingerprints of what the model holds ----

// The index of a cell's format in the workbook's styles part ("style"; 0 is the default format).
int cell_style(const SheetCell& cell) { return xlsx_styles::style_of(cell); }

// Whether dates count from 1904 ("date1904"), as workbooks made on old Macs do.
bool uses_1904_dates(const CellDocument& doc) {
    if (!doc.extra.is_object()) return false;
    auto it = doc.extra.find("date1904");
    return it != doc.extra.end() && it->is_boolean() && it->get<bool>();
}

// Fingerprint of everything that writing a cell from the model depends on: reference, type, value,
// formula and style index. Whether a value exists is added on its own, so an absent value and an
// empty one differ. read_sheet stores it with the cell's markup, and a different key at write time
// means the cell must be rewritten.
std::string cell_key(const SheetCell& cell) {
    Fingerprint f;
    f.add(cell_ref(cell.row, cell.col)).add(std::string(1, cell_type_code(cell.type)));
    f.add(cell.value.has_value()).add(cell.value.value_or("")).add(cell.formula).add(static_cast<double>(cell_style(cell)));
    return f.hex();
}

// ---- rows, columns and panes ----

// A sheet's layout beyond column widths, as the model keeps it in the sheet's members
// "rowHeights" ({"row index": points}), "hiddenRows", "hiddenCols" (sorted indexes), "frozen"
// ({"rows", "cols"}), "defaultRowHeight" and "defaultColWidth" (points).
struct SheetLayout {
    // Row index (0-based) to height in points, only for rows with a custom height.
    std::map<int, double> heights;
    std::set<int> hidden_rows, hidden_cols;
    int frozen_rows = 0, frozen_cols = 0;
    double default_height = 0, default_width = 0;  // 0: the format's own default

    // True when nothing departs from the format's defaults. sheet_key then adds no layout section,
    // so a sheet without layout has the same fingerprint it had before layouts were kept.
    bool empty() const {
        return heights.empty() && hidden_rows.empty() && hidden_cols.empty() && !frozen_rows && !frozen_cols &&
               !default_height && !default_width;
    }
};

// Row height in points written when the model has no default of its own. read_layout does not
// record a part's default that equals it.
constexpr double kDefaultRowHeight = 15;

// Reads the layout back from the carried members. Any entry out of range or of the wrong type is
// skipped instead of failing, so a damaged member loses only that entry.
SheetLayout layout_of(const Carried& extra) {
    SheetLayout layout;
    if (!extra.is_object()) return layout;
    auto member = [&](const char* name) { auto it = extra.find(name); return it == extra.end() ? nullptr : &*it; };
    if (const Carried* h = member("rowHeights"); h && h->is_object())
        for (const auto& [key, value] : h->items()) {
            // Row keys are decimal strings. Keys such as "-1" or "abc", rows at or past kMaxRows,
            // and heights of zero or below are ignored.
            long long row = -1;
            if (parse_int(key, row) && row >= 0 && row < kMaxRows && value.is_number() && value.get<double>() > 0)
                layout.heights[static_cast<int>(row)] = value.get<double>();
        }
    // Only non-negative integers below the limit are taken. Duplicates collapse in the set, which
    // also sorts them.
    auto indexes = [&](const char* name, std::set<int>& out, long long limit) {
        if (const Carried* list = member(name); list && list->is_array())
            for (const auto& v : *list)
                if (v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() < limit) out.insert(v.get<int>());
    };
    indexes("hiddenRows", layout.hidden_rows, kMaxRows);
    indexes("hiddenCols", layout.hidden_cols, kMaxColumns);
    if (const Carried* f = member("frozen"); f && f->is_object()) {
        // A split that is zero, negative, not an integer or at the sheet's limit counts as no
        // split.
        auto split = [&](const char* name, long long limit) {
            auto it = f->find(name);
            return it != f->end() && it->is_number_integer() && it->get<long long>() > 0 && it->get<long long>() < limit
                       ? it->get<int>() : 0;
        };
        layout.frozen_rows = split("rows", kMaxRows);
        layout.frozen_cols = split("cols", kMaxColumns);
    }
    // A default size must be a positive number. Zero stands for the format's own default.
    auto size = [&](const char* name) {
        const Carried* v = member(name);
        return v && v->is_number() && v->get<double>() > 0 ? v->get<double>() : 0.0;
    };
    layout.default_height = size("defaultRowHeight");
    layout.default_width = size("defaultColWidth");
    return layout;
}

// Only non-empty parts of the layout are written, so layout_of on the result gives back the same
// layout. Members already carried whose part is now empty are not touched.
void set_layout(Carried& extra, const SheetLayout& layout) {
    if (!layout.heights.empty()) {
        Carried heights = Carried::object();
        for (const auto& [row, points] : layout.heights) heights[std::to_string(row)] = points;
        set_carried(extra, "rowHeights", std::move(heights));
    }
    if (!layout.hidden_rows.empty()) set_carried(extra, "hiddenRows", Carried(layout.hidden_rows));
    if (!layout.hidden_cols.empty()) set_carried(extra, "hiddenCols", Carried(layout.hidden_cols));
    if (layout.frozen_rows || layout.frozen_cols)
        set_carried(extra, "frozen", Carried{{"rows", layout.frozen_rows}, {"cols", layout.frozen_cols}});
    if (layout.default_height) set_carried(extra, "defaultRowHeight", layout.default_height);
    if (layout.default_width) set_carried(extra, "defaultColWidth", layout.default_width);
}

// Each list is preceded by a label, so hidden row 3 and hidden column 3 give different
// fingerprints.
std::string layout_key(const SheetLayout& layout) {
    Fingerprint f;
    f.add("heights");
    for (const auto& [row, points] : layout.heights) f.add(static_cast<double>(row)).add(points);
    f.add("hidden");
    for (int row : layout.hidden_rows) f.add(static_cast<double>(row));
    f.add("cols");
    for (int col : layout.hidden_cols) f.add(static_cast<double>(col));
    f.add(static_cast<double>(layout.frozen_rows)).add(static_cast<double>(layout.frozen_cols));
    f.add(layout.default_height).add(layout.default_width);
    return f.hex();
}

// Everything of a sheet that lives in its worksheet part: column widths, the layout and cells.
std::string sheet_key(const Sheet& sheet) {
    // Widths come first and cells follow in model order. read_sheet stores the result as "xmlKey",
    // and patch_xlsx rewrites a worksheet part only when the sheet's key no longer equals it.
    Fingerprint f;
    for (const auto& [index, width] : sheet.col_widths) f.add(static_cast<double>(index)).add(width);
    // A sheet without a layout of its own keeps the fingerprint it always had.
    if (SheetLayout layout = layout_of(sheet.extra); !layout.empty()) f.add("layout").add(layout_key(layout));
    f.add("cells");
    for (const SheetCell& cell : sheet.cells) f.add(cell_key(cell));
    // The merged ranges and the filter live in the worksheet part too.
    if (sheet.extra.is_object())
        for (const char* key : {"merges", "autoFilter"})
            if (auto it = sheet.extra.find(key); it != sheet.extra.end()) f.add(key).add(it->dump());
    // merges and autoFilter enter as their serialized text, so any change in them, including their
    // order, changes the key.
    return f.hex();
}

// Fingerprint of the widths alone, stored as "columnsKey". patched_worksheet rebuilds the cols
// element only when it differs or the hidden columns changed.
std::string columns_key(const std::map<int, double>& widths) {
    Fingerprint f;
    for (const auto& [index, width] : widths) f.add(static_cast<double>(index)).add(width);
    return f.hex();
}

// The range of a sheet's filter ("autoFilter"), or "".
std::string filter_ref(const Sheet& sheet) {
    // A sheet whose extra is not an object, or whose filter has no string ref, has no filter
    // range.
    auto it = sheet.extra.is_object() ? sheet.extra.find("autoFilter") : sheet.extra.end();
    if (it == sheet.extra.end() || !it->is_object()) return "";
    auto ref = it->find("ref");
    return ref != it->end() && ref->is_string() ? ref->get<std::string>() : "";
}

// Everything of a workbook that lives in its workbook part: the active sheet, the sheets' names and
// parts, in order, and the ranges of their filters (named in the workbook for other programs).
std::string workbook_key(const CellDocument& doc) {
    // Stored as "workbookKey" at read time. patch_xlsx rewrites the workbook part when this
    // differs or sheets were added or removed. Names enter as the model holds them, not as
    // sheet_names cleans them.
    Fingerprint f;
    f.add(static_cast<double>(doc.active)).add(uses_1904_dates(doc));
    for (const Sheet& sheet : doc.sheets) f.add(sheet.name).add(carried_text(sheet.extra, "part")).add(filter_ref(sheet));
    return f.hex();
}

// ---- reading ----

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
    return text;
}

// The value is trimmed before comparing, so hidden=" 1 " counts as on. An absent attribute, "0",
// "false" or any other text is off.
bool on_off_attr(const pugi::xml_node& node, std::string_view name) {
    std::string_view value = trim_xml_space(attr(node, name));
    return value == "1" || value == "true" || value == "on";
}


// A plain item is the text of its single t. Otherwise the t of each r run are joined and the runs'
// formatting is dropped; children other than r are ignored.
std::string text_of_string_item(const pugi::xml_node& si) {
    if (pugi::xml_node t = child(si, "t")) return t.child_value();
    std::string out;
    for (pugi::xml_node r : si.children())
        if (is(r, "r")) out += child(r, "t").child_value();
    return out;
}

// Where an attribute stands in a start tag: from the space before its name to the end of its
// value's closing quote, and its value.
struct AttributeAt {
    // begin is the white-space character before the name, so cutting begin..end also removes the
    // separating space.
    std::size_t begin = 0, end = 0;
    std::string_view value;
};

// Scans from the first space, slash or '>' after the element name and skips everything inside
// quoted values. For <c r="A1" t="s"> and name t, the result runs from the space before t to just
// past the closing quote, with value s.
std::optional<AttributeAt> find_attribute(std::string_view tag, std::string_view name) {
    char quote = 0;
    for (std::size_t i = tag.find_first_of(" \t\r\n/>"); i < tag.size(); ++i) {
        char c = tag[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        // The name must follow white space and be followed by '=' (white space allowed between).
        // So for name r, the attribute ref fails at '=', and a name like attr fails because no
        // space precedes its r.
        if (i == 0 || !is_xml_space(tag[i - 1]) || tag.substr(i, name.size()) != name) continue;
        std::size_t j = i + name.size();
        while (j < tag.size() && is_xml_space(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && is_xml_space(tag[j])) ++j;
        if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) continue;
        std::size_t close = tag.find(tag[j], j + 1);
        // A value whose quote never closes ends the search, since the rest of the tag lies inside
        // it.
        if (close == std::string_view::npos) return std::nullopt;
        return AttributeAt{i - 1, close + 1, tag.substr(j + 1, close - j - 1)};
    }
    return std::nullopt;
}

// A start tag (or empty element) with one attribute set to `value`, added when missing. The rest of
// the tag stays as it was written.
std::string with_attribute(std::string_view tag, std::string_view name, std::string_view value) {
    std::string attribute = " " + std::string(name) + "=\"" + escape(value) + "\"";
    // An existing attribute is replaced where it stands, always with double quotes and an escaped
    // value.
    if (auto at = find_attribute(tag, name))
        return std::string(tag.substr(0, at->begin)) + attribute + std::string(tag.substr(at->end));
    // A new attribute goes before the tag's "/>" or final '>'. <row r="2"/> given hidden 1 becomes
    // <row r="2" hidden="1"/>. An empty tag comes back empty.
    if (tag.empty()) return std::string(tag);
    std::size_t end = tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>" ? tag.size() - 2 : tag.size() - 1;
    return std::string(tag.substr(0, end)) + attribute + std::string(tag.substr(end));
}

// The attribute is cut out with its leading space. A tag without it comes back unchanged.
std::string without_attribute(std::string_view tag, std::string_view name) {
    auto at = find_attribute(tag, name);
    if (!at) return std::string(tag);
    return std::string(tag.substr(0, at->begin)) + std::string(tag.substr(at->end));
}

// Whether a row's column spans ("1:4", possibly several ranges) still cover every cell written in it.
bool spans_cover(std::string_view tag, const std::vector<int>& cols) {
    // No spans attribute means nothing can be stale. All ranges are merged into one low..high
    // envelope, 1-based. For "1:4 6:8" that is 1..8, so column index 4 (E), which lies in the gap,
    // still counts as covered.
    auto at = find_attribute(tag, "spans");
    if (!at) return true;
    // An empty spans value leaves low above high, so only a row without cells is covered. A range
    // that does not parse makes the spans count as stale, and the caller drops them.
    long long low = kMaxColumns, high = 0;
    std::string_view rest = at->value;
    while (!rest.empty()) {
        std::size_t space = rest.find(' ');
        std::string_view range = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        std::size_t colon = range.find(':');
        long long a = 0, b = 0;
        if (colon == std::string_view::npos || !parse_int(range.substr(0, colon), a) || !parse_int(range.substr(colon + 1), b))
            return false;
        low = std::min(low, a);
        high = std::max(high, b);
    }
    return std::ranges::all_of(cols, [&](int col) { return col + 1 >= low && col + 1 <= high; });
}

// The layout a worksheet part gives: default sizes, custom row heights, hidden rows and columns and
// the frozen split of its first view.
SheetLayout read_layout(const pugi::xml_node& root) {
    // Reads the same layout as layout_of, but from the markup, so patched_worksheet can compare
    // the model's layout with what the part says.
    SheetLayout layout;
    pugi::xml_node format = child(root, "sheetFormatPr");
    double size = 0;
    // A part's default height of 15 points is not recorded, because that value is what is written
    // when none is given. Heights outside 0..410 points are ignored.
    if (parse_number(attr(format, "defaultRowHeight"), size) && size > 0 && size < 410 && round_points(size) != kDefaultRowHeight)
        layout.default_height = round_points(size);
    // Widths are in character units and are compared in points after rounding. A default of 8
    // units is 8*5.25 = 42 points.
    if (parse_number(attr(format, "defaultColWidth"), size) && size > 0 && size < 256 &&
        round_points(size * kPointsPerWidthUnit) != kDefaultColumnWidth)
        layout.default_width = round_points(size * kPointsPerWidthUnit);
    // Only hidden col ranges count here, and only those of fewer than kMaxWidthRange columns that
    // end within the sheet.
    for (pugi::xml_node col : child(root, "cols").children()) {
        long long min = 0, max = 0;
        if (!is(col, "col") || !on_off_attr(col, "hidden") || !parse_int(attr(col, "min"), min) ||
            !parse_int(attr(col, "max"), max) || min < 1 || max < min || max - min >= kMaxWidthRange || max > kMaxColumns)
            continue;
        for (long long i = min; i <= max; ++i) layout.hidden_cols.insert(static_cast<int>(i - 1));
    }
    int next_row = 0;
    for (pugi::xml_node r : child(root, "sheetData").children()) {
        if (!is(r, "row")) continue;
        long long number = 0;
        // A row without a valid r takes the index after the previous row. r="5" followed by a row
        // without r gives indexes 4 and 5.
        int row = parse_int(attr(r, "r"), number) && number >= 1 && number <= kMaxRows ? static_cast<int>(number - 1) : next_row;
        next_row = row + 1;
        double ht = 0;
        // A height is recorded only with customHeight on. A ht without it is not part of the
        // layout.
        if (on_off_attr(r, "customHeight") && parse_number(attr(r, "ht"), ht) && ht > 0 && ht < 410) layout.heights[row] = round_points(ht);
        if (on_off_attr(r, "hidden")) layout.hidden_rows.insert(row);
    }
    // Only the first sheet view's pane is read, and both frozen states count. A split given as 2.5
    // becomes 2 rows through the integer cast.
    pugi::xml_node pane = child(path(root, {"sheetViews", "sheetView"}), "pane");
    std::string_view state = attr(pane, "state");
    double x = 0, y = 0;
    if (pane && (state == "frozen" || state == "frozenSplit")) {
        if (parse_number(attr(pane, "ySplit"), y) && y >= 1 && y < kMaxRows) layout.frozen_rows = static_cast<int>(y);
        if (parse_number(attr(pane, "xSplit"), x) && x >= 1 && x < kMaxColumns) layout.frozen_cols = static_cast<int>(x);
    }
    return layout;
}

// A row's start tag with the height and hidden state the model gives, where they differ from the
// ones read; everything else in the tag stays.
std::string laid_out_row(std::string tag, int row, const SheetLayout& now, const SheetLayout& read) {
    // The height differs when only one layout has the row, or both have it with different points.
    // Read 20 and now 24 gives ht="24" customHeight="1". A height the model no longer has removes
    // both attributes.
    auto height = now.heights.find(row);
    auto was = read.heights.find(row);
    bool same = (height == now.heights.end()) == (was == read.heights.end()) &&
                (height == now.heights.end() || height->second == was->second);
    if (!same && height != now.heights.end())
        tag = with_attribute(with_attribute(tag, "ht", format_number(height->second)), "customHeight", "1");
    else if (!same)
        tag = without_attribute(without_attribute(tag, "customHeight"), "ht");
    // The hidden flag is set or removed the same way. A row whose layout is unchanged keeps its
    // tag exactly.
    bool hidden = now.hidden_rows.contains(row);
    if (hidden != read.hidden_rows.contains(row)) tag = hidden ? with_attribute(tag, "hidden", "1") : without_attribute(tag, "hidden");
    return tag;
}

// The frozen split as a sheet view's pane, or nothing when there is none.
std::string pane_xml(const SheetLayout& layout, const std::string& p) {
    // The top-left cell of the pane past the split is the first cell after the frozen rows and
    // columns.
    if (!layout.frozen_rows && !layout.frozen_cols) return "";
    std::string out = "<" + p + "pane";
    if (layout.frozen_cols) out += " xSplit=\"" + std::to_string(layout.frozen_cols) + "\"";
    if (layout.frozen_rows) out += " ySplit=\"" + std::to_string(layout.frozen_rows) + "\"";
    // One frozen row and two frozen columns give xSplit 2, ySplit 1, topLeftCell C2 and activePane
    // bottomRight.
    const char* active = layout.frozen_rows && layout.frozen_cols ? "bottomRight" : layout.frozen_rows ? "bottomLeft" : "topRight";
    return out + " topLeftCell=\"" + cell_ref(layout.frozen_rows, layout.frozen_cols) + "\" activePane=\"" + active +
           "\" state=\"frozen\"/>";
}

// Declared ahead of its definition, which stands with the row helpers further down.
std::string open_tag(std::string_view tag);

// The worksheet part with its first view's pane set to the model's frozen split. The view's other
// children stay, except selections of panes, which name panes of the split as read.
std::string with_frozen_panes(const std::string& raw, const pugi::xml_node& root, const SheetLayout& now) {
    // When the first sheetView can be located, its children are rebuilt. The new pane comes first,
    // then every other element child as written. Old panes and selections tied to a pane are
    // dropped, since they could name a pane the new split lacks; text and comments inside the view
    // are dropped too.
    pugi::xml_node views = child(root, "sheetViews");
    pugi::xml_node view = child(views, "sheetView");
    if (auto span = view ? element_span(raw, view) : std::nullopt) {
        std::string p = prefix_of(view);
        std::string inner = pane_xml(now, p);
        for (pugi::xml_node c : view.children()) {
            if (is(c, "pane") || (is(c, "selection") && has_attr(c, "pane"))) continue;
            if (c.type() == pugi::node_element) inner += element_markup(raw, c);
        }
        // The start tag is turned into an open tag, so a self-closing <sheetView .../> can take
        // children.
        std::string tag = open_tag(std::string_view(raw).substr(span->begin, span->open_end - span->begin));
        return raw.substr(0, span->begin) + tag + inner + "</" + p + "sheetView>" + raw.substr(span->end);
    }
    // With a sheetViews element whose first view cannot be located, or with nothing to freeze, the
    // part comes back unchanged. patched_worksheet then stops retrying.
    if (views || (!now.frozen_rows && !now.frozen_cols)) return raw;
    // Views come before the format, the columns and the data.
    pugi::xml_node before = child(root, "sheetFormatPr");
    if (!before) before = child(root, "cols");
    if (!before) before = child(root, "sheetData");
    // When none of these elements can be located, nothing is inserted.
    auto at = before ? element_span(raw, before) : std::nullopt;
    if (!at) return raw;
    std::string p = prefix_of(before);
    return raw.substr(0, at->begin) + "<" + p + "sheetViews><" + p + "sheetView workbookViewId=\"0\">" + pane_xml(now, p) +
           "</" + p + "sheetView></" + p + "sheetViews>" + raw.substr(at->begin);
}

// Turns one c element into a model cell, choosing how to read its value by t. Shared strings are
// read by index, inline strings from their runs, formula results and t="d" values as text,
// booleans as TRUE or FALSE, and errors and numbers trimmed.
SheetCell read_cell(const pugi::xml_node& c, int row, int col, const std::vector<std::string>& shared) {
    SheetCell cell;
    cell.row = row;
    cell.col = col;
    long long style = 0;
    // Style 0 is the default and is not stored. Negative indexes and indexes at or beyond 1<<30
    // are dropped.
    if (parse_int(attr(c, "s"), style) && style > 0 && style < (1 << 30)) set_carried(cell.extra, "style", style);
    std::string_view type = attr(c, "t");
    pugi::xml_node v = child(c, "v");
    std::string value = v.child_value();
    if (type == "s") {
        long long index = -1;
        // An index outside the table leaves the value absent, but the cell is still Text.
        if (v && parse_int(trim_xml_space(value), index) && index >= 0 && static_cast<std::size_t>(index) < shared.size())
            cell.value = shared[static_cast<std::size_t>(index)];
        cell.type = CellType::Text;
    } else if (type == "inlineStr") {
        cell.value = text_of_string_item(child(c, "is"));
        cell.type = CellType::Text;
    } else if (type == "str" || type == "d") {
        if (v) cell.value = value;
        cell.type = CellType::Text;
    } else if (type == "b") {
        // Only 1 or true (in any case) reads as TRUE. Any other value, such as "0" or "yes", is
        // FALSE.
        if (v) cell.value = (trim_xml_space(value) == "1" || iequals(trim_xml_space(value), "true")) ? "TRUE" : "FALSE";
        cell.type = CellType::Boolean;
    } else if (type == "e") {
        if (v) cell.value = trim_xml_space(value);
        cell.type = CellType::Error;
    } else {
        // Producers may pad a number with spaces ("<v> 41</v>"); it is still the number 41.
        if (v) cell.value = trim_xml_space(value);
        cell.type = CellType::Number;
    }
    return cell;
}

// The master of a shared-formula group: its formula text and its place, from which each
// dependent's formula is shifted.
struct SharedFormula {
    std::string text;
    int row = 0;
    int col = 0;
};

// Parses A1 or A1:C9 into zero-based corners. A single cell is its own range, and a reversed range
// such as C9:A1 is rejected.
bool range_ref(std::string_view ref, int& r1, int& c1, int& r2, int& c2) {
    auto colon = ref.find(':');
    if (colon == std::string_view::npos) {
        if (!parse_cell_ref(ref, r1, c1)) return false;
        r2 = r1;
        c2 = c1;
        return true;
    }
    return parse_cell_ref(ref.substr(0, colon), r1, c1) && parse_cell_ref(ref.substr(colon + 1), r2, c2) && r2 >= r1 && c2 >= c1;
}

// A worksheet's filter as the model holds it ("autoFilter"): its range, the values each column
// shows (columns filtered another way are left to the markup), and the rows of the range the
// sheet hides. Null when the sheet has none.
Carried read_auto_filter(const pugi::xml_node& root) {
    pugi::xml_node filter = child(root, "autoFilter");
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (!filter || !range_ref(attr(filter, "ref"), r1, c1, r2, c2)) return nullptr;
    Carried out = {{"ref", std::string(attr(filter, "ref"))}};
    Carried columns = Carried::object();
    for (pugi::xml_node column : filter.children()) {
        long long id = 0;
        pugi::xml_node values = child(column, "filters");
        // colId counts from the range's first column, so it may be at most the range's width minus
        // one: 0 to 2 for A1:C9. Columns filtered without a filters child are skipped.
        if (!is(column, "filterColumn") || !values || !parse_int(attr(column, "colId"), id) || id < 0 || id > c2 - c1) continue;
        Carried list = Carried::array();
        for (pugi::xml_node v : values.children())
            if (is(v, "filter")) list.push_back(std::string(attr(v, "val")));
        std::string_view blank = attr(values, "blank");
        columns[std::to_string(id)] = {{"values", std::move(list)}, {"blanks", blank == "1" || blank == "true"}};
    }
    if (!columns.empty()) out["columns"] = std::move(columns);
    Carried hidden = Carried::array();
    int next_row = 0;
    // Hidden rows are collected only inside the range and below its first row. A hidden header row
    // therefore stays a hidden row of the sheet after read_sheet takes the filter's rows out.
    for (pugi::xml_node r : child(root, "sheetData").children()) {
        if (!is(r, "row")) continue;
        long long number = 0;
        int row = parse_int(attr(r, "r"), number) && number >= 1 && number <= kMaxRows ? static_cast<int>(number - 1) : next_row;
        next_row = row + 1;
        std::string_view h = attr(r, "hidden");
        // Row indexes use the same fallback as read_layout, so both sides agree on which row is
        // which.
        if (row > r1 && row <= r2 && (h == "1" || h == "true")) hidden.push_back(row);
    }
    if (!hidden.empty()) out["hidden"] = std::move(hidden);
    return out;
}

std::set<int> filter_hidden(const Carried& filter);

// Reads one worksheet part: widths, cells with their markup and key, merges, filter and layout. It
// then records the part name and the fingerprints that patch_xlsx compares against.
Result<Sheet> read_sheet(const Package& package, const std::string& part, std::string name,
                         const std::vector<std::string>& shared) {
    // The bytes are kept, so that unchanged cells can be written back exactly as they stand.
    auto raw = package.bytes(part);
    if (!raw) return fail(raw.error());
    auto xml = Package::parse(*raw, part);
    if (!xml) return fail(xml.error());
    pugi::xml_node root = (*xml)->document_element();
    Sheet sheet;
    sheet.name = std::move(name);
    // Every column of a col range gets the range's width in points. Ranges of kMaxWidthRange or
    // more columns are skipped, and a later range overwrites an earlier one on shared columns.
    for (pugi::xml_node col : child(root, "cols").children()) {
        if (!is(col, "col")) continue;
        long long min = 0, max = 0;
        double width = 0;
        if (!parse_int(attr(col, "min"), min) || !parse_int(attr(col, "max"), max) ||
            !parse_number(attr(col, "width"), width) || min < 1 || max < min || max - min >= kMaxWidthRange ||
            max > kMaxColumns)
            continue;
        for (long long i = min; i <= max; ++i)
            sheet.col_widths[static_cast<int>(i - 1)] = round_points(width * kPointsPerWidthUnit);
    }
    // Masters by si, filled in document order. A dependent met before its master keeps an empty
    // formula.
    std::map<std::string, SharedFormula> formulas;
    int next_row = 0;
    for (pugi::xml_node r : child(root, "sheetData").children()) {
        if (!is(r, "row")) continue;
        long long row_number = 0;
        int row = parse_int(attr(r, "r"), row_number) && row_number >= 1 && row_number <= kMaxRows
                      ? static_cast<int>(row_number - 1)
                      : next_row;
        next_row = row + 1;
        int next_col = 0;
        for (pugi::xml_node c : r.children()) {
            if (!is(c, "c")) continue;
            // A cell with r is placed by it, and a bad r drops the cell. A cell without r follows
            // the previous cell of the row. A cell's r may name a row other than its row
            // element's.
            int cell_row = row, col = next_col;
            std::string_view ref = attr(c, "r");
            if (!ref.empty() && !parse_cell_ref(ref, cell_row, col)) continue;
            next_col = col + 1;
            SheetCell cell = read_cell(c, cell_row, col, shared);
            // The formula is resolved here, before the key is taken. So a dependent counts as
            // unchanged as long as its resolved text is.
            if (pugi::xml_node f = child(c, "f")) {
                cell.formula = f.child_value();
                if (attr(f, "t") == "shared") {
                    std::string index(attr(f, "si"));
                    // A dependent gets the master's text shifted by its offset. A master at B2
                    // holding A1*2 gives a dependent at C4 the formula B3*2.
                    if (!cell.formula.empty()) formulas[index] = {cell.formula, cell_row, col};
                    else if (auto it = formulas.find(index); it != formulas.end())
                        cell.formula = shift_formula(it->second.text, cell_row - it->second.row, col - it->second.col);
                }
            }
            // A cell without a reference is placed by its position; its markup would not say where.
            if (!ref.empty()) carry_original_xml(cell.extra, element_markup(*raw, c), cell_key(cell));
            sheet.cells.push_back(std::move(cell));
        }
    }
    // Sorted by row, then column. The sort is stable, so two cells at one place keep markup order,
    // and cells_by_row later writes the first.
    std::stable_sort(sheet.cells.begin(), sheet.cells.end(), [](const SheetCell& a, const SheetCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    // Only refs with two parseable, non-reversed corners are kept, exactly as written.
    Carried merges = Carried::array();
    for (pugi::xml_node m : child(root, "mergeCells").children()) {
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        std::string_view ref = attr(m, "ref");
        auto colon = ref.find(':');
        if (!is(m, "mergeCell") || colon == std::string_view::npos || !parse_cell_ref(ref.substr(0, colon), r1, c1) ||
            !parse_cell_ref(ref.substr(colon + 1), r2, c2) || r2 < r1 || c2 < c1)
            continue;
        merges.push_back(std::string(ref));
    }
    if (!merges.empty()) set_carried(sheet.extra, "merges", std::move(merges));
    // The filter's rows are taken out of this layout below, before it is stored.
    SheetLayout layout = read_layout(root);
    if (Carried filter = read_auto_filter(root); !filter.is_null()) {
        // Rows a filter by values hides are the filter's: showing its values again must not leave
        // them hidden. Under other criteria, which the editor cannot apply again, they stay hidden rows.
        if (filter.contains("columns"))
            for (int row : filter_hidden(filter)) layout.hidden_rows.erase(row);
        set_carried(sheet.extra, "autoFilter", std::move(filter));
    }
    // The keys are computed last, from the finished sheet. An unedited sheet's sheet_key therefore
    // equals "xmlKey" at write time.
    set_layout(sheet.extra, layout);
    set_carried(sheet.extra, "part", part);
    // Widths get their own key, because patched_worksheet must know whether they changed even when
    // other parts of the sheet did.
    set_carried(sheet.extra, "columnsKey", columns_key(sheet.col_widths));
    set_carried(sheet.extra, "xmlKey", sheet_key(sheet));
    return sheet;
}

// ---- writing ----

// The shared strings of a workbook. A kept table stays as it was, with new texts appended, so that
// the cells written as read still point at their own (possibly formatted) strings.
class StringTable {
public:
    // A table of the workbook's own, written from scratch.
    static StringTable fresh() {
        // A fresh table exists without kept bytes, so every text becomes a shared string, numbered
        // from 0.
        StringTable table;
        table.m_exists = true;
        table.m_prefix = "";
        return table;
    }
    // The kept table, or none at all (`raw` empty): new texts are then written inline.
    static Result<StringTable> kept(std::string raw) {
        // The kept part is parsed only to count its items and find its plain strings. Its bytes
        // are kept and extended at write time.
        StringTable table;
        if (raw.empty()) return table;
        pugi::xml_document doc;
        if (!doc.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
            return fail("the shared strings part is not valid XML");
        pugi::xml_node root = doc.document_element();
        auto span = element_span(raw, root);
        // An sst written as one empty element has no room before a closing tag, so new items
        // cannot be inserted and this fails.
        if (!span || span->end == span->open_end) return fail("the shared strings part cannot be extended");
        table.m_exists = true;
        table.m_prefix = prefix_of(root);
        for (pugi::xml_node si : root.children()) {
            if (!is(si, "si")) continue;
            // Only a string without runs stands for its plain text.
            if (pugi::xml_node t = child(si, "t"); t && !child(si, "r")) table.m_plain.emplace(t.child_value(), table.m_count);
            // Every si is counted, rich or not, so new strings get indexes after all kept ones. Of
            // two equal plain strings, the first index is the one reused.
            ++table.m_count;
        }
        long long count = 0;
        // count is the number of references. It starts from the part's value and grows with each
        // index call, so cells written as read stay counted.
        if (parse_int(attr(root, "count"), count) && count >= 0) table.m_references = static_cast<std::size_t>(count);
        table.m_open_tag = raw.substr(span->begin, span->open_end - span->begin);
        table.m_has_count = has_attr(root, "count");
        table.m_has_unique = has_attr(root, "uniqueCount");
        table.m_raw = std::move(raw);
        table.m_open = *span;
        return table;
    }

    bool exists() const { return m_exists; }
    bool changed() const { return !m_added.empty(); }

    // Each call counts one reference. A text already in the table, plain or added earlier, returns
    // its index; a new one is appended. With 10 kept strings, the first new text gets 10 and the
    // next new one 11.
    std::size_t index(const std::string& text) {
        ++m_references;
        auto [it, added] = m_plain.emplace(text, m_count + m_added.size());
        if (added) m_added.push_back(text);
        return it->second;
    }

    // Without kept bytes, a whole sst is written. Otherwise the kept part is returned with updated
    // counts and the new items inserted before its last closing tag, so every kept index still
    // points at its own string.
    std::string xml() const {
        std::string items;
        for (const std::string& s : m_added)
            items += "<" + m_prefix + "si>" + text_element(s, m_prefix) + "</" + m_prefix + "si>";
        std::string unique = std::to_string(m_count + m_added.size());
        if (m_raw.empty()) {
            return std::string(kXmlHeader) + "<sst xmlns=\"" + kSpreadsheetNs + "\" count=\"" +
                   std::to_string(m_references) + "\" uniqueCount=\"" + unique + "\">" + items + "</sst>";
        }
        std::string open = m_open_tag;
        // Counts are updated only where the start tag already had them. uniqueCount is always the
        // kept strings plus the added ones.
        if (m_has_count) open = with_attribute(open, "count", std::to_string(m_references));
        if (m_has_unique) open = with_attribute(open, "uniqueCount", unique);
        std::size_t closing = m_raw.rfind("</");
        return m_raw.substr(0, m_open.begin) + open + m_raw.substr(m_open.open_end, closing - m_open.open_end) + items +
               m_raw.substr(closing);
    }

    // Text with white space at either end needs xml:space="preserve", or readers may trim it. " a"
    // is written with it; "a b" is not.
    static std::string text_element(const std::string& text, const std::string& prefix) {
        bool preserve = !text.empty() && (is_xml_space(text.front()) || is_xml_space(text.back()));
        return "<" + prefix + (preserve ? "t xml:space=\"preserve\">" : "t>") + escape(text) + "</" + prefix + "t>";
    }

private:
    bool m_exists = false;
    std::string m_prefix;
    std::string m_raw;
    Span m_open;
    std::string m_open_tag;
    bool m_has_count = false, m_has_unique = false;
    std::size_t m_count = 0;       // strings of the kept table
    std::size_t m_references = 0;  // cells pointing into the table, as far as known
    // Plain texts, kept and added, mapped to their index. Rich strings are absent, so a plain text
    // equal to one gets a new entry of its own.
    std::map<std::string, std::size_t> m_plain;
    std::vector<std::string> m_added;
};

// What a cell's original formula was, for keeping shared and array formulas intact.
struct OriginalCell {
    // c and f are handles into doc, valid only while this object lives. That is why parse_original
    // hands it out by pointer.
    pugi::xml_document doc;
    pugi::xml_node c;
    pugi::xml_node f;
    std::string_view formula_type() const { return attr(f, "t"); }
    // A master has t="shared", a ref range and non-empty formula text. Dependents have only si and
    // no text.
    bool is_shared_master() const { return formula_type() == "shared" && has_attr(f, "ref") && *f.child_value(); }
};

// Returns null when the cell carries no markup, or when it does not parse as a c element.
std::unique_ptr<OriginalCell> parse_original(const SheetCell& cell) {
    std::string xml = carried_text(cell.extra, "xml");
    if (xml.empty()) return nullptr;
    auto original = std::make_unique<OriginalCell>();
    if (!original->doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        return nullptr;
    original->c = original->doc.document_element();
    if (!is(original->c, "c")) return nullptr;
    original->f = child(original->c, "f");
    return original;
}

// Shared formulas whose master cell is still there with its formula: their dependents may keep
// pointing at it. Any other group's cells are written with their own formula text.
struct SharedGroups {
    struct Master {
        std::string text;
        int row = 0, col = 0;
    };
    std::map<std::string, Master> holding;  // si -> master
};

// Keeps a shared or array formula's form only while the model still agrees with it. The master
// keeps t, ref and si when it stands at the group's place. A dependent stays an empty shared
// reference when its text equals the master's shifted to it. An array formula keeps its ref when
// its text is unchanged.
std::string formula_element(const SheetCell& cell, const OriginalCell* original, const SharedGroups& groups,
                            const std::string& p) {
    if (cell.formula.empty()) return "";
    if (original && original->f) {
        std::string_view type = original->formula_type();
        std::string si(attr(original->f, "si"));
        if (type == "shared") {
            auto group = groups.holding.find(si);
            if (group != groups.holding.end()) {
                const auto& master = group->second;
                if (original->is_shared_master() && master.row == cell.row && master.col == cell.col)
                    return "<" + p + "f t=\"shared\" ref=\"" + escape(attr(original->f, "ref")) + "\" si=\"" +
                           escape(si) + "\">" + escape(cell.formula) + "</" + p + "f>";
                // A dependent edited from B3*2 to B3*3 no longer equals the shifted master, so it
                // falls through and is written as a plain <f>B3*3</f>.
                if (!original->is_shared_master() &&
                    cell.formula == shift_formula(master.text, cell.row - master.row, cell.col - master.col))
                    return "<" + p + "f t=\"shared\" si=\"" + escape(si) + "\"/>";
            }
        } else if (type == "array" && cell.formula == original->f.child_value()) {
            return "<" + p + "f t=\"array\" ref=\"" + escape(attr(original->f, "ref")) + "\">" + escape(cell.formula) +
                   "</" + p + "f>";
        }
    }
    // Any formula without a kept form, or from a group whose master no longer holds, is written
    // plainly.
    return "<" + p + "f>" + escape(cell.formula) + "</" + p + "f>";
}

// A sheet written into the package it was read from keeps its cells' markup and style indices; a
// fresh package has none of the parts they point into.
enum class Into { KeptPackage, FreshPackage };

// A cell written from the model. Attributes and children the model does not know (for example a
// cell's metadata indices or extension list) come from its original markup when it has one.
std::string written_cell(const SheetCell& cell, const OriginalCell* original, const SharedGroups& groups,
                         StringTable& strings, const std::string& p) {
    // The reference is always written, so placement never depends on the order of cells.
    std::string attrs = " r=\"" + cell_ref(cell.row, cell.col) + "\"";
    // A fresh package's styles part is written for its cells' number formats (fresh_styles).
    if (cell_style(cell) > 0) attrs += " s=\"" + std::to_string(cell_style(cell)) + "\"";
    std::string formula = formula_element(cell, original, groups, p);
    // Null for a cell without a value, which gets no v element.
    const std::string* value = cell.value ? &*cell.value : nullptr;
    auto v = [&](const std::string& text) { return "<" + p + "v>" + escape(text) + "</" + p + "v>"; };
    std::string type, body;
    double number = 0;
    // A Number whose value parses as a number, or that has no value, is written untyped.
    switch (cell.type) {
        case CellType::Number:
            if (!value || parse_number(*value, number)) {
                body = formula + (value ? v(*value) : "");
                break;
            }
            [[fallthrough]];  // a "number" that is not one is kept as its text
        case CellType::Text:
            // Text with a formula is a str cell holding its cached value. Without one, text goes
            // into the shared strings when a table exists, and inline otherwise. A text cell
            // without a value gets no type and no body.
            if (!formula.empty()) {
                type = "str";
                body = formula + (value ? v(*value) : "");
            } else if (value && strings.exists()) {
                type = "s";
                body = v(std::to_string(strings.index(*value)));
            } else if (value) {
                type = "inlineStr";
                body = "<" + p + "is>" + StringTable::text_element(*value, p) + "</" + p + "is>";
            }
            break;
        case CellType::Boolean:
            type = "b";
            // A boolean is written as 1 for TRUE (any case) or "1", and as 0 for anything else.
            body = formula + (value ? v(iequals(*value, "TRUE") || *value == "1" ? "1" : "0") : "");
            break;
        case CellType::Error:
            type = "e";
            body = formula + (value ? v(*value) : "");
            break;
    }
    if (!type.empty()) attrs += " t=\"" + type + "\"";
    std::string rest;
    // From the original markup, every attribute except r, s and t and every element child except
    // f, v and is is kept. Other data on the cell survives an edit of its value or formula.
    if (original) {
        for (pugi::xml_attribute a : original->c.attributes()) {
            std::string_view name = a.name();
            if (name == "r" || name == "s" || name == "t") continue;
            attrs += " " + std::string(name) + "=\"" + escape(a.value()) + "\"";
        }
        for (pugi::xml_node n : original->c.children()) {
            if (n.type() != pugi::node_element || is(n, "f") || is(n, "v") || is(n, "is")) continue;
            std::ostringstream out;
            n.print(out, "", pugi::format_raw);
            rest += out.str();
        }
    }
    body += rest;
    // A cell with no body is written self-closing, like <c r="A1" s="3"/>, keeping its place and
    // style.
    if (body.empty()) return "<" + p + "c" + attrs + "/>";
    return "<" + p + "c" + attrs + ">" + body + "</" + p + "c>";
}

// Works only on cells whose markup was parsed.
SharedGroups holding_groups(const Sheet& sheet, const std::vector<std::unique_ptr<OriginalCell>>& originals) {
    SharedGroups groups;
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
        const OriginalCell* original = originals[i].get();
        if (!original || !original->is_shared_master()) continue;
        const SheetCell& cell = sheet.cells[i];
        int row = 0, col = 0;
        // A master holds its group only while its markup's reference still matches the cell's
        // place and its formula text is unchanged. A moved or edited master releases its
        // dependents, and they are written with their own text.
        if (!parse_cell_ref(attr(original->c, "r"), row, col) || row != cell.row || col != cell.col) continue;
        if (cell.formula != original->f.child_value()) continue;
        groups.holding.emplace(std::string(attr(original->f, "si")), SharedGroups::Master{cell.formula, row, col});
    }
    return groups;
}

// The markup of every cell of a sheet, in order: as read when the cell is unchanged (and, for a
// shared formula's dependent, its master still holds the formula), otherwise from the model.
std::vector<std::string> cell_markups(const Sheet& sheet, StringTable& strings, const std::string& p,
                                      Into into) {
    std::vector<std::unique_ptr<OriginalCell>> originals(sheet.cells.size());
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
        // Cells built in the model carry no markup, so they are always written from the model.
        const std::string xml = carried_text(sheet.cells[i].extra, "xml");
        // Parsing every cell would be slow for large sheets; only formulas and changed cells need it.
        bool changed = !keeps_original_xml(sheet.cells[i].extra, cell_key(sheet.cells[i]));
        // Only in a kept package, and only for changed cells or markup mentioning shared: an
        // unchanged dependent may still need rewriting when its master changed.
        if (into == Into::KeptPackage && !xml.empty() && (changed || xml.find("shared") != std::string::npos))
            originals[i] = parse_original(sheet.cells[i]);
    }
    SharedGroups groups = holding_groups(sheet, originals);
    std::vector<std::string> out;
    out.reserve(sheet.cells.size());
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
        const SheetCell& cell = sheet.cells[i];
        const OriginalCell* original = originals[i].get();
        // In a fresh package no cell counts as unchanged, because its markup points at indexes of
        // another package's parts.
        bool same = into == Into::KeptPackage && keeps_original_xml(cell.extra, cell_key(cell));
        // An unchanged dependent of a group whose master no longer holds is written from the
        // model, with its resolved formula.
        if (same && original && original->formula_type() == "shared" && !original->is_shared_master() &&
            !groups.holding.contains(std::string(attr(original->f, "si"))))
            same = false;
        out.push_back(same ? carried_text(cell.extra, "xml")
                           : written_cell(cell, original, groups, strings, p));
    }
    return out;
}

// Cells by row, each row's cells in column order; of two cells at one place the first one wins, as
// two would make the sheet invalid.
std::map<int, std::vector<std::size_t>> cells_by_row(const Sheet& sheet) {
    // Each cell is compared only with the previous one. Duplicates are found only among cells
    // sorted by row and column, as read_sheet leaves them; of two cells at B2, the first is
    // written.
    std::map<int, std::vector<std::size_t>> rows;
    int last_row = -1, last_col = -1;
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
        const SheetCell& cell = sheet.cells[i];
        if (cell.row == last_row && cell.col <= last_col) continue;
        last_row = cell.row;
        last_col = cell.col;
        rows[cell.row].push_back(i);
    }
    return rows;
}

// A row as it stood in the kept part, so an unchanged row can be copied byte for byte.
struct OriginalRow {
    std::string lead;  // the white space before the row
    std::string markup;
    std::string start_tag;  // as an open tag, never self-closing
    std::vector<std::string> cells;
};

// <row r="1"/> becomes <row r="1">; any other tag comes back as it is.
std::string open_tag(std::string_view tag) {
    if (tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>") return std::string(tag.substr(0, tag.size() - 2)) + ">";
    return std::string(tag);
}

bool only_space(std::string_view text) { return std::ranges::all_of(text, is_xml_space); }

// The <cols> element for changed column widths and hidden columns. Ranges whose widths and hidden
// state all stand are kept as read; the others are split into single columns with their new ones.
std::string patched_columns(std::string_view raw, const pugi::xml_node& cols, const std::map<int, double>& widths,
                            const std::set<int>& hidden, const std::string& p) {
    // Keyed by first column, so the col elements come out sorted by it.
    std::map<int, std::string> elements;  // first column -> markup
    std::set<int> covered;
    for (pugi::xml_node col : cols.children()) {
        if (!is(col, "col")) continue;
        std::string markup = element_markup(raw, col);
        long long min = 0, max = 0;
        double width = 0;
        bool has_width = parse_number(attr(col, "width"), width);
        // A col this code cannot model is kept verbatim, placed by its min. That covers a bad min
        // or max, an unreadable width, or a range of kMaxWidthRange or more columns.
        bool modelled = parse_int(attr(col, "min"), min) && parse_int(attr(col, "max"), max) &&
                        (has_width || !has_attr(col, "width")) && min >= 1 && max >= min &&
                        max - min < kMaxWidthRange && max <= kMaxColumns;
        if (!modelled) {
            elements.emplace(static_cast<int>(std::max<long long>(min, 1)), markup);
            continue;
        }
        // A range stands when each of its columns has the read width in the model (or no width,
        // when it had none) and the same hidden state.
        double read = round_points(width * kPointsPerWidthUnit);
        bool was_hidden = on_off_attr(col, "hidden");
        bool stands = true;
        for (long long i = min; i <= max; ++i) {
            auto it = widths.find(static_cast<int>(i - 1));
            stands = stands && (has_width ? it != widths.end() && it->second == read : it == widths.end()) &&
                     hidden.contains(static_cast<int>(i - 1)) == was_hidden;
        }
        for (long long i = min; i <= max; ++i) covered.insert(static_cast<int>(i - 1));
        if (stands) {
            elements.emplace(static_cast<int>(min), markup);
            continue;
        }
        // A changed range is split into one col per column, each a copy of the original with its
        // own min, max, width and hidden. Other attributes such as style survive the split.
        for (long long i = min; i <= max; ++i) {
            auto it = widths.find(static_cast<int>(i - 1));
            std::string one = with_attribute(markup, "min", std::to_string(i));
            one = with_attribute(one, "max", std::to_string(i));
            // A column whose model width is gone, in a range that had one, gets the default width.
            if (it != widths.end() || has_width) {
                double points = it == widths.end() ? kDefaultColumnWidth : it->second;
                one = with_attribute(with_attribute(one, "width", format_number(points / kPointsPerWidthUnit)), "customWidth", "1");
            }
            one = hidden.contains(static_cast<int>(i - 1)) ? with_attribute(one, "hidden", "1") : without_attribute(one, "hidden");
            elements.emplace(static_cast<int>(i), one);
        }
    }
    // Columns with a model width or a hidden state but in no read range get new col elements.
    // Their width comes from the model with customWidth, or is the default for a hidden column
    // without one. 42 points is written as width 8.
    std::set<int> added;
    for (const auto& [index, width] : widths) added.insert(index);
    added.insert(hidden.begin(), hidden.end());
    for (int index : added) {
        if (covered.contains(index)) continue;
        auto it = widths.find(index);
        double points = it == widths.end() ? kDefaultColumnWidth : it->second;
        elements.emplace(index + 1, "<" + p + "col min=\"" + std::to_string(index + 1) + "\" max=\"" + std::to_string(index + 1) +
                                        "\" width=\"" + format_number(points / kPointsPerWidthUnit) + "\"" +
                                        (it != widths.end() ? " customWidth=\"1\"" : "") +
                                        (hidden.contains(index) ? " hidden=\"1\"" : "") + "/>");
    }
    // With nothing to write, no cols element is produced, and a read one is removed.
    if (elements.empty()) return "";
    std::string out = "<" + p + "cols>";
    for (const auto& [first, markup] : elements) out += markup;
    return out + "</" + p + "cols>";
}

// The merged ranges a sheet carries ("merges") that read as ranges.
std::vector<std::string> merge_refs(const Sheet& sheet) {
    // Keeps carried entries that are strings of two parseable corners, in carried order. Anything
    // else is skipped.
    std::vector<std::string> out;
    auto it = sheet.extra.is_object() ? sheet.extra.find("merges") : sheet.extra.end();
    if (it == sheet.extra.end() || !it->is_array()) return out;
    for (const auto& range : *it) {
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        std::string ref = range.is_string() ? range.get<std::string>() : "";
        auto colon = ref.find(':');
        if (colon == std::string::npos || !parse_cell_ref(std::string_view(ref).substr(0, colon), r1, c1) ||
            !parse_cell_ref(std::string_view(ref).substr(colon + 1), r2, c2))
            continue;
        out.push_back(ref);
    }
    return out;
}

// count is the number of ranges. No ranges produce no element.
std::string merges_markup(const std::vector<std::string>& refs, const std::string& p) {
    if (refs.empty()) return "";
    std::string out = "<" + p + "mergeCells count=\"" + std::to_string(refs.size()) + "\">";
    for (const std::string& ref : refs) out += "<" + p + "mergeCell ref=\"" + escape(ref) + "\"/>";
    return out + "</" + p + "mergeCells>";
}

// The filter a sheet carries, or null.
Carried model_filter(const Sheet& sheet) {
    // A filter whose ref is missing or not a range counts as no filter, so neither its markup nor
    // its name is written.
    auto it = sheet.extra.is_object() ? sheet.extra.find("autoFilter") : sheet.extra.end();
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    if (it == sheet.extra.end() || !it->is_object() || !it->contains("ref") || !(*it)["ref"].is_string() ||
        !range_ref((*it)["ref"].get<std::string>(), r1, c1, r2, c2))
        return nullptr;
    return *it;
}

// The rows a sheet's filter hides.
std::set<int> filter_hidden(const Carried& filter) {
    // Only non-negative integers below kMaxRows are taken.
    std::set<int> rows;
    if (!filter.is_object()) return rows;
    if (auto it = filter.find("hidden"); it != filter.end() && it->is_array())
        for (const auto& r : *it)
            if (r.is_number_integer() && r.get<long long>() >= 0 && r.get<long long>() < kMaxRows) rows.insert(static_cast<int>(r.get<long long>()));
    return rows;
}

// The layout a sheet's part is written with: the rows its filter hides are hidden rows there too.
SheetLayout written_layout(const Sheet& sheet) {
    // read_sheet took the rows a filter by values hides out of the hidden rows. They are put back
    // here, so the written part still hides what the filter hides.
    SheetLayout layout = layout_of(sheet.extra);
    for (int row : filter_hidden(model_filter(sheet))) layout.hidden_rows.insert(row);
    return layout;
}

// Writes the filter from the model: its ref, then one filterColumn per column with its values and
// blank flag.
std::string filter_markup(const Carried& filter, const std::string& p) {
    if (!filter.is_object()) return "";
    std::string out = "<" + p + "autoFilter ref=\"" + escape(filter["ref"].get<std::string>()) + "\"";
    // Keyed by numeric id, so columns come out in colId order; entries with a bad key or body are
    // skipped.
    std::map<long long, std::string> columns;
    if (auto it = filter.find("columns"); it != filter.end() && it->is_object())
        for (const auto& [key, column] : it->items()) {
            long long id = 0;
            if (!parse_int(key, id) || id < 0 || !column.is_object()) continue;
            std::string values;
            if (auto v = column.find("values"); v != column.end() && v->is_array())
                for (const auto& text : *v)
                    if (text.is_string()) values += "<" + p + "filter val=\"" + escape(text.get<std::string>()) + "\"/>";
            auto b = column.find("blanks");
            bool blanks = b != column.end() && b->is_boolean() && b->get<bool>();
            columns[id] = "<" + p + "filterColumn colId=\"" + std::to_string(id) + "\"><" + p + "filters" + (blanks ? " blank=\"1\"" : "") +
                          ">" + values + "</" + p + "filters></" + p + "filterColumn>";
        }
    // A filter without columns is written self-closing.
    if (columns.empty()) return out + "/>";
    out += ">";
    for (const auto& [id, markup] : columns) out += markup;
    return out + "</" + p + "autoFilter>";
}

// What may follow the filter and the merged ranges in a worksheet, in order.
constexpr std::string_view kAfterFilter[] = {"sortState", "dataConsolidate", "customSheetViews", "mergeCells"};
// Elements that come after mergeCells in a worksheet. element_edit inserts before the first of
// these it finds.
constexpr std::string_view kAfterMerges[] = {"phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
                                             "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties",
                                             "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF",
                                             "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};

// Replaces raw[begin, end) with text. begin == end makes it an insertion.
struct Edit {
    std::size_t begin = 0, end = 0;
    std::string text;
};

// Where an element named `name` goes in the worksheet after `from`: over the one there, or before
// the first element that may follow it, or before the closing tag.
Edit element_edit(const std::string& raw, const pugi::xml_node& root, std::size_t from, const char* name, std::string markup,
                  std::initializer_list<std::span<const std::string_view>> following) {
    // An existing element is replaced only when it lies at or after from, that is, past the sheet
    // data.
    pugi::xml_node there = child(root, name);
    if (auto span = there ? element_span(raw, there) : std::nullopt; span && span->begin >= from) return {span->begin, span->end, std::move(markup)};
    // Otherwise the markup goes before the first later child named in the lists, compared by local
    // name, so x:hyperlinks matches hyperlinks. Failing that, it goes before the root's closing
    // tag.
    for (pugi::xml_node n : root.children()) {
        std::string_view local = n.name();
        if (auto colon = local.find(':'); colon != std::string_view::npos) local.remove_prefix(colon + 1);
        bool follows = false;
        for (const auto& list : following) follows = follows || std::ranges::find(list, local) != list.end();
        auto span = follows ? element_span(raw, n) : std::nullopt;
        if (span && span->begin >= from) return {span->begin, span->begin, std::move(markup)};
    }
    std::size_t closing = raw.rfind("</");
    if (closing == std::string::npos || closing < from) closing = raw.size();
    return {closing, closing, std::move(markup)};
}

// The worksheet from `from` (past its sheet data) on, with the model's filter and merged ranges in
// place of the part's when they differ.
std::string tail_with_features(const std::string& raw, const pugi::xml_node& root, std::size_t from, const Sheet& sheet,
                               const std::string& p) {
    std::vector<Edit> edits;
    // Merges compare as ordered lists of ref strings, so reordered ranges count as a change. An
    // empty list replaces mergeCells with nothing, which removes it.
    std::vector<std::string> now = merge_refs(sheet), read;
    for (pugi::xml_node m : child(root, "mergeCells").children())
        if (is(m, "mergeCell")) read.emplace_back(attr(m, "ref"));
    if (now != read) edits.push_back(element_edit(raw, root, from, "mergeCells", merges_markup(now, p), {std::span(kAfterMerges)}));
    Carried filter = model_filter(sheet);
    // The carried filter is compared with one read afresh from the part. An unchanged filter
    // leaves its markup, including criteria the model does not keep, untouched.
    if (filter != read_auto_filter(root))
        edits.push_back(element_edit(raw, root, from, "autoFilter", filter_markup(filter, p), {std::span(kAfterFilter), std::span(kAfterMerges)}));
    std::string tail = raw.substr(from);
    // Later places first; of two insertions at one place the filter's, which comes first, goes in last.
    std::ranges::stable_sort(edits, [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    // Edit offsets are positions in the whole part, so from is subtracted to address the tail.
    for (const Edit& e : edits) tail.replace(e.begin - from, e.end - e.begin, e.text);
    return tail;
}

// A worksheet part rewritten for a changed sheet: the sheet data (and the columns when their widths
// changed) come from the model, everything else stays byte for byte.
struct PatchedSheet {
    // The rewritten worksheet part.
    std::string xml;
    // Whether cells gained or lost a formula: the workbook's calculation chain then names cells
    // that no longer hold one.
    bool formulas_moved = false;
};

// Rewrites a kept worksheet part for a changed sheet. A changed frozen split is applied first and
// the result patched again from the start, because the insertion moves every offset. Rows are then
// rebuilt from the model where their cells or layout changed. Everything else is copied, apart
// from the columns, filter and merges.
Result<PatchedSheet> patched_worksheet(const std::string& raw, const Sheet& sheet, StringTable& strings) {
    pugi::xml_document doc;
    if (!doc.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        return fail("a worksheet part is not valid XML");
    pugi::xml_node root = doc.document_element();
    SheetLayout now = written_layout(sheet), read = read_layout(root);
    if (now.frozen_rows != read.frozen_rows || now.frozen_cols != read.frozen_cols) {
        // The recursion ends because the adjusted part reads back with the model's split, or
        // with_frozen_panes returns the part unchanged.
        std::string adjusted = with_frozen_panes(raw, root, now);
        if (adjusted != raw) return patched_worksheet(adjusted, sheet, strings);
    }
    pugi::xml_node data = child(root, "sheetData");
    auto data_span = data ? element_span(raw, data) : std::nullopt;
    if (!data_span) return fail("a worksheet part has no readable sheet data");
    std::string p = prefix_of(data);

    std::map<int, OriginalRow> rows;
    std::set<std::string> formula_cells;
    std::size_t last_end = data_span->open_end;
    int next_row = 0;
    for (pugi::xml_node r : data.children()) {
        if (!is(r, "row")) continue;
        auto span = element_span(raw, r);
        // A row that cannot be located fails the whole patch, since its bytes could not be copied.
        if (!span) return fail("a worksheet row cannot be read back");
        long long number = 0;
        int index = parse_int(attr(r, "r"), number) && number >= 1 && number <= kMaxRows ? static_cast<int>(number - 1)
                                                                                       : next_row;
        next_row = index + 1;
        OriginalRow row;
        std::string_view between(raw.data() + last_end, span->begin - last_end);
        // Only white space between rows is kept as a row's lead; any other text there is dropped.
        if (only_space(between)) row.lead = between;
        row.markup = raw.substr(span->begin, span->end - span->begin);
        row.start_tag = open_tag(std::string_view(raw).substr(span->begin, span->open_end - span->begin));
        for (pugi::xml_node c : r.children()) {
            if (!is(c, "c")) continue;
            row.cells.push_back(element_markup(raw, c));
            // References of cells that had a formula as read, compared with the model's at the
            // end.
            if (child(c, "f")) formula_cells.insert(std::string(attr(c, "r")));
        }
        rows.emplace(index, std::move(row));
        last_end = span->end;
    }
    // White space between the last row and the closing tag is kept. An empty sheetData element
    // yields none.
    std::string tail;
    if (data_span->end > data_span->open_end) {
        std::size_t closing = raw.rfind("</", data_span->end - 1);
        std::string_view rest(raw.data() + last_end, closing - last_end);
        if (only_space(rest)) tail = rest;
    }

    std::vector<std::string> markups = cell_markups(sheet, strings, p, Into::KeptPackage);
    std::map<int, std::vector<std::size_t>> model_rows = cells_by_row(sheet);
    // Rows to write: every row read, every row with model cells, and every row the layout sizes or
    // hides. An empty row thus keeps its height or hidden state.
    std::set<int> indices;
    for (const auto& [index, row] : rows) indices.insert(index);
    for (const auto& [index, cells] : model_rows) indices.insert(index);
    for (const auto& [index, height] : now.heights) indices.insert(index);
    indices.insert(now.hidden_rows.begin(), now.hidden_rows.end());

    std::string body;
    for (int index : indices) {
        std::vector<std::string> cells;
        std::vector<int> cols;
        if (auto it = model_rows.find(index); it != model_rows.end())
            for (std::size_t i : it->second) {
                cells.push_back(markups[i]);
                cols.push_back(sheet.cells[i].col);
            }
        auto original = rows.find(index);
        // A new row starts as <row r="N"> and is compared against an empty layout, so the model's
        // height and hidden state all go on it.
        std::string start = original != rows.end()
                                ? laid_out_row(original->second.start_tag, index, now, read)
                                : laid_out_row("<" + p + "row r=\"" + std::to_string(index + 1) + "\">", index, now, SheetLayout{});
        // A row whose cells and start tag are all as read is copied with its lead, byte for byte.
        if (original != rows.end() && original->second.cells == cells && start == original->second.start_tag) {
            body += original->second.lead + original->second.markup;
            continue;
        }
        // A rewritten row keeps its lead. A row read but now without cells is written with only
        // its start tag, keeping attributes such as style.
        if (original != rows.end()) body += original->second.lead;
        // The row's column span is only a hint; a stale one is dropped rather than left wrong.
        if (!spans_cover(start, cols)) start = without_attribute(start, "spans");
        body += start;
        for (const std::string& c : cells) body += c;
        body += "</" + p + "row>";
    }

    std::string data_open = open_tag(std::string_view(raw).substr(data_span->begin, data_span->open_end - data_span->begin));
    std::string out;
    std::size_t before_data = data_span->begin;
    pugi::xml_node cols = child(root, "cols");
    // Widths compare through columnsKey; hidden columns compare directly.
    bool columns_changed = carried_text(sheet.extra, "columnsKey") != columns_key(sheet.col_widths) ||
                           now.hidden_cols != read.hidden_cols;
    auto cols_span = cols ? element_span(raw, cols) : std::nullopt;
    // The cols element is replaced only when it stands before the sheet data; one placed after it
    // is left alone.
    if (columns_changed && cols_span && cols_span->end <= data_span->begin) {
        out = raw.substr(0, cols_span->begin) + patched_columns(raw, cols, sheet.col_widths, now.hidden_cols, p) +
              raw.substr(cols_span->end, data_span->begin - cols_span->end);
    } else if (columns_changed && !cols) {
        // Without a cols element, the new one is inserted right before sheetData.
        out = raw.substr(0, before_data) + patched_columns(raw, pugi::xml_node(), sheet.col_widths, now.hidden_cols, p);
    } else {
        out = raw.substr(0, before_data);
    }
    // The sheet data keeps its own start tag, now open, and its trailing white space.
    out += data_open + body + tail + "</" + p + "sheetData>";
    out += tail_with_features(raw, root, data_span->end, sheet, p);
    // formulas_moved compares sets of references. A formula moved from A1 to A2 changes both sets;
    // a formula's text changing in place does not count.
    std::set<std::string> formulas_now;
    for (const SheetCell& cell : sheet.cells)
        if (!cell.formula.empty()) formulas_now.insert(cell_ref(cell.row, cell.col));
    return PatchedSheet{std::move(out), formulas_now != formula_cells};
}

// Finds the prefix bound to the relationships namespace, such as "r:" for xmlns:r. "" means none
// is declared, and patched_workbook then declares one on each new sheet entry.
std::string relationships_prefix(const pugi::xml_node& root) {
    for (pugi::xml_attribute a : root.attributes()) {
        std::string_view name = a.name();
        if (name.starts_with("xmlns:") && std::string_view(a.value()) == kRelNs) return std::string(name.substr(6)) + ":";
    }
    return "";
}

// Edits are applied from the last position back, so earlier offsets stay valid. Edits must not
// overlap.
std::string apply_edits(const std::string& raw, std::vector<Edit> edits) {
    std::ranges::sort(edits, [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string out = raw;
    for (const Edit& e : edits) out.replace(e.begin, e.end - e.begin, e.text);
    return out;
}

// One sheet's entry in the workbook part: its original entry (renamed when the name changed), or a
// new one pointing at a new worksheet part through `rel_id`.
struct SheetEntry {
    std::string kept;  // the original <sheet> markup; empty for a new sheet
    // For a kept entry, its relationship id as read; for a new one, the id of its new worksheet
    // part.
    std::string rel_id;
};

// Names local to a sheet say which one by its position in the list of sheets: when sheets move or
// go, each such name follows its sheet to its new position, and leaves with a sheet that is gone.
void remap_local_names(std::string_view raw, const pugi::xml_node& root, const pugi::xml_node& sheets,
                       const std::vector<SheetEntry>& entries, std::vector<Edit>& edits) {
    // Positions are resolved through relationship ids. A name local to the sheet read second
    // (localSheetId 1) whose sheet is now first gets localSheetId 0. A name whose sheet's id no
    // longer appears is removed.
    std::vector<std::string> old_ids;  // relationship id of each sheet, in the order read
    for (pugi::xml_node s : sheets.children())
        if (is(s, "sheet")) old_ids.emplace_back(rel_attr(s, "id"));
    std::map<std::string, std::size_t> new_index;
    for (std::size_t i = 0; i < entries.size(); ++i) new_index.emplace(entries[i].rel_id, i);
    for (pugi::xml_node n : child(root, "definedNames").children()) {
        long long local = 0;
        if (!is(n, "definedName") || !has_attr(n, "localSheetId") || !parse_int(attr(n, "localSheetId"), local)) continue;
        // Names pointing past the sheets read are left as they are.
        if (local < 0 || local >= static_cast<long long>(old_ids.size())) continue;
        auto span = element_span(raw, n);
        if (!span) continue;
        auto moved = new_index.find(old_ids[static_cast<std::size_t>(local)]);
        if (moved == new_index.end()) {
            edits.push_back({span->begin, span->end, ""});
        } else if (static_cast<long long>(moved->second) != local) {
            std::string_view tag = raw.substr(span->begin, span->open_end - span->begin);
            edits.push_back({span->begin, span->open_end, with_attribute(tag, "localSheetId", std::to_string(moved->second))});
        }
    }
}

// The hidden name other programs find a sheet's filter by: "'Sheet'!$A$1:$C$9".
std::string filter_name_text(const std::string& sheet_name, const std::string& ref) {
    // Quotes inside the name are doubled: a sheet named Year's with ref A1:C9 gives
    // 'Year''s'!$A$1:$C$9.
    std::string quoted = "'";
    for (char c : sheet_name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    quoted += "'!";
    int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    // A ref that is not a range gives "", which callers take as no name.
    if (!range_ref(ref, r1, c1, r2, c2)) return "";
    return quoted + "$" + column_name(c1) + "$" + std::to_string(r1 + 1) + ":$" + column_name(c2) + "$" + std::to_string(r2 + 1);
}

constexpr std::string_view kFilterName = "_xlnm._FilterDatabase";

std::string filter_name_markup(const std::string& p, std::size_t sheet, const std::string& text) {
    return "<" + p + "definedName name=\"" + std::string(kFilterName) + "\" localSheetId=\"" + std::to_string(sheet) + "\" hidden=\"1\">" +
           escape(text) + "</" + p + "definedName>";
}

// The workbook with one hidden filter name for each sheet that has a filter, none for the others.
// Names that still say the same are kept as they are.
Result<std::string> with_filter_names(const std::string& raw, const CellDocument& doc, const std::vector<std::string>& names) {
    // Existing filter names are removed when their sheet now has no filter, replaced when their
    // range reads differently, and kept otherwise. Sheets with a filter but no name get one.
    // localSheetId is taken as the sheet's position in the model, so this must run on the workbook
    // patched_workbook returned.
    pugi::xml_document xml;
    if (!xml.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        return fail("the workbook part is not valid XML");
    pugi::xml_node root = xml.document_element();
    pugi::xml_node defined = child(root, "definedNames");
    std::string p = prefix_of(child(root, "sheets"));
    // The same sheet and range, however quoted and anchored.
    auto same_range = [](std::string a, std::string b) {
        auto strip = [](std::string t) {
            std::erase(t, '$');
            std::erase(t, '\'');
            return t;
        };
        // Every $ and ' is stripped before comparing, so 'S'!$A$1:$C$9 and S!A1:C9 count as equal.
        return strip(std::move(a)) == strip(std::move(b));
    };
    std::vector<Edit> edits;
    std::set<std::size_t> named;
    for (pugi::xml_node n : defined.children()) {
        long long local = -1;
        if (!is(n, "definedName") || attr(n, "name") != kFilterName || !parse_int(attr(n, "localSheetId"), local) || local < 0) continue;
        auto span = element_span(raw, n);
        if (!span) continue;
        auto index = static_cast<std::size_t>(local);
        // A name whose index is past the model's sheets gets an empty text and is removed.
        std::string ref = index < doc.sheets.size() ? filter_ref(doc.sheets[index]) : "";
        std::string text = ref.empty() ? "" : filter_name_text(names[index], ref);
        if (text.empty()) {
            edits.push_back({span->begin, span->end, ""});
            continue;
        }
        named.insert(index);
        if (!same_range(n.child_value(), text)) edits.push_back({span->begin, span->end, filter_name_markup(p, index, text)});
    }
    std::string added;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        std::string ref = filter_ref(doc.sheets[i]);
        if (ref.empty() || named.contains(i)) continue;
        if (std::string text = filter_name_text(names[i], ref); !text.empty()) added += filter_name_markup(p, i, text);
    }
    if (!added.empty()) {
        auto span = defined ? element_span(raw, defined) : std::nullopt;
        // A definedNames element with a closing tag receives the new names before it. A
        // self-closed one is replaced whole.
        bool closed = span && span->end > span->open_end;
        if (closed) {
            std::size_t closing = raw.rfind("</", span->end - 1);
            edits.push_back({closing, closing, added});
        } else {
            // A workbook without names gets them just after its list of sheets.
            pugi::xml_node sheets = child(root, "sheets");
            // Without definedNames, the list goes right after the sheets list.
            auto at = span ? span : element_span(raw, sheets);
            if (!at) return fail("the workbook part has no readable list of sheets");
            std::string list = "<" + p + "definedNames>" + added + "</" + p + "definedNames>";
            if (span) edits.push_back({span->begin, span->end, list});
            else edits.push_back({at->end, at->end, list});
        }
    }
    return edits.empty() ? raw : apply_edits(raw, std::move(edits));
}

// Rebuilds the sheets list from entries in model order, keeping each kept entry (renamed when
// needed). It also patches local names, the active tab and the date system; everything else in the
// part stays.
Result<std::string> patched_workbook(const std::string& raw, const CellDocument& doc, const std::vector<std::string>& names,
                                     const std::vector<SheetEntry>& entries) {
    pugi::xml_document xml;
    if (!xml.load_buffer(raw.data(), raw.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        return fail("the workbook part is not valid XML");
    pugi::xml_node root = xml.document_element();
    pugi::xml_node sheets = child(root, "sheets");
    auto sheets_span = sheets ? element_span(raw, sheets) : std::nullopt;
    if (!sheets_span) return fail("the workbook part has no readable list of sheets");
    std::string p = prefix_of(sheets);
    // New sheets get sheetIds above the highest one read: with ids 1, 2 and 5, the next is 6.
    long long next_id = 0;
    for (pugi::xml_node s : sheets.children()) {
        long long id = 0;
        if (is(s, "sheet") && parse_int(attr(s, "sheetId"), id)) next_id = std::max(next_id, id);
    }
    std::string r = relationships_prefix(root);
    // With no prefix bound to the namespace, each new entry declares xmlns:r on itself.
    std::string rel_id_attr = r.empty() ? std::string(" xmlns:r=\"") + kRelNs + "\" r:id" : " " + r + "id";

    std::string list;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SheetEntry& entry = entries[i];
        // A kept entry is used only when it still reads as one sheet entry.
        pugi::xml_document one;
        // Kept markup is used only when it parses as exactly one sheet element. Otherwise a fresh
        // entry with a new sheetId is written.
        bool kept = !entry.kept.empty() && one.load_buffer(entry.kept.data(), entry.kept.size()) &&
                    is(one.document_element(), "sheet") && !one.document_element().next_sibling();
        if (kept) {
            list += std::string_view(attr(one.document_element(), "name")) == names[i]
                        ? entry.kept
                        : with_attribute(entry.kept, "name", names[i]);
        } else {
            list += "<" + p + "sheet name=\"" + escape(names[i]) + "\" sheetId=\"" + std::to_string(++next_id) + "\"" +
                    rel_id_attr + "=\"" + escape(entry.rel_id) + "\"/>";
        }
    }
    std::string sheets_open = open_tag(std::string_view(raw).substr(sheets_span->begin, sheets_span->open_end - sheets_span->begin));
    std::vector<Edit> edits{{sheets_span->begin, sheets_span->end, sheets_open + list + "</" + p + "sheets>"}};

    // Local names are remapped in the same edit list, so all offsets refer to the unedited part.
    remap_local_names(raw, root, sheets, entries, edits);

    pugi::xml_node view = path(root, {"bookViews", "workbookView"});
    long long active = 0;
    parse_int(attr(view, "activeTab"), active);
    // A missing activeTab reads as 0. When bookViews exists without a workbookView, nothing is
    // added.
    if (active != doc.active) {
        auto span = view ? element_span(raw, view) : std::nullopt;
        std::string at = std::to_string(doc.active);
        if (span) {
            std::string_view tag(raw.data() + span->begin, span->open_end - span->begin);
            edits.push_back({span->begin, span->open_end, with_attribute(tag, "activeTab", at)});
        } else if (!child(root, "bookViews")) {
            edits.push_back({sheets_span->begin, sheets_span->begin,
                             "<" + p + "bookViews><" + p + "workbookView activeTab=\"" + at + "\"/></" + p + "bookViews>"});
        }
    }
    pugi::xml_node properties = child(root, "workbookPr");
    // date1904 is written as 1 or 0. A missing workbookPr is inserted before bookViews, or before
    // sheets when there is no bookViews.
    if (on_off_attr(properties, "date1904") != uses_1904_dates(doc)) {
        std::string value = uses_1904_dates(doc) ? "1" : "0";
        if (auto span = properties ? element_span(raw, properties) : std::nullopt) {
            std::string_view tag(raw.data() + span->begin, span->open_end - span->begin);
            edits.push_back({span->begin, span->open_end, with_attribute(tag, "date1904", value)});
        } else {
            pugi::xml_node before = child(root, "bookViews");
            auto at = before ? element_span(raw, before) : std::nullopt;
            std::size_t where = at ? at->begin : sheets_span->begin;
            edits.push_back({where, where, "<" + p + "workbookPr date1904=\"" + value + "\"/>"});
        }
    }
    return apply_edits(raw, std::move(edits));
}

// Writes a whole worksheet part from the model: the view with the frozen pane, default sizes,
// columns, rows with their layout, the filter, merges and fixed page margins. Only a selected
// sheet gets tabSelected.
std::string worksheet_xml(const Sheet& sheet, bool selected, StringTable& strings, Into into) {
    SheetLayout layout = written_layout(sheet);
    std::string out = kXmlHeader;
    out += std::string("<worksheet xmlns=\"") + kSpreadsheetNs + "\" xmlns:r=\"" + kRelNs + "\">";
    out += std::string("<sheetViews><sheetView workbookViewId=\"0\"") + (selected ? " tabSelected=\"1\"" : "") + ">" +
           pane_xml(layout, "") + "</sheetView></sheetViews>";
    // Defaults are always written, the width in character units: 42 points is written as 8.
    double width = layout.default_width ? layout.default_width : kDefaultColumnWidth;
    double height = layout.default_height ? layout.default_height : kDefaultRowHeight;
    out += "<sheetFormatPr defaultColWidth=\"" + format_number(width / kPointsPerWidthUnit) + "\" defaultRowHeight=\"" +
           format_number(height) + "\"/>";
    out += patched_columns("", pugi::xml_node(), sheet.col_widths, layout.hidden_cols, "");
    out += "<sheetData>";
    std::vector<std::string> markups = cell_markups(sheet, strings, "", into);
    Carried filter = model_filter(sheet);
    std::map<int, std::vector<std::size_t>> rows = cells_by_row(sheet);
    // operator[] adds rows with no cells, so a row that has only a height or a hidden state is
    // still written.
    for (const auto& [row, height] : layout.heights) rows[row];
    for (int row : layout.hidden_rows) rows[row];
    for (const auto& [row, cells] : rows) {
        // Compared against an empty layout, every height and hidden flag of the model goes on the
        // row's tag.
        out += laid_out_row("<row r=\"" + std::to_string(row + 1) + "\">", row, layout, SheetLayout{});
        for (std::size_t i : cells) out += markups[i];
        out += "</row>";
    }
    out += "</sheetData>";
    out += filter_markup(filter, "");
    // Merged ranges the model carries (as read, or from a copied sheet) stay merged in a new package.
    out += merges_markup(merge_refs(sheet), "");
    out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>";
    return out;
}

// The longest prefix of UTF-8 text that takes at most `limit` UTF-16 units, never cutting a character.
std::string cut_to_units(std::string_view text, std::size_t limit) {
    // Counts UTF-16 units from each UTF-8 lead byte: four-byte characters take two units, all
    // others one. A stray continuation byte counts as one character of one byte. With limit 31,
    // thirty ASCII letters followed by a four-byte character keep only the letters.
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::size_t needed = length == 4 ? 2 : 1;
        // The loop also stops at a character cut short by the end of the text, which is dropped.
        if (units + needed > limit || i + length > text.size()) break;
        units += needed;
        i += length;
    }
    return std::string(text.substr(0, i));
}

// Sheet names may not be empty, longer than 31 characters, repeated, or hold []:*?/\.
std::vector<std::string> sheet_names(const CellDocument& doc) {
    // Forbidden characters become '_', names are cut to 31 units, and an empty name becomes SheetN
    // by position. A name equal to an earlier one ignoring ASCII case gets " (2)", " (3)" and so
    // on, cut so the whole fits 31 units. Two sheets named Data become Data and Data (2).
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        std::string name;
        for (char c : doc.sheets[i].name) name += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
        name = cut_to_units(name, kMaxSheetName);
        if (name.empty()) name = "Sheet" + std::to_string(i + 1);
        std::string base = name;
        for (int n = 2; seen.contains(ascii_lower(name)); ++n) {
            std::string suffix = " (" + std::to_string(n) + ")";
            name = cut_to_units(base, kMaxSheetName - suffix.size()) + suffix;
        }
        seen.insert(ascii_lower(name));
        names.push_back(name);
    }
    return names;
}

constexpr const char* kRelWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kRelSharedStrings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* kWorksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kSharedStringsType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

}  // namespace

// Moves every relative reference by rows and columns, leaving string literals, quoted sheet names,
// function names and sheet prefixes alone. SUM(A1:B2)*$C$1 shifted by one row gives
// SUM(A2:B3)*$C$1.
std::string shift_formula(std::string_view f, int rows, int cols) {
    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {  // string literal: copied as it is
            std::size_t end = i + 1;
            while (end < f.size()) {
                // A doubled quote inside a literal is an escaped quote and does not end it.
                if (f[end] == '"' && end + 1 < f.size() && f[end + 1] == '"') end += 2;
                else if (f[end] == '"') break;
                else ++end;
            }
            // An unterminated literal is copied to the end of the formula.
            end = std::min(end + 1, f.size());
            out += f.substr(i, end - i);
            i = end;
        } else if (c == '\'') {  // quoted sheet name
            // A quoted sheet name is copied up to its next quote.
            std::size_t end = f.find('\'', i + 1);
            end = end == std::string_view::npos ? f.size() : end + 1;
            out += f.substr(i, end - i);
            i = end;
        } else if (is_ident_char(c)) {
            std::size_t end = i;
            while (end < f.size() && is_ident_char(f[end])) ++end;
            std::string_view token = f.substr(i, end - i);
            // A token before '(' is a function and one before '!' is a sheet name. In Sheet1!A1,
            // Sheet1 stays and A1 is shifted.
            bool function = end < f.size() && f[end] == '(';
            bool sheet = end < f.size() && f[end] == '!';
            out += function || sheet ? std::string(token) : shift_token(token, rows, cols);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

// The number-format code of every cell format of the styles part ("formats"; a cell's "style" indexes
// it), so that the editors show numbers as the file does.
void read_number_formats(const Package& package, const Relationships& rels, CellDocument& doc) {
    // Only the first internal styles relationship whose part exists is read. A part that cannot be
    // read leaves the model without formats.
    for (const auto& [id, rel] : rels) {
        if (rel.external || !type_is(rel, "styles") || !package.contains(rel.target)) continue;
        auto raw = package.bytes(rel.target);
        if (!raw) return;
        std::vector<std::string> codes = xlsx_styles::read_formats(*raw);
        // Codes are stored only when some code is not General, and looks only when some look is
        // non-empty, so a plain workbook carries neither.
        if (std::ranges::any_of(codes, [](const std::string& code) { return code != "General"; }))
            set_carried(doc.extra, "formats", codes);
        Carried looks = xlsx_styles::read_looks(*raw);
        if (std::ranges::any_of(looks, [](const Carried& look) { return !look.empty(); })) set_carried(doc.extra, "cellStyles", std::move(looks));
        return;
    }
}

// Cells given a number format or a look of their own point at a cell format that has it; the styles
// part is amended only when one had to be added. A package without a styles part gets one when its
// cells need it.
Result<void> apply_number_formats(const Package& kept, const std::string& main_part, const Relationships& rels,
                                  CellDocument& doc, PackageEdit& edit) {
    for (const auto& [id, rel] : rels) {
        if (rel.external || !type_is(rel, "styles") || !kept.contains(rel.target)) continue;
        auto raw = kept.bytes(rel.target);
        if (!raw) return fail(raw.error());
        // resolve_kept works on the kept styles part. Its result replaces the part only when it is
        // non-empty.
        auto amended = xlsx_styles::resolve_kept(doc, *raw);
        if (!amended) return fail(amended.error());
        if (!amended->empty()) edit.parts[rel.target] = {std::move(*amended)};
        return {};
    }
    // A package without a styles part gets one only when some cell carries a format or a look.
    bool wanted = std::ranges::any_of(doc.sheets, [](const Sheet& sheet) {
        return std::ranges::any_of(sheet.cells, [](const SheetCell& cell) {
            return !carried_text(cell.extra, "format").empty() || (cell.extra.is_object() && cell.extra.contains("look"));
        });
    });
    if (!wanted) return {};
    std::string folder = main_part.substr(0, main_part.rfind('/') + 1), name = "styles.xml";
    // The new part is styles.xml next to the main part, or styles2.xml and up when that name is
    // taken.
    for (int n = 2; kept.contains(folder + name); ++n) name = "styles" + std::to_string(n) + ".xml";
    // The id is extended with "1"s until it is unused: rIdStyles, then rIdStyles1, and so on.
    std::string id = "rIdStyles";
    while (rels.contains(id)) id += "1";
    edit.parts[folder + name] = {xlsx_styles::fresh_styles(doc)};
    edit.relationships[main_part].push_back({id, kRelStyles, name});
    edit.overrides[folder + name] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
    return {};
}

}  // namespace

// Reads the workbook part at main_part and its worksheets into a CellDocument. It carries each
// sheet's entry markup and the keys that patch_xlsx compares.
Result<CellDocument> read_xlsx(const Package& package, const std::string& main_part) {
    auto raw = package.bytes(main_part);
    if (!raw) return fail(raw.error());
    auto xml = Package::parse(*raw, main_part);
    if (!xml) return fail(xml.error());
    auto rels = package.relationships(main_part);
    if (!rels) return fail(rels.error());
    pugi::xml_node root = (*xml)->document_element();

    // Strings of every shared-strings relationship are appended in turn. A part that fails to load
    // fails the read.
    std::vector<std::string> shared;
    for (const auto& [id, rel] : *rels) {
        if (rel.external || !type_is(rel, "sharedStrings")) continue;
        auto strings = package.xml(rel.target);
        if (!strings) return fail(strings.error());
        for (pugi::xml_node si : (*strings)->document_element().children())
            if (is(si, "si")) shared.push_back(text_of_string_item(si));
    }

    CellDocument doc;
    if (on_off_attr(child(root, "workbookPr"), "date1904")) set_carried(doc.extra, "date1904", true);
    read_number_formats(package, *rels, doc);
    long long active = 0;
    if (parse_int(attr(path(root, {"bookViews", "workbookView"}), "activeTab"), active) && active >= 0)
        doc.active = static_cast<int>(std::min<long long>(active, 1 << 20));
    for (pugi::xml_node s : child(root, "sheets").children()) {
        if (!is(s, "sheet")) continue;
        auto rel = rels->find(std::string(rel_attr(s, "id")));
        // Entries whose relationship is missing, external or not a worksheet are skipped. Model
        // positions can therefore differ from the part's list.
        if (rel == rels->end() || rel->second.external || !type_is(rel->second, "worksheet")) continue;
        auto sheet = read_sheet(package, rel->second.target, std::string(attr(s, "name")), shared);
        if (!sheet) return fail(sheet.error());
        // The entry's markup is kept, so a reordered or renamed workbook can reuse it with its own
        // attributes.
        set_carried(sheet->extra, "xml", element_markup(*raw, s));
        doc.sheets.push_back(std::move(*sheet));
    }
    if (doc.sheets.empty()) return fail("the workbook has no worksheets");
    if (doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    // Computed after active is brought in range, so an unedited model matches it at write time.
    set_carried(doc.extra, "workbookKey", workbook_key(doc));
    if (Carried props = read_document_properties(package); !props.empty()) set_carried(doc.extra, "properties", std::move(props));
    return doc;
}

namespace {

// Writes the model back into the package it came from. Unedited sheets keep their parts, changed
// ones are patched, and new ones get fresh parts; sheets no longer present are removed. The shared
// strings, workbook and calculation chain follow.
Result<std::string> patch_xlsx(const CellDocument& input, const SourcePackage& source) {
    auto kept = Package::open_bytes(source.zip);
    if (!kept) return fail(kept.error());
    auto main = kept->main_part();
    if (!main) return fail(main.error());
    auto workbook = kept->bytes(*main);
    if (!workbook) return fail(workbook.error());
    auto rels = kept->relationships(*main);
    if (!rels) return fail(rels.error());

    CellDocument doc = input;
    // An empty model still gets one empty sheet, as read_xlsx refuses a workbook without
    // worksheets.
    if (doc.sheets.empty()) doc.sheets.push_back(Sheet{"Sheet1", {}, {}, {}});
    if (doc.active < 0 || doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    std::vector<std::string> names = sheet_names(doc);

    std::string strings_part, calc_chain;
    // Maps each worksheet part to its relationship id, for finding each sheet's kept part.
    std::map<std::string, std::string> sheet_ids;  // worksheet part -> relationship id
    for (const auto& [id, rel] : *rels) {
        if (rel.external) continue;
        if (type_is(rel, "sharedStrings")) strings_part = rel.target;
        else if (type_is(rel, "calcChain")) calc_chain = rel.target;
        else if (type_is(rel, "worksheet")) sheet_ids.emplace(rel.target, id);
    }
    std::string strings_raw;
    if (!strings_part.empty() && kept->contains(strings_part)) {
        auto bytes = kept->bytes(strings_part);
        if (!bytes) return fail(bytes.error());
        strings_raw = std::move(*bytes);
    }
    // One table for all sheets: patched and new parts both index into it, and its xml is taken
    // only after every sheet is written.
    auto strings = StringTable::kept(std::move(strings_raw));
    if (!strings) return fail(strings.error());

    PackageEdit edit;
    // Runs before any sheet is written and takes the model by reference, so whatever it changes
    // there is what the cells are written with.
    if (auto formats = apply_number_formats(*kept, *main, *rels, doc, edit); !formats) return fail(formats.error());

    std::string folder = main->substr(0, main->rfind('/') + 1);
    int next_part = 1, next_id = 1;
    // New part names skip every name already in the package: with sheet1.xml and sheet2.xml
    // present, the first new part is sheet3.xml. New ids skip used ids the same way.
    auto new_part = [&] {
        std::string name;
        do name = "worksheets/sheet" + std::to_string(next_part++) + ".xml";
        while (kept->contains(folder + name));
        return name;
    };
    auto new_id = [&] {
        std::string id;
        do id = "rId" + std::to_string(next_id++);
        while (rels->contains(id));
        return id;
    };

    std::set<std::string> used;
    std::vector<SheetEntry> entries;
    bool sheets_added_or_removed = false, formulas_moved = false;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        const Sheet& sheet = doc.sheets[i];
        std::string part = carried_text(sheet.extra, "part");
        auto id = sheet_ids.find(part);
        // A sheet copied in the editor carries the same part as its original: only the first keeps it.
        if (id != sheet_ids.end() && kept->contains(part) && used.insert(part).second) {
            entries.push_back({carried_text(sheet.extra, "xml"), id->second});
            // A sheet whose fingerprint still matches keeps its part untouched.
            if (carried_text(sheet.extra, "xmlKey") == sheet_key(sheet)) continue;
            auto raw = kept->bytes(part);
            if (!raw) return fail(raw.error());
            auto patched = patched_worksheet(*raw, sheet, *strings);
            if (!patched) return fail(patched.error());
            edit.parts[part] = {std::move(patched->xml)};
            formulas_moved = formulas_moved || patched->formulas_moved;
            continue;
        }
        std::string name = new_part(), rel_id = new_id();
        // A new sheet in a kept package is written as KeptPackage, so cells copied from another
        // sheet reuse their markup, whose indexes point into this package's parts.
        edit.parts[folder + name] = {worksheet_xml(sheet, false, *strings, Into::KeptPackage)};
        edit.relationships[*main].push_back({rel_id, kRelWorksheet, name});
        edit.overrides[folder + name] = kWorksheetType;
        entries.push_back({"", rel_id});
        sheets_added_or_removed = true;
    }
    // Worksheet parts that no model sheet uses any more are removed.
    for (const auto& [part, id] : sheet_ids) {
        if (used.contains(part)) continue;
        edit.removed.insert(part);
        sheets_added_or_removed = true;
    }
    // A package without shared strings never grows a table, since its new texts are written
    // inline.
    if (strings->changed()) edit.parts[strings_part] = {strings->xml()};
    if (sheets_added_or_removed || workbook_key(doc) != carried_text(doc.extra, "workbookKey")) {
        // Entries kept by sheets that moved, were renamed or were added: the workbook is rewritten.
        auto patched = patched_workbook(*workbook, doc, names, entries);
        if (!patched) return fail(patched.error());
        patched = with_filter_names(*patched, doc, names);
        if (!patched) return fail(patched.error());
        // The workbook is replaced only when the patched bytes differ.
        if (*patched != *workbook) edit.parts[*main] = {std::move(*patched)};
    }
    // The calculation chain lists formula cells by sheet; once sheets were added or removed or cells
    // gained or lost formulas it may name cells that hold none, which other programs treat as
    // damage. It is optional and they rebuild it.
    if ((sheets_added_or_removed || formulas_moved) && !calc_chain.empty()) edit.removed.insert(calc_chain);
    return patch_package(*kept, edit);
}

}  // namespace

// With a source package of the same kind, the model is patched into it. Otherwise a new package is
// built: workbook, worksheet parts numbered from 1, fresh styles and shared strings, document
// properties and content types.
Result<std::string> write_xlsx(const CellDocument& input, const SourcePackage* same_kind) {
    if (same_kind) return patch_xlsx(input, *same_kind);
    CellDocument doc = input;
    if (doc.sheets.empty()) doc.sheets.push_back(Sheet{"Sheet1", {}, {}, {}});
    if (doc.active < 0 || doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    std::vector<std::string> names = sheet_names(doc);
    // Styles are built from the whole model before any cell is written.
    std::string styles = xlsx_styles::fresh_styles(doc);

    ContentTypes types;
    types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    types.add_default("xml", "application/xml");
    types.add_override("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    RelationshipsWriter workbook_rels;
    std::string workbook = kXmlHeader;
    workbook += std::string("<workbook xmlns=\"") + kSpreadsheetNs + "\" xmlns:r=\"" + kRelNs + "\">";
    if (uses_1904_dates(doc)) workbook += "<workbookPr date1904=\"1\"/>";
    workbook += "<bookViews><workbookView activeTab=\"" + std::to_string(doc.active) + "\"/></bookViews><sheets>";

    // The fresh table is shared by all sheets and serialized after them, so its counts cover every
    // cell.
    StringTable strings = StringTable::fresh();
    std::vector<std::pair<std::string, std::string>> sheet_parts;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        std::string part = "worksheets/sheet" + std::to_string(i + 1) + ".xml";
        std::string id = workbook_rels.add(kRelWorksheet, part);
        // sheetIds and part numbers follow model positions from 1.
        workbook += "<sheet name=\"" + escape(names[i]) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        types.add_override("xl/" + part, kWorksheetType);
        sheet_parts.emplace_back("xl/" + part,
                                 worksheet_xml(doc.sheets[i], static_cast<int>(i) == doc.active, strings, Into::FreshPackage));
    }
    workbook += "</sheets>";
    // Each filter name is local to its sheet's position. Sheets without a filter range produce an
    // empty text and get no name.
    std::string filter_names;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i)
        if (std::string text = filter_name_text(names[i], filter_ref(doc.sheets[i])); !text.empty())
            filter_names += filter_name_markup("", i, text);
    if (!filter_names.empty()) workbook += "<definedNames>" + filter_names + "</definedNames>";
    workbook += "</workbook>";
    workbook_rels.add(kRelStyles, "styles.xml");
    types.add_override("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    workbook_rels.add(kRelSharedStrings, "sharedStrings.xml");
    types.add_override("xl/sharedStrings.xml", kSharedStringsType);

    RelationshipsWriter package_rels;
    package_rels.add(kRelOfficeDocument, "xl/workbook.xml");
    auto properties = document_properties(types, package_rels, doc.extra, {"Worksheets", names});
    ZipWriter zip;
    zip.add("[Content_Types].xml", types.xml());
    zip.add("_rels/.rels", package_rels.xml());
    for (auto& [name, bytes] : properties) zip.add(name, std::move(bytes));
    zip.add("xl/workbook.xml", std::move(workbook));
    zip.add("xl/_rels/workbook.xml.rels", workbook_rels.xml());
    for (auto& [part, xml] : sheet_parts) zip.add(part, std::move(xml));
    zip.add("xl/sharedStrings.xml", strings.xml());
    zip.add("xl/styles.xml", std::move(styles));
    return zip.finish();
}

}  // namespace x2t
