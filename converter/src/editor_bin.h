#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common.h"

// The document model carried in Editor.bin; converter/README.md is its authoritative description.
namespace x2t {

struct TextRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::string font;   // empty: inherited
    double size = 0;    // points; 0: inherited
    std::string color;  // "RRGGBB"; empty: inherited

    bool same_format(const TextRun& other) const {
        return bold == other.bold && italic == other.italic && underline == other.underline &&
               strike == other.strike && font == other.font && size == other.size && color == other.color;
    }
};

struct PictureRun {
    std::string picture;  // file name inside media/
    double width = 0;
    double height = 0;
};

using Run = std::variant<TextRun, PictureRun>;

enum class Align { Left, Center, Right, Justify };

struct Paragraph {
    std::string style = "Normal";
    Align align = Align::Left;
    std::vector<Run> runs;

    std::string plain_text() const;
    // Appends a text run, joining it to the previous run when the formatting is the same.
    void append_text(TextRun run);
};

struct TableCell {
    std::vector<Paragraph> blocks;
};

struct Table {
    std::vector<double> col_widths;
    std::vector<std::vector<TableCell>> rows;
};

using Block = std::variant<Paragraph, Table>;

struct PageSetup {
    double width = 595.3;
    double height = 841.9;
    double margin_top = 72, margin_right = 72, margin_bottom = 72, margin_left = 72;
};

struct WordDocument {
    PageSetup page;
    std::vector<Block> body;
};

enum class CellType { Text, Number, Boolean, Error };

struct SheetCell {
    int row = 0;  // zero-based
    int col = 0;  // zero-based, 0 = A
    std::optional<std::string> value;
    std::string formula;  // without the leading "="
    CellType type = CellType::Text;
};

struct Sheet {
    std::string name;
    std::map<int, double> col_widths;
    std::vector<SheetCell> cells;  // row-major
};

inline constexpr double kDefaultColumnWidth = 64;

struct CellDocument {
    int active = 0;
    std::vector<Sheet> sheets;
};

struct TextShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::vector<Paragraph> paragraphs;
};

struct PictureShape {
    double x = 0, y = 0, width = 0, height = 0;
    std::string picture;
    bool lock_aspect = true;
};

using Shape = std::variant<TextShape, PictureShape>;

struct Slide {
    std::vector<Shape> shapes;
};

struct SlideDocument {
    double width = 720;
    double height = 405;
    std::vector<Slide> slides;
};

using Document = std::variant<WordDocument, CellDocument, SlideDocument>;

enum class DocumentKind { Word, Cell, Slide };
DocumentKind kind_of(const Document& doc);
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

// Every picture file name the model refers to, in first-use order.
std::vector<std::string> referenced_pictures(const Document& doc);

}  // namespace x2t
