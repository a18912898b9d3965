#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "editor_bin.h"

// Plain text and CSV, in the encodings the application names by code.
namespace x2t {

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

// Codes of m_nCsvTxtEncoding: 46 UTF-8, 48 UTF-16LE, 49 UTF-16BE, 44 windows-1252.
Result<TextEncoding> encoding_from_code(std::uint32_t code);
// Codes of m_nCsvDelimiter: 1 tab, 2 semicolon, 4 comma.
Result<char> delimiter_from_code(std::uint32_t code);

// Guesses the encoding of bytes without a code: byte-order mark, then UTF-8 validity, else windows-1252.
TextEncoding sniff_encoding(std::string_view bytes);
// Decodes to UTF-8, dropping the encoding's own byte-order mark and replacing invalid sequences.
std::string decode_text(std::string_view bytes, TextEncoding encoding);
// Encodes UTF-8 text; characters windows-1252 cannot hold become "?" and are counted in `replaced`.
std::string encode_text(std::string_view utf8, TextEncoding encoding, bool byte_order_mark,
                        std::size_t* replaced = nullptr);

WordDocument read_txt(std::string_view bytes, std::optional<TextEncoding> encoding);
CellDocument read_csv(std::string_view bytes, std::optional<TextEncoding> encoding, char delimiter);

// Plain text of any document kind: one line per paragraph (or row, with tab-separated cells).
// `losses` receives one line per kind of content the text leaves out.
std::string write_txt(const Document& doc, TextEncoding encoding, std::vector<std::string>* losses = nullptr);
// The loss line of a plain-text target of a word document or presentation read from a package.
void note_package_losses(std::vector<std::string>* losses);
// The active sheet as CSV, with a byte-order mark for every Unicode encoding.
Result<std::string> write_csv(const Document& doc, TextEncoding encoding, char delimiter,
                              std::vector<std::string>* losses = nullptr);

// A CSV field that reads as a plain decimal number (kept as a number cell).
bool is_plain_number(std::string_view text);

}  // namespace x2t
