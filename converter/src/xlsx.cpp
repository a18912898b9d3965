#include "xlsx.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace x2t {
namespace {

using namespace ooxml;

// Column widths are stored in character units of the default font's digit (7 pixels wide at
// 96 dpi), which makes 5.25 points per unit.
constexpr double kPointsPerWidthUnit = 5.25;
// A width range wider than this is a producer's "all remaining columns" default, not a column.
constexpr int kMaxWidthRange = 1024;

std::string text_of_string_item(const pugi::xml_node& si) {
    if (pugi::xml_node t = child(si, "t")) return t.child_value();
    std::string out;
    for (pugi::xml_node r : si.children())
        if (is(r, "r")) out += child(r, "t").child_value();
    return out;
}

bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$'; }

// Shifts one token when it is a cell reference like A1, $A1, A$1 or $A$1.
std::string shift_token(std::string_view token, int rows, int cols) {
    std::size_t i = 0;
    bool col_abs = false, row_abs = false;
    if (i < token.size() && token[i] == '$') col_abs = true, ++i;
    std::size_t col_start = i;
    while (i < token.size() && std::isalpha(static_cast<unsigned char>(token[i]))) ++i;
    std::size_t col_len = i - col_start;
    if (i < token.size() && token[i] == '$') row_abs = true, ++i;
    std::size_t row_start = i;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) ++i;
    if (col_len == 0 || col_len > 3 || row_start == i || i != token.size()) return std::string(token);
    int row = 0, col = 0;
    if (!parse_cell_ref(std::string(token.substr(col_start, col_len)) + std::string(token.substr(row_start)), row, col))
        return std::string(token);
    if (!col_abs) col = std::clamp(col + cols, 0, kMaxColumns - 1);
    if (!row_abs) row = std::clamp(row + rows, 0, kMaxRows - 1);
    return (col_abs ? "$" : "") + column_name(col) + (row_abs ? "$" : "") + std::to_string(row + 1);
}

SheetCell read_cell(const pugi::xml_node& c, int row, int col, const std::vector<std::string>& shared) {
    SheetCell cell;
    cell.row = row;
    cell.col = col;
    std::string_view type = attr(c, "t");
    pugi::xml_node v = child(c, "v");
    std::string value = v.child_value();
    if (type == "s") {
        long long index = -1;
        if (v && parse_int(value, index) && index >= 0 && static_cast<std::size_t>(index) < shared.size())
            cell.value = shared[static_cast<std::size_t>(index)];
        cell.type = CellType::Text;
    } else if (type == "inlineStr") {
        cell.value = text_of_string_item(child(c, "is"));
        cell.type = CellType::Text;
    } else if (type == "str" || type == "d") {
        if (v) cell.value = value;
        cell.type = CellType::Text;
    } else if (type == "b") {
        if (v) cell.value = (value == "1" || iequals(value, "true")) ? "TRUE" : "FALSE";
        cell.type = CellType::Boolean;
    } else if (type == "e") {
        if (v) cell.value = value;
        cell.type = CellType::Error;
    } else {
        if (v) cell.value = value;
        cell.type = CellType::Number;
    }
    return cell;
}

struct SharedFormula {
    std::string text;
    int row = 0;
    int col = 0;
};

Result<Sheet> read_sheet(const Package& package, const std::string& part, std::string name,
                         const std::vector<std::string>& shared) {
    auto xml = package.xml(part);
    if (!xml) return fail(xml.error());
    pugi::xml_node root = (*xml)->document_element();
    Sheet sheet;
    sheet.name = std::move(name);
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
            int cell_row = row, col = next_col;
            std::string_view ref = attr(c, "r");
            if (!ref.empty() && !parse_cell_ref(ref, cell_row, col)) continue;
            next_col = col + 1;
            SheetCell cell = read_cell(c, cell_row, col, shared);
            if (pugi::xml_node f = child(c, "f")) {
                cell.formula = f.child_value();
                if (attr(f, "t") == "shared") {
                    std::string index(attr(f, "si"));
                    if (!cell.formula.empty()) formulas[index] = {cell.formula, cell_row, col};
                    else if (auto it = formulas.find(index); it != formulas.end())
                        cell.formula = shift_formula(it->second.text, cell_row - it->second.row, col - it->second.col);
                }
            }
            if (cell.value || !cell.formula.empty()) sheet.cells.push_back(std::move(cell));
        }
    }
    std::stable_sort(sheet.cells.begin(), sheet.cells.end(), [](const SheetCell& a, const SheetCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    return sheet;
}

// Sheet names may not be empty, longer than 31 characters, repeated, or hold []:*?/\.
std::vector<std::string> sheet_names(const CellDocument& doc) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        std::string name;
        for (char c : doc.sheets[i].name) name += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
        if (name.size() > 31) {
            name.resize(31);
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
            if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
        }
        if (name.empty()) name = "Sheet" + std::to_string(i + 1);
        std::string base = name;
        for (int n = 2; seen.contains(ascii_lower(name)); ++n) name = base.substr(0, 27) + " (" + std::to_string(n) + ")";
        seen.insert(ascii_lower(name));
        names.push_back(name);
    }
    return names;
}

std::string text_element(const std::string& text) {
    bool preserve = !text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                                      std::isspace(static_cast<unsigned char>(text.back())));
    return std::string(preserve ? "<t xml:space=\"preserve\">" : "<t>") + escape(text) + "</t>";
}

std::string sheet_xml(const Sheet& sheet, bool selected, std::map<std::string, std::size_t>& shared,
                      std::vector<std::string>& shared_list) {
    std::string out = kXmlHeader;
    out += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    out += std::string("<sheetViews><sheetView workbookViewId=\"0\"") + (selected ? " tabSelected=\"1\"" : "") +
           "/></sheetViews>";
    out += "<sheetFormatPr defaultColWidth=\"" + format_number(kDefaultColumnWidth / kPointsPerWidthUnit) +
           "\" defaultRowHeight=\"15\"/>";
    if (!sheet.col_widths.empty()) {
        out += "<cols>";
        for (const auto& [index, width] : sheet.col_widths)
            out += "<col min=\"" + std::to_string(index + 1) + "\" max=\"" + std::to_string(index + 1) + "\" width=\"" +
                   format_number(width / kPointsPerWidthUnit) + "\" customWidth=\"1\"/>";
        out += "</cols>";
    }
    out += "<sheetData>";
    int open_row = -1, last_col = -1;
    for (const SheetCell& cell : sheet.cells) {
        // Two cells at one place would make the sheet invalid; the first one wins.
        if (cell.row == open_row && cell.col <= last_col) continue;
        last_col = cell.col;
        if (cell.row != open_row) {
            if (open_row >= 0) out += "</row>";
            open_row = cell.row;
            out += "<row r=\"" + std::to_string(cell.row + 1) + "\">";
        }
        std::string ref = cell_ref(cell.row, cell.col);
        std::string formula = cell.formula.empty() ? "" : "<f>" + escape(cell.formula) + "</f>";
        const std::string* value = cell.value ? &*cell.value : nullptr;
        double number = 0;
        switch (cell.type) {
            case CellType::Number:
                if (!value || parse_number(*value, number)) {
                    out += "<c r=\"" + ref + "\">" + formula + (value ? "<v>" + escape(*value) + "</v>" : "") + "</c>";
                    break;
                }
                [[fallthrough]];  // a "number" that is not one is kept as its text
            case CellType::Text:
                if (!formula.empty()) {
                    out += "<c r=\"" + ref + "\" t=\"str\">" + formula + (value ? "<v>" + escape(*value) + "</v>" : "") + "</c>";
                } else if (value) {
                    auto [it, added] = shared.emplace(*value, shared_list.size());
                    if (added) shared_list.push_back(*value);
                    out += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(it->second) + "</v></c>";
                }
                break;
            case CellType::Boolean: {
                std::string b = value && (iequals(*value, "TRUE") || *value == "1") ? "1" : "0";
                out += "<c r=\"" + ref + "\" t=\"b\">" + formula + (value ? "<v>" + b + "</v>" : "") + "</c>";
                break;
            }
            case CellType::Error:
                out += "<c r=\"" + ref + "\" t=\"e\">" + formula + (value ? "<v>" + escape(*value) + "</v>" : "") + "</c>";
                break;
        }
    }
    if (open_row >= 0) out += "</row>";
    out += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/></worksheet>";
    return out;
}

}  // namespace

std::string shift_formula(std::string_view f, int rows, int cols) {
    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {  // string literal: copied as it is
            std::size_t end = i + 1;
            while (end < f.size()) {
                if (f[end] == '"' && end + 1 < f.size() && f[end + 1] == '"') end += 2;
                else if (f[end] == '"') break;
                else ++end;
            }
            end = std::min(end + 1, f.size());
            out += f.substr(i, end - i);
            i = end;
        } else if (c == '\'') {  // quoted sheet name
            std::size_t end = f.find('\'', i + 1);
            end = end == std::string_view::npos ? f.size() : end + 1;
            out += f.substr(i, end - i);
            i = end;
        } else if (is_ident_char(c)) {
            std::size_t end = i;
            while (end < f.size() && is_ident_char(f[end])) ++end;
            std::string_view token = f.substr(i, end - i);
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

Result<CellDocument> read_xlsx(const Package& package, const std::string& main_part) {
    auto xml = package.xml(main_part);
    if (!xml) return fail(xml.error());
    auto rels = package.relationships(main_part);
    if (!rels) return fail(rels.error());
    pugi::xml_node root = (*xml)->document_element();

    std::vector<std::string> shared;
    for (const auto& [id, rel] : *rels) {
        if (rel.external || !type_is(rel, "sharedStrings")) continue;
        auto strings = package.xml(rel.target);
        if (!strings) return fail(strings.error());
        for (pugi::xml_node si : (*strings)->document_element().children())
            if (is(si, "si")) shared.push_back(text_of_string_item(si));
    }

    CellDocument doc;
    long long active = 0;
    if (parse_int(attr(path(root, {"bookViews", "workbookView"}), "activeTab"), active) && active >= 0)
        doc.active = static_cast<int>(std::min<long long>(active, 1 << 20));
    for (pugi::xml_node s : child(root, "sheets").children()) {
        if (!is(s, "sheet")) continue;
        auto rel = rels->find(std::string(rel_attr(s, "id")));
        if (rel == rels->end() || rel->second.external || !type_is(rel->second, "worksheet")) continue;
        auto sheet = read_sheet(package, rel->second.target, std::string(attr(s, "name")), shared);
        if (!sheet) return fail(sheet.error());
        doc.sheets.push_back(std::move(*sheet));
    }
    if (doc.sheets.empty()) return fail("the workbook has no worksheets");
    if (doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    return doc;
}

Result<std::string> write_xlsx(const CellDocument& input) {
    CellDocument doc = input;
    if (doc.sheets.empty()) doc.sheets.push_back(Sheet{"Sheet1", {}, {}});
    if (doc.active < 0 || doc.active >= static_cast<int>(doc.sheets.size())) doc.active = 0;
    std::vector<std::string> names = sheet_names(doc);

    ContentTypes types;
    types.add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
    types.add_default("xml", "application/xml");
    types.add_override("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    RelationshipsWriter workbook_rels;
    std::string workbook = kXmlHeader;
    workbook += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<bookViews><workbookView activeTab=\"" + std::to_string(doc.active) + "\"/></bookViews><sheets>";

    std::map<std::string, std::size_t> shared;
    std::vector<std::string> shared_list;
    ZipWriter zip;
    std::vector<std::pair<std::string, std::string>> sheet_parts;
    for (std::size_t i = 0; i < doc.sheets.size(); ++i) {
        std::string part = "worksheets/sheet" + std::to_string(i + 1) + ".xml";
        std::string id = workbook_rels.add(
            "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet", part);
        workbook += "<sheet name=\"" + escape(names[i]) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        types.add_override("xl/" + part, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        sheet_parts.emplace_back("xl/" + part,
                                 sheet_xml(doc.sheets[i], static_cast<int>(i) == doc.active, shared, shared_list));
    }
    workbook += "</sheets></workbook>";
    workbook_rels.add(kRelStyles, "styles.xml");
    types.add_override("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    std::string strings = kXmlHeader;
    strings += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
               std::to_string(shared_list.size()) + "\" uniqueCount=\"" + std::to_string(shared_list.size()) + "\">";
    for (const std::string& s : shared_list) strings += "<si>" + text_element(s) + "</si>";
    strings += "</sst>";
    workbook_rels.add("http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings",
                      "sharedStrings.xml");
    types.add_override("xl/sharedStrings.xml",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");

    std::string styles = kXmlHeader;
    styles += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
              "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Carlito\"/><family val=\"2\"/></font></fonts>"
              "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
              "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/><top/><bottom/>"
              "<diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
              "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
              "borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
              "builtinId=\"0\"/></cellStyles></styleSheet>";

    RelationshipsWriter package_rels;
    package_rels.add(kRelOfficeDocument, "xl/workbook.xml");
    zip.add("[Content_Types].xml", types.xml());
    zip.add("_rels/.rels", package_rels.xml());
    zip.add("xl/workbook.xml", std::move(workbook));
    zip.add("xl/_rels/workbook.xml.rels", workbook_rels.xml());
    for (auto& [part, xml] : sheet_parts) zip.add(part, std::move(xml));
    zip.add("xl/sharedStrings.xml", std::move(strings));
    zip.add("xl/styles.xml", std::move(styles));
    return zip.finish();
}

}  // namespace x2t
