#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.h"

// The document model carried in Editor.bin; converter/README.md is its authoritative description.
namespace x2t {

// The JSON members of a node that the model does not know, in their order: what another writer or
// the converter itself put there ("xml", "xmlKey", carried properties, "source"). Readers keep them
// and writers put them back, so that Editor.bin -> Editor.bin loses nothing. Null or an object.
using Carried = nlohmann::ordered_json;

// A carried text member, or "" when absent or not a text.
std::string carried_text(const Carried& extra, const char* name);
// Appends `value` as JSON, byte for byte what the library's compact dump gives (broken UTF-8
// replaced), but without its per-character work.
void write_json(std::string& out, const Carried& value);
void set_carried(Carried& extra, const char* name, Carried value);

// Fingerprint of a node's modelled content (its "xmlKey"): fields are fed in a fixed order, each
// tagged with its length, so that different contents give different keys.
class Fingerprint {
public:
    Fingerprint& add(std::string_view text);
    Fingerprint& add(double number);
    Fingerprint& add(bool flag) { return add(std::string_view(flag ? "1" : "0")); }
    Fingerprint& add(const char* text) { return add(std::string_view(text)); }
    Fingerprint& add(const std::string& text) { return add(std::string_view(text)); }
    std::string hex() const;

private:
    void feed(std::string_view bytes);
    std::uint64_t m_a = 1469598103934665603ull;
    std::uint64_t m_b = 1099511628211ull * 31;
};

// A node's original XML is written back as read when the node still has the content it was read
// with: it carries "xml" and its "xmlKey" equals `key` (the fingerprint of its current content).
bool keeps_original_xml(const Carried& extra, const std::string& key);
// Stores the original XML of a node with the fingerprint of what was read from it.
void carry_original_xml(Carried& extra, std::string xml, const std::string& key);

struct TextRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::string font;   // empty: inherited
    double size = 0;    // points; 0: inherited
    std::string color;  // "RRGGBB"; empty: inherited
    Carried extra;

    bool same_format(const TextRun& other) const {
        return bold == other.bold && italic == other.italic && underline == other.underline &&
               strike == other.strike && font == other.font && size == other.size && color == other.color &&
               extra == other.extra;
    }
};

struct PictureRun {
    std::string picture;  // file name inside media/
    double width = 0;
    double height = 0;
    Carried extra;
};

// Content the model cannot show, kept as its original XML and written back verbatim; `text` is
// what plain-text targets and stand-ins show. Used as a word inline, a word block and a shape.
struct Opaque {
    std::string xml;
    std::string text;    // visible text, paragraphs joined by "\n"
    double width = 0;    // points; 0: unknown
    double height = 0;
    Carried extra;
};

struct OpaqueRun : Opaque {};

using Run = std::variant<TextRun, PictureRun, OpaqueRun>;

enum class Align { Left, Center, Right, Justify };

struct Paragraph {
    std::string style = "Normal";
    Align align = Align::Left;
    std::vector<Run> runs;
    Carried extra;

    // Text of the text runs and of opaque inlines.
    std::string plain_text() const;
    // Appends a text run, joining it to the previous run when the formatting is the same.
    void append_text(TextRun run);
};

struct OpaqueBlock : Opaque {};

using CellBlock = std::variant<Paragraph, OpaqueBlock>;
std::string plain_text(const CellBlock& block);

struct TableCell {
    std::vector<CellBlock> blocks;
    Carried extra;
};

struct Table {
    std::vector<double> col_widths;
    std::vector<std::vector<TableCell>> rows;
    // Carried members of each row ("rowData" in JSON: rows are plain lists of cells); may be shorter
    // than `rows`.
    std::vector<Carried> row_extra;
    Carried extra;
};

using Block = std::variant<Paragraph, Table, OpaqueBlock>;

struct PageSetup {
    double width = 595.3;
    double height = 841.9;
    double margin_top = 72, margin_right = 72, margin_bottom = 72, margin_left = 72;
};

struct WordDocument {
    PageSetup page;
    std::vector<Block> body;
    Carried extra;  // "source" and other document-level members
};

// Fingerprints of word nodes, for "xmlKey".
std::string fingerprint(const Paragraph& p);
std::string fingerprint(const TableCell& cell);
std::string fingerprint_row(const std::vector<TableCell>& row);
std::string fingerprint(const Table& table);
std::string fingerprint(const Opaque& node);

// Blocks that live inside another node's members (a note's paragraphs), to and from their
// Editor.bin form. Reading throws on malformed members as reading the whole model does.
std::vector<CellBlock> blocks_from_json(const Carried& list);
Carried blocks_to_json(const std::vector<CellBlock>& blocks);

enum class CellType { Text, Number, Boolean, Error };

struct SheetCell {
    int row = 0;  // zero-based
    int col = 0;  // zero-based, 0 = A
    std::optional<std::string> value;
    std::string formula;  // without the leading "="
    CellType type = CellType::Text;
    Carried extra;
};

struct Sheet {
    std::string name;
    std::map<int, double> col_widths;
    std::vector<SheetCell> cells;  // row-major
    Carried extra;
};

inline constexpr double kDefaultColumnWidth = 64;

struct CellDocument {
    int active = 0;
    std::vector<Sheet> sheets;
    Carried extra;
};

struct TextShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<Paragraph> paragraphs;
    Carried extra;
};

struct PictureShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::string picture;
    bool lock_aspect = true;
    Carried extra;
};

// A slide shape the model cannot show: its box and its original XML.
struct OpaqueShape : Opaque {
    double x = 0, y = 0;
};

// A slide table: column widths and rows of cells holding paragraphs. A cell's "fill", "borders",
// "span", "rowSpan" and "merged" are carried members (see converter/README.md, slide tables).
struct SlideTableCell {
    std::vector<Paragraph> paragraphs;
    Carried extra;
};

struct SlideTableRow {
    double height = 0;
    std::vector<SlideTableCell> cells;
    Carried extra;
};

struct TableShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<double> columns;
    std::vector<SlideTableRow> rows;
    Carried extra;
};

// Shapes grouped into one: the group's frame and its children, whose frames are slide
// coordinates too.
struct GroupShape;

using Shape = std::variant<TextShape, PictureShape, OpaqueShape, TableShape, GroupShape>;

struct GroupShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<Shape> children;
    Carried extra;
};

struct Slide {
    std::vector<Shape> shapes;
    Carried extra;
};

// Calls `fn` with every picture among `shapes`, those inside groups included.
template <class Fn>
void for_each_picture(const std::vector<Shape>& shapes, Fn&& fn) {
    for (const Shape& shape : shapes) {
        if (const auto* pic = std::get_if<PictureShape>(&shape)) fn(*pic);
        else if (const auto* group = std::get_if<GroupShape>(&shape)) for_each_picture(group->children, fn);
    }
}

struct SlideDocument {
    double width = 720;
    double height = 405;
    std::vector<Slide> slides;
    Carried extra;
};

using Document = std::variant<WordDocument, CellDocument, SlideDocument>;

enum class DocumentKind { Word, Cell, Slide };
DocumentKind kind_of(const Document& doc);
const Carried& document_extra(const Document& doc);
Carried& document_extra(Document& doc);
const char* kind_name(DocumentKind kind);

// Cell references: "A1" <-> zero-based row and column.
std::string cell_ref(int row, int col);
bool parse_cell_ref(std::string_view ref, int& row, int& col);
std::string column_name(int col);

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

// Editor.bin bytes: signature, ";v1;", UTF-8 JSON.
bool has_editor_bin_signature(std::string_view bytes);
Result<Document> parse_editor_bin(std::string_view bytes);
std::string write_editor_bin(const Document& doc);
// The same for a document that is not needed afterwards: its carried members are moved, not copied.
std::string write_editor_bin(Document&& doc);

// Every picture file name the model refers to, in first-use order.
std::vector<std::string> referenced_pictures(const Document& doc);

}  // namespace x2t
