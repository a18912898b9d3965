#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "result.h"
#include "x2t_task.h"

namespace vz {

using std::filesystem::path;

inline constexpr std::uint32_t kEncodingUtf8 = 46;
inline constexpr std::uint32_t kEncodingUtf16Le = 48;
inline constexpr std::uint32_t kEncodingUtf16Be = 49;
inline constexpr std::uint32_t kEncodingWindows1252 = 44;

inline constexpr std::uint32_t kDelimiterTab = 1;
inline constexpr std::uint32_t kDelimiterSemicolon = 2;
inline constexpr std::uint32_t kDelimiterComma = 4;

enum class TextKind { None, PlainText, Csv };

// The file's line breaks, judged by its first break; saving writes every break this way.
enum class LineBreak { Lf, CrLf, Cr };

// By the extension in lower case: csv, txt, or neither.
TextKind text_kind_of(path const& file);

// How a text or CSV file was written, so that saving can write it back the same way.
struct TextFormat {
    std::optional<std::uint32_t> delimiter; // present for CSV
    std::uint32_t encoding = kEncodingUtf8;
    std::uint32_t trailing_breaks = 0;
    bool had_utf8_mark = false;
    LineBreak line_break = LineBreak::Lf;
    // UTF-16 recognised by its zero bytes alone; saving writes it back without a mark too.
    bool utf16_without_mark = false;

    bool operator==(TextFormat const&) const = default;
};

// Reads the whole file: a text is UTF-8 only when all of it is, so that a late non-UTF-8 byte cannot
// turn into a replacement character on the next save. Only regular files are read; a pipe or a
// device fails at once instead of blocking.
Result<TextFormat> detect_text_format(path const& file, TextKind kind);

// " encoding=46 delimiter=Some(2) crlf=true trailing_breaks=1", as the open log line shows it; lone
// CR breaks and UTF-16 without a mark add " breaks=cr" and " mark=none".
std::string detection_summary(TextFormat const& format);

// The copy the converter reads instead of the user's file, when one is needed.
Result<std::optional<path>> make_read_copy(path const& file, TextKind kind, TextFormat const& format, path const& instance_folder);

TextOptions text_options_for_open(TextFormat const& format, bool read_copy_used);
std::optional<TextOptions> text_options_for_save(path const& target, std::optional<TextFormat> const& format);

// How many characters of the UTF-8 text windows-1252 cannot hold.
std::size_t windows1252_unrepresentable(std::string_view text);

// Rewrites what the converter wrote to file so that it keeps the encoding, marks and line breaks
// of the opened document. Never fails: problems are logged and the converter's bytes stay.
void restore_text_format(path const& file, std::optional<TextFormat> const& format);

// windows-1252 as the WHATWG Encoding Standard defines it.
std::string windows1252_to_utf8(std::string_view bytes);
// Characters the encoding cannot hold become "?"; replaced counts them.
std::string utf8_to_windows1252(std::string_view text, std::size_t& replaced);

} // namespace vz
