/*
 * Converts plain text and CSV bytes to and from the document model, passing through UTF-8 in both
 * directions. Reading decodes the bytes to UTF-8 with decode_text, using the given encoding or one
 * sniffed from a byte order mark and UTF-8 validity. It then splits the text into one paragraph
 * per line, or parses it into the cells of a single sheet. Writing flattens a word, cell or slide
 * document to UTF-8 text, records one warning per kind of dropped content through add_loss, then
 * converts with encode_text and reports how many characters windows-1252 could not hold. A null
 * loss list pointer discards the warnings.
 */
#include "txt_csv.h"

#include <algorithm>
#include <array>
#include <map>

namespace x2t {
namespace {

// Stands in for each malformed UTF-8 sequence, each unpaired UTF-16 surrogate and an odd trailing
// UTF-16 byte.
constexpr char32_t kReplacement = 0xFFFD;

// windows-1252 bytes 0x80..0x9F as the WHATWG Encoding Standard maps them; the five undefined
// bytes map to the code points of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes cp as one to four UTF-8 bytes chosen by its size, without range checks, so callers must
// pass scalar values up to 0x10FFFF; U+20AC, for example, becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one UTF-8 sequence at `i`; invalid input yields U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view s, std::size_t& i, bool& valid) {
    // valid is reset on every call, so a caller looping over a string sees only the status of the
    // latest sequence.
    unsigned char c = static_cast<unsigned char>(s[i]);
    valid = true;
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte fixes the sequence length, the payload bits it contributes and the smallest
    // code point that length may carry, which is how overlong forms are caught below.
    int len = 0;
    char32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    // Catches a stray continuation byte, a lead byte of F8 or above, or a sequence cut short by
    // the end of the string.
    if (len == 0 || i + len > s.size()) {
        valid = false;
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed on failure, so the next call resynchronises at the
        // following byte.
        if ((cc & 0xC0) != 0x80) {
            valid = false;
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong encodings (C0 80 decodes to 0, below the minimum 0x80), values past
    // U+10FFFF and UTF-16 surrogate code points.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        valid = false;
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Returns true for the empty string and stops at the first bad sequence.
bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    bool valid = true;
    while (i < s.size()) {
        next_code_point(s, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t at) -> char16_t {
        unsigned char a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
        return little_endian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    };
    // An odd final byte is kept out of the loop and reported once as U+FFFD afterwards.
    std::size_t n = bytes.size() & ~std::size_t{1};
    for (std::size_t i = 0; i < n; i += 2) {
        char16_t u = unit(i);
        // A high surrogate combines only with a whole following unit that is a low surrogate; D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n + 1 && i + 2 < n) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Lone high or low surrogates become U+FFFD rather than being encoded as UTF-8.
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    if (bytes.size() % 2) append_utf8(out, kReplacement);
    return out;
}

void put_utf16(std::string& out, char16_t u, bool little_endian) {
    if (little_endian) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    } else {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
}

// CR, LF and the pair CR LF each end a line, so "a\r\nb\n" gives {"a", "b"}, "a\n\n" gives {"a",
// ""}, and empty input gives one empty line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // A final line break ends the last line; it does not start an empty one.
    if (!current.empty() || lines.empty()) lines.push_back(std::move(current));
    return lines;
}

// A stored value wins over the formula; a formula with no value is written as its source with a
// leading "=".
std::string cell_text(const SheetCell& cell) {
    if (cell.value) return *cell.value;
    if (!cell.formula.empty()) return "=" + cell.formula;
    return {};
}

// Quotes only fields holding the delimiter, a quote, CR or LF, and doubles inner quotes: a"b
// becomes "a""b", while a field with only spaces stays bare.
std::string csv_field(const std::string& text, char delimiter) {
    bool quote = text.find_first_of(std::string{delimiter, '"', '\r', '\n'}) != std::string::npos;
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string paragraph_lines(const std::vector<Paragraph>& paragraphs) {
    std::string out;
    for (const Paragraph& p : paragraphs) out += p.plain_text() + "\n";
    return out;
}

// ---- what a text target leaves out: one warning line per kind of loss ----

void add_loss(std::vector<std::string>* losses, std::string text) {
    // Each warning is kept once by exact text, so the same loss met in many paragraphs yields one
    // line.
    if (losses && std::find(losses->begin(), losses->end(), text) == losses->end()) losses->push_back(std::move(text));
}

bool has_formatting(const Paragraph& p) {
    // A paragraph counts as formatted when its style or alignment differs from Normal and left, or
    // when any text run's format differs from a default-built TextRun.
    if (p.style != "Normal" || p.align != Align::Left) return true;
    return std::ranges::any_of(p.runs, [](const Run& run) {
        const auto* text = std::get_if<TextRun>(&run);
        return text && !text->same_format(TextRun{});
    });
}

bool has_picture(const Paragraph& p) {
    return std::ranges::any_of(p.runs, [](const Run& run) { return std::holds_alternative<PictureRun>(run); });
}

// Shared text, so opaque runs, blocks and shapes all collapse into one warning.
const char* kObjectsAsText = "objects such as fields, text boxes, equations and charts are written as their text only";

void note_paragraph_losses(const Paragraph& p, std::string_view target, std::vector<std::string>* losses) {
    if (has_formatting(p)) add_loss(losses, "text formatting and paragraph styles are not kept in " + std::string(target));
    if (has_picture(p)) add_loss(losses, "pictures are left out of " + std::string(target));
    if (std::ranges::any_of(p.runs, [](const Run& run) { return std::holds_alternative<OpaqueRun>(run); }))
        add_loss(losses, kObjectsAsText);
}

// A document opened from a package may hold headers, footers, notes and comments beside its text.
void note_kept_package_losses(const Document& doc, std::vector<std::string>* losses) {
    const Carried& extra = document_extra(doc);
    // Only documents whose carried extra data is an object with a "source" key get the package
    // warning.
    if (extra.is_object() && extra.contains("source")) note_package_losses(losses);
}

// A sheet read from a workbook file ("part") may hold merged cells, comments and the like beside
// its cells; a cell with a "style" has its own format.
bool sheet_has_formatting(const Sheet& sheet) {
    if (sheet.extra.is_object() && sheet.extra.contains("part")) return true;
    return std::ranges::any_of(sheet.cells, [](const SheetCell& c) { return c.extra.is_object() && c.extra.contains("style"); });
}

void note_cell_losses(const CellDocument& doc, std::string_view target, std::vector<std::string>* losses) {
    std::string in(target);
    // This warning fires whenever there is more than one sheet, before the empty check below.
    if (doc.sheets.size() > 1) add_loss(losses, "only the active sheet is written to " + in);
    if (doc.sheets.empty()) return;
    const Sheet& sheet = doc.sheets[static_cast<std::size_t>(doc.active)];
    // Only formulas with a stored value lose anything; a formula without one is written by
    // cell_text as "=" and its source.
    if (std::ranges::any_of(sheet.cells, [](const SheetCell& c) { return !c.formula.empty() && c.value; }))
        add_loss(losses, "formulas are written as their values");
    if (!sheet.col_widths.empty() || sheet_has_formatting(sheet))
        add_loss(losses, "cell formatting, column widths and other sheet features are not kept in " + in);
}

void note_encoding_losses(std::size_t replaced, std::vector<std::string>* losses) {
    // Three replacements give the line: 3 characters that windows-1252 cannot hold are written as
    // "?".
    if (replaced > 0)
        add_loss(losses, std::to_string(replaced) + (replaced == 1 ? " character" : " characters") +
                             " that windows-1252 cannot hold " + (replaced == 1 ? "is" : "are") + " written as \"?\"");
}

}  // namespace

// Maps the caller's numeric encoding code to a TextEncoding; any other code fails with a message
// naming the accepted ones.
Result<TextEncoding> encoding_from_code(std::uint32_t code) {
    switch (code) {
        case 46: return TextEncoding::Utf8;
        case 48: return TextEncoding::Utf16LE;
        case 49: return TextEncoding::Utf16BE;
        case 44: return TextEncoding::Windows1252;
        default: return fail("text encoding code " + std::to_string(code) + " is not supported (46, 48, 49 or 44)");
    }
}

Result<char> delimiter_from_code(std::uint32_t code) {
    switch (code) {
        case 1: return '\t';
        case 2: return ';';
        case 4: return ',';
        default: return fail("CSV delimiter code " + std::to_string(code) + " is not supported (1, 2 or 4)");
    }
}

// A byte order mark decides first. Without one, valid UTF-8 (including plain ASCII and empty
// input) is taken as UTF-8 and anything else as windows-1252, so UTF-16 is only detected through
// its mark.
TextEncoding sniff_encoding(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8;
    if (bytes.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16LE;
    if (bytes.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16BE;
    return is_valid_utf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

std::string decode_text(std::string_view bytes, TextEncoding encoding) {
    std::string out;
    switch (encoding) {
        case TextEncoding::Utf8: {
            // The mark is dropped only when present, so an explicitly requested encoding also
            // works on unmarked input.
            if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
            // Valid input is copied as is; otherwise each malformed byte becomes U+FFFD while good
            // sequences are kept.
            if (is_valid_utf8(bytes)) return std::string(bytes);
            out.reserve(bytes.size());
            std::size_t i = 0;
            bool valid = true;
            while (i < bytes.size()) append_utf8(out, next_code_point(bytes, i, valid));
            return out;
        }
        case TextEncoding::Utf16LE:
            if (bytes.substr(0, 2) == "\xFF\xFE") bytes.remove_prefix(2);
            return decode_utf16(bytes, true);
        case TextEncoding::Utf16BE:
            if (bytes.substr(0, 2) == "\xFE\xFF") bytes.remove_prefix(2);
            return decode_utf16(bytes, false);
        case TextEncoding::Windows1252:
            out.reserve(bytes.size() + bytes.size() / 8);
            for (char ch : bytes) {
                unsigned char c = static_cast<unsigned char>(ch);
                // Only 0x80..0x9F need the table; every other byte equals its code point, so 0xE9
                // becomes U+00E9, which takes two UTF-8 bytes and is why the reserve adds an
                // eighth.
                append_utf8(out, c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c);
            }
            return out;
    }
    return out;
}

// Converts UTF-8 text to the target bytes, optionally prefixed with that target's byte order mark;
// a non-null replaced is incremented once per character written as "?" in windows-1252.
std::string encode_text(std::string_view utf8, TextEncoding encoding, bool byte_order_mark, std::size_t* replaced) {
    std::string out;
    std::size_t i = 0;
    bool valid = true;
    switch (encoding) {
        case TextEncoding::Utf8:
            if (byte_order_mark) out = "\xEF\xBB\xBF";
            // UTF-8 input passes through unchecked, so malformed bytes survive here but become
            // U+FFFD in the other targets.
            out += utf8;
            return out;
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            bool le = encoding == TextEncoding::Utf16LE;
            out.reserve(utf8.size() * 2 + 2);
            if (byte_order_mark) put_utf16(out, 0xFEFF, le);
            while (i < utf8.size()) {
                char32_t cp = next_code_point(utf8, i, valid);
                // Code points above U+FFFF are split into a surrogate pair: U+1F600 gives D83D
                // DE00.
                if (cp >= 0x10000) {
                    cp -= 0x10000;
                    put_utf16(out, static_cast<char16_t>(0xD800 + (cp >> 10)), le);
                    put_utf16(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)), le);
                } else {
                    put_utf16(out, static_cast<char16_t>(cp), le);
                }
            }
            return out;
        }
        case TextEncoding::Windows1252: {
            // Built once on first use, this maps each table entry back to its byte, including the
            // five undefined bytes that map to themselves.
            static const std::map<char32_t, unsigned char> kReverse = [] {
                std::map<char32_t, unsigned char> m;
                for (int k = 0; k < 32; ++k) m[kCp1252High[k]] = static_cast<unsigned char>(0x80 + k);
                return m;
            }();
            out.reserve(utf8.size());
            while (i < utf8.size()) {
                char32_t cp = next_code_point(utf8, i, valid);
                // ASCII and U+00A0..U+00FF share their byte values; C1 code points missing from
                // the table, such as U+0085, fall through to "?".
                if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                    out += static_cast<char>(cp);
                } else if (auto it = kReverse.find(cp); it != kReverse.end()) {
                    out += static_cast<char>(it->second);
                } else {
                    out += '?';
                    if (replaced) ++*replaced;
                }
            }
            return out;
        }
    }
    return out;
}

// Accepts an optional minus, an integer part without leading zeros (a lone 0 is allowed), an
// optional fraction with at least one digit and an optional exponent, with at most 15 integer
// digits. "0.5" and "-12e3" pass, while "007", "1.", ".5", "+1" and sixteen-digit integers do not.
bool is_plain_number(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') ++i;
    std::size_t int_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::size_t int_len = i - int_start;
    if (int_len == 0 || (int_len > 1 && t[int_start] == '0')) return false;
    if (i < t.size() && t[i] == '.') {
        std::size_t frac = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == frac) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == exp) return false;
    }
    return i == t.size() && int_len <= 15;
}

WordDocument read_txt(std::string_view bytes, std::optional<TextEncoding> encoding) {
    // An explicit encoding wins over sniffing; each line, even an empty one, becomes a paragraph
    // with one unformatted text run.
    std::string text = decode_text(bytes, encoding.value_or(sniff_encoding(bytes)));
    WordDocument doc;
    for (std::string& line : split_lines(text)) {
        Paragraph p;
        p.append_text(TextRun{.text = std::move(line)});
        doc.body.emplace_back(std::move(p));
    }
    return doc;
}

CellDocument read_csv(std::string_view bytes, std::optional<TextEncoding> encoding, char delimiter) {
    std::string text = decode_text(bytes, encoding.value_or(sniff_encoding(bytes)));
    Sheet sheet;
    sheet.name = "Sheet1";
    // row and col locate the field being read. quoted_field marks a field that opened with a
    // quote, in_quotes means its closing quote is still to come, and any_in_row means the current
    // line has started a field.
    int row = 0, col = 0;
    std::string field;
    bool quoted_field = false, in_quotes = false, any_in_row = false;
    auto end_field = [&] {
        // Empty fields make no cell but still move to the next column, and cells past kMaxColumns
        // or kMaxRows are dropped without a warning.
        if (!field.empty() && col < kMaxColumns && row < kMaxRows) {
            SheetCell cell;
            cell.row = row;
            cell.col = col;
            // A quoted field is always text, so a quoted 42 stays text while a bare 42 becomes a
            // number.
            cell.type = !quoted_field && is_plain_number(field) ? CellType::Number : CellType::Text;
            cell.value = std::move(field);
            sheet.cells.push_back(std::move(cell));
        }
        field.clear();
        quoted_field = false;
        ++col;
        any_in_row = true;
    };
    auto end_row = [&] {
        end_field();
        ++row;
        col = 0;
        any_in_row = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_quotes) {
            if (c == '"') {
                // Inside quotes, a doubled quote stands for one quote, and delimiters and line
                // breaks become part of the field.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at the very start of a field. Later quotes, and characters
        // after the closing quote, are taken literally, so "ab"c reads as abc and stays text.
        if (c == '"' && field.empty() && !quoted_field) {
            in_quotes = quoted_field = true;
            any_in_row = true;
        } else if (c == delimiter) {
            end_field();
        } else if (c == '\r' || c == '\n') {
            // Blank lines still advance the row, so "a\n\nb" puts b in row 2.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_row();
        } else {
            field += c;
            any_in_row = true;
        }
    }
    // Ends the last field when the text lacks a final line break; after a trailing break, end_row
    // has already run and no extra row is added.
    if (any_in_row || !field.empty()) end_field();
    CellDocument doc;
    doc.sheets.push_back(std::move(sheet));
    return doc;
}

void note_package_losses(std::vector<std::string>* losses) {
    add_loss(losses, "headers, footers, notes, comments and the other parts of the original file are left out of plain text");
}

std::string write_txt(const Document& doc, TextEncoding encoding, std::vector<std::string>* losses) {
    std::string text;
    if (const auto* word = std::get_if<WordDocument>(&doc)) {
        for (const Block& block : word->body) {
            if (const auto* p = std::get_if<Paragraph>(&block)) {
                note_paragraph_losses(*p, "plain text", losses);
                text += p->plain_text() + "\n";
                continue;
            }
            if (const auto* opaque = std::get_if<OpaqueBlock>(&block)) {
                add_loss(losses, kObjectsAsText);
                text += opaque->text + "\n";
                continue;
            }
            // Any block that is neither a paragraph nor an opaque block is taken as a table. Each
            // row becomes one line with tab-separated cells, and a cell's blocks are joined by
            // single spaces.
            add_loss(losses, "tables are written as lines of tab-separated cells");
            for (const auto& row : std::get<Table>(block).rows) {
                std::string line;
                for (std::size_t c = 0; c < row.size(); ++c) {
                    if (c) line += '\t';
                    std::string cell;
                    for (const CellBlock& b : row[c].blocks) {
                        if (const auto* p = std::get_if<Paragraph>(&b)) note_paragraph_losses(*p, "plain text", losses);
                        else add_loss(losses, kObjectsAsText);
                        cell += (cell.empty() ? "" : " ") + plain_text(b);
                    }
                    line += cell;
                }
                text += line + "\n";
            }
        }
        // A document of one empty paragraph is an empty file.
        if (text == "\n") text.clear();
    } else if (const auto* cells = std::get_if<CellDocument>(&doc)) {
        note_cell_losses(*cells, "plain text", losses);
        if (!cells->sheets.empty()) {
            const Sheet& sheet = cells->sheets[static_cast<std::size_t>(cells->active)];
            // Cells are expected in row, then column order, because newlines and tabs pad from the
            // last position: cells (0,0) "a", (0,2) "b" and (2,0) "c" give "a\t\tb\n\nc\n".
            int row = 0, col = 0;
            bool started = false;
            for (const SheetCell& cell : sheet.cells) {
                for (; row < cell.row; ++row, col = 0) text += '\n';
                for (; col < cell.col; ++col) text += '\t';
                text += cell_text(cell);
                started = true;
            }
            // A sheet without cells writes nothing rather than a lone line break.
            if (started) text += '\n';
        }
    } else {
        for (const Slide& slide : std::get<SlideDocument>(doc).slides)
            for (const Shape& shape : slide.shapes) {
                if (const auto* t = std::get_if<TextShape>(&shape)) {
                    for (const Paragraph& p : t->paragraphs) note_paragraph_losses(p, "plain text", losses);
                    text += paragraph_lines(t->paragraphs);
                } else if (const auto* opaque = std::get_if<OpaqueShape>(&shape); opaque && !opaque->text.empty()) {
                    add_loss(losses, kObjectsAsText);
                    text += opaque->text + "\n";
                } else {
                    add_loss(losses, "slide pictures and shape positions are left out of plain text");
                }
            }
    }
    // Cell documents skip the package warning; word and slide documents get it when they carry a
    // source.
    if (!std::holds_alternative<CellDocument>(doc)) note_kept_package_losses(doc, losses);
    std::size_t replaced = 0;
    std::string out =
        encode_text(text, encoding, encoding != TextEncoding::Utf8 && encoding != TextEncoding::Windows1252, &replaced);
    note_encoding_losses(replaced, losses);
    return out;
}

Result<std::string> write_csv(const Document& doc, TextEncoding encoding, char delimiter,
                              std::vector<std::string>* losses) {
    const auto* cells = std::get_if<CellDocument>(&doc);
    // Only cell documents can be written as CSV; others fail with their kind named.
    if (!cells) return fail(std::string("a ") + kind_name(kind_of(doc)) + " cannot be written as CSV");
    note_cell_losses(*cells, "CSV", losses);
    std::string text;
    if (!cells->sheets.empty()) {
        const Sheet& sheet = cells->sheets[static_cast<std::size_t>(cells->active)];
        int row = 0, col = 0;
        for (const SheetCell& cell : sheet.cells) {
            // Uses the same padding as plain text, with the delimiter in place of tabs; trailing
            // empty columns are not padded, so rows may have different field counts.
            for (; row < cell.row; ++row, col = 0) text += '\n';
            for (; col < cell.col; ++col) text += delimiter;
            text += csv_field(cell_text(cell), delimiter);
        }
        if (!sheet.cells.empty()) text += '\n';
    }
    std::size_t replaced = 0;
    // Unlike plain text, CSV in UTF-8 also gets a byte order mark; only windows-1252 is written
    // without one.
    std::string out = encode_text(text, encoding, encoding != TextEncoding::Windows1252, &replaced);
    note_encoding_losses(replaced, losses);
    return out;
}

}  // namespace x2t
