/*
 * Detects how a .txt or .csv file is written, so that opening through the converter and saving
 * back keep its byte layout. That layout covers the encoding (UTF-8, windows-1252, or UTF-16 in
 * either byte order, with or without a mark), the CSV delimiter, the line-break style and how many
 * breaks end the file. detect_text_format produces the TextFormat at open. make_read_copy and
 * text_options_for_open decide what the converter reads, and text_options_for_save decides what it
 * writes. restore_text_format then rewrites the written file into the detected format. Text is
 * scanned as 16-bit units, one byte each for single-byte encodings, so quote and break handling is
 * shared by every encoding.
 */
#include "text_import.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "durable_file.h"
#include "file_lock.h"
#include "file_read.h"
#include "log.h"
#include "utf8.h"
#include "text.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Detection reads at most the first 64 KiB. For a longer file, the trailing-break count reads only
// the last 4 KiB.
constexpr std::size_t kSampleBytes = 65536;
constexpr std::size_t kTailBytes = 4096;

using Units = std::vector<std::uint16_t>;

// Indexed by byte minus 0x80, for bytes 0x80 to 0x9F only. Every other byte is taken as the code
// point of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string errno_text()
{
    return std::strerror(errno);
}

Result<std::string> read_range(int fd, std::uint64_t offset, std::size_t count)
{
    // pread with an explicit offset leaves the descriptor's position irrelevant. EINTR is retried,
    // and end of file returns the shorter text read so far.
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        auto n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text());
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

struct OpenedFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// A regular file opened for reading, with its size; pipes and devices fail at once.
Result<OpenedFile> open_with_size(path const& file)
{
    auto fd = open_regular_file(file);
    if (!fd)
        return fail(fd.error());
    // The size comes from the open descriptor, so it describes the same file that is read.
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        return fail(errno_text());
    return OpenedFile { std::move(*fd), static_cast<std::uint64_t>(info.st_size) };
}

// Bytes at the end of text that begin a sequence the next bytes may complete (0 to 3).
std::size_t open_sequence_at_end(std::string_view text)
{
    // Steps back over continuation bytes to the lead and carries the bytes only when the lead
    // needs more than are present. For text ending in 0xE2 0x82, the lead 0xE2 needs 3 and only 2
    // are there, so 2 are carried. A complete sequence, an ASCII byte or an invalid lead gives 0,
    // leaving the validator to judge.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto lead = static_cast<unsigned char>(text[text.size() - back]);
        if ((lead & 0xC0) == 0x80)
            continue;
        std::size_t needed = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        return needed > back ? back : 0;
    }
    return 0;
}

// is_valid_utf8, with runs of ASCII skipped eight bytes at a time: most of a long text is ASCII,
// and the whole file goes through here.
bool valid_utf8_skipping_ascii(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint64_t word = 0;
        // If no byte of the eight has its high bit set, all eight are ASCII and are skipped
        // together.
        if (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) {
            i += 8;
            continue;
        }
        auto lead = static_cast<unsigned char>(text[i]);
        // A continuation byte or invalid lead falls to length 4 and is_valid_utf8 rejects it. A
        // sequence running past the end fails at once.
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
        if (i + length > text.size() || !is_valid_utf8(text.substr(i, length)))
            return false;
        i += length;
    }
    return true;
}

// Whether the whole file is UTF-8, read in blocks; a sequence split between blocks is carried over.
Result<bool> whole_file_is_utf8(int fd)
{
    std::string carried;
    std::uint64_t offset = 0;
    while (true) {
        // Reads 1 MiB blocks. A sequence split at a block end is carried in front of the next
        // block instead of being judged half.
        auto read = read_range(fd, offset, 1 << 20);
        if (!read)
            return fail(read.error());
        // At end of file, bytes still carried are an unfinished sequence, so the file is not
        // UTF-8.
        if (read->empty())
            return carried.empty();
        // The offset counts only the bytes just read, before the carried ones are put in front, so
        // nothing is read twice.
        offset += read->size();
        if (!carried.empty())
            read->insert(0, carried);
        std::string_view block = *read;
        auto pending = open_sequence_at_end(block);
        if (!valid_utf8_skipping_ascii(block.substr(0, block.size() - pending)))
            return false;
        carried = block.substr(block.size() - pending);
    }
}

bool starts_with_bytes(std::string_view bytes, std::string_view mark)
{
    return bytes.substr(0, mark.size()) == mark;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// UTF-16 without a mark, told by its zero bytes: text in the Latin and common scripts has a zero
// high byte in most units, so one byte position of each pair is mostly zero and the other is not.
std::optional<std::uint32_t> utf16_by_zero_bytes(std::string_view sample, std::uint64_t file_size)
{
    // An odd file size cannot be UTF-16.
    if (file_size % 2 != 0 || sample.size() < 2)
        return std::nullopt;
    std::size_t pairs = sample.size() / 2;
    std::size_t even_zeros = 0, odd_zeros = 0;
    for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
        even_zeros += sample[i] == '\0';
        odd_zeros += sample[i + 1] == '\0';
    }
    // For 100 pairs with 90 zero odd bytes and 5 zero even bytes, 90*4 >= 100, 5*8 = 40 <= 90 and
    // 90 > 5, so the text is little-endian.
    auto mostly = [&](std::size_t zeros, std::size_t others) { return zeros * 4 >= pairs && others * 8 <= zeros && zeros > others; };
    if (mostly(odd_zeros, even_zeros))
        return kEncodingUtf16Le;
    if (mostly(even_zeros, odd_zeros))
        return kEncodingUtf16Be;
    return std::nullopt;
}

Units units_of(std::string_view bytes, std::uint32_t encoding)
{
    Units units;
    if (encoding == kEncodingUtf16Le || encoding == kEncodingUtf16Be) {
        // UTF-16 bytes pair up in the given byte order, and a trailing odd byte is dropped.
        units.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            auto a = static_cast<unsigned char>(bytes[i]);
            auto b = static_cast<unsigned char>(bytes[i + 1]);
            units.push_back(encoding == kEncodingUtf16Le ? static_cast<std::uint16_t>(a | (b << 8)) : static_cast<std::uint16_t>((a << 8) | b));
        }
    } else {
        // Other encodings widen each byte. The mask undoes sign extension where char is signed, so
        // byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
        units.assign(bytes.begin(), bytes.end());
        for (auto& unit : units)
            unit &= 0xFF;
    }
    return units;
}

std::string bytes_of(Units const& units, std::uint32_t encoding)
{
    std::string bytes;
    if (encoding == kEncodingUtf16Le || encoding == kEncodingUtf16Be) {
        bytes.reserve(units.size() * 2);
        for (auto unit : units) {
            char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            if (encoding == kEncodingUtf16Le)
                bytes += { low, high };
            else
                bytes += { high, low };
        }
    } else {
        // Single-byte encodings keep the low byte of each unit.
        bytes.reserve(units.size());
        for (auto unit : units)
            bytes.push_back(static_cast<char>(unit));
    }
    return bytes;
}

constexpr std::uint16_t kLf = '\n';
constexpr std::uint16_t kCr = '\r';

std::uint32_t count_trailing_breaks(Units const& units)
{
    std::uint32_t breaks = 0;
    std::size_t end = units.size();
    while (end > 0 && (units[end - 1] == kLf || units[end - 1] == kCr)) {
        // Walks back from the end, and a CR before an LF makes one break: "a\r\n\n" has 2.
        end -= (units[end - 1] == kLf && end >= 2 && units[end - 2] == kCr) ? 2 : 1;
        ++breaks;
    }
    return breaks;
}

std::uint32_t detect_delimiter(Units const& units)
{
    // Counts only the first line, skipping everything inside quotes. A line break inside quotes
    // does not end the line, and the quote characters themselves are not counted.
    bool quoted = false;
    int commas = 0, semicolons = 0, tabs = 0;
    for (auto unit : units) {
        if (unit == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (unit == kLf || unit == kCr)
            break;
        commas += unit == ',';
        semicolons += unit == ';';
        tabs += unit == '\t';
    }
    // A separator wins only with a strict majority over both others; ties and an empty line give
    // comma. For example, "a;b;c,d" gives semicolon.
    if (semicolons > commas && semicolons > tabs)
        return kDelimiterSemicolon;
    if (tabs > semicolons && tabs > commas)
        return kDelimiterTab;
    return kDelimiterComma;
}

void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

enum class Strictness { Strict, Replace };

// UTF-16 units to UTF-8; strict decoding names the first unpaired surrogate.
Result<std::string> utf16_to_utf8(Units const& units, Strictness strictness)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        // A high surrogate followed by a low one makes one code point: 0xD83D 0xDE00 gives 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate fails strict decoding with its position; Replace writes U+FFFD
            // instead.
            if (strictness == Strictness::Strict)
                return fail(fmt::format("not valid UTF-16 text: unpaired surrogate 0x{:04X} at code unit {}", static_cast<unsigned>(unit), i));
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

// Code points of well-formed UTF-8 text.
std::u32string code_points(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
        // 0x7F >> length keeps the payload bits of the lead: 0x1F, 0x0F and 0x07 for lengths 2, 3
        // and 4.
        char32_t code = length == 1 ? byte : byte & (0x7F >> length);
        // The bound on i + k stops a cut-off last sequence from reading past the end; its missing
        // bits stay zero.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(code);
        i += length;
    }
    return out;
}

std::string utf8_to_utf16_bytes(std::string_view text, std::uint32_t encoding)
{
    Units units;
    for (char32_t code : code_points(text)) {
        // A code point above 0xFFFF becomes a surrogate pair, the inverse of utf16_to_utf8. No
        // mark is written.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return bytes_of(units, encoding);
}

} // namespace

TextKind text_kind_of(path const& file)
{
    // The extension is compared after ASCII lower-casing, so "Data.CSV" is Csv; any other
    // extension is None.
    auto extension = lower_ascii(file.extension().string());
    if (extension == ".csv")
        return TextKind::Csv;
    if (extension == ".txt")
        return TextKind::PlainText;
    return TextKind::None;
}

std::string windows1252_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes)
        append_utf8(out, byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte);
    return out;
}

std::string utf8_to_windows1252(std::string_view text, std::size_t& replaced)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t code : code_points(text)) {
        // ASCII and 0xA0 to 0xFF are the same byte in windows-1252.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            out.push_back(static_cast<char>(code));
            continue;
        }
        auto found = std::ranges::find(kWindows1252High, static_cast<char16_t>(code));
        // The cast to char16_t drops bits above 16, so a code point above 0xFFFF could equal a
        // table entry. The code <= 0xFFFF test keeps such a code point out, and otherwise the
        // entry's index gives the byte.
        if (code <= 0xFFFF && found != kWindows1252High.end()) {
            out.push_back(static_cast<char>(0x80 + (found - kWindows1252High.begin())));
        } else {
            // A character with no windows-1252 byte is written as '?' and counted in replaced.
            out.push_back('?');
            ++replaced;
        }
    }
    return out;
}

Result<TextFormat> detect_text_format(path const& file, TextKind kind)
{
    auto opened = open_with_size(file);
    if (!opened)
        return fail(opened.error());
    auto& [fd, size] = *opened;
    auto head = read_range(fd.get(), 0, kSampleBytes);
    if (!head)
        return fail(head.error());
    std::size_t n = head->size();
    std::string_view sample = *head;

    TextFormat format;
    std::size_t text_start = 0;
    // A UTF-8 mark needs all three bytes present. UTF-16 marks come next, then the zero-byte
    // guess. Only without any of these is the whole file scanned, giving UTF-8 when it is valid
    // throughout and windows-1252 otherwise.
    if (n > 2 && starts_with_bytes(sample, kUtf8Mark)) {
        format.encoding = kEncodingUtf8;
        format.had_utf8_mark = true;
        text_start = 3;
    } else if (n >= 2 && starts_with_bytes(sample, kUtf16LeMark)) {
        format.encoding = kEncodingUtf16Le;
        text_start = 2;
    } else if (n >= 2 && starts_with_bytes(sample, kUtf16BeMark)) {
        format.encoding = kEncodingUtf16Be;
        text_start = 2;
    } else if (auto wide = utf16_by_zero_bytes(sample, size)) {
        format.encoding = *wide;
        format.utf16_without_mark = true;
    } else {
        auto utf8 = whole_file_is_utf8(fd.get());
        if (!utf8)
            return fail(utf8.error());
        format.encoding = *utf8 ? kEncodingUtf8 : kEncodingWindows1252;
    }

    // Delimiter and line break are judged from the sample after the mark, in units of the chosen
    // encoding.
    auto units = units_of(sample.substr(text_start), format.encoding);
    if (kind == TextKind::Csv)
        format.delimiter = detect_delimiter(units);

    auto first_break = std::ranges::find_if(units, [](auto unit) { return unit == kLf || unit == kCr; });
    // Only the first break decides: CR then LF is CrLf and a lone CR is Cr. An LF first, or no
    // break at all, keeps the default.
    if (first_break != units.end() && *first_break == kCr)
        format.line_break = first_break + 1 != units.end() && first_break[1] == kLf ? LineBreak::CrLf : LineBreak::Cr;

    if (size > kSampleBytes) {
        std::uint64_t offset = size - kTailBytes;
        // An odd offset moves up by one so UTF-16 units start on an even byte, as they do from the
        // file's start; the read then gets 4095 bytes.
        offset += offset % 2;
        auto tail = read_range(fd.get(), offset, kTailBytes);
        if (!tail)
            return fail(tail.error());
        format.trailing_breaks = count_trailing_breaks(units_of(*tail, format.encoding));
    } else {
        // The sample holds the whole file here, so its units serve for the count.
        format.trailing_breaks = count_trailing_breaks(units);
    }
    return format;
}

std::string detection_summary(TextFormat const& format)
{
    // Log text for the detection. The delimiter prints as Some(value) or None; breaks=cr and
    // mark=none appear only for a CR break style and for UTF-16 found without a mark.
    auto delimiter = format.delimiter ? fmt::format("Some({})", *format.delimiter) : std::string("None");
    return fmt::format(" encoding={} delimiter={} crlf={} trailing_breaks={}{}{}", format.encoding, delimiter, format.line_break == LineBreak::CrLf,
                       format.trailing_breaks, format.line_break == LineBreak::Cr ? " breaks=cr" : "", format.utf16_without_mark ? " mark=none" : "");
}

Result<std::optional<path>> make_read_copy(path const& file, TextKind kind, TextFormat const& format, path const& instance_folder)
{
    bool utf16 = format.encoding == kEncodingUtf16Le || format.encoding == kEncodingUtf16Be;
    // Plain-text UTF-16 is decoded strictly into a UTF-8 copy in the instance folder, and the
    // file's own mark is removed first.
    if (kind == TextKind::PlainText && utf16) {
        auto bytes = read_whole_file(file);
        if (!bytes)
            return fail(bytes.error());
        std::string_view body = *bytes;
        auto mark = format.encoding == kEncodingUtf16Le ? kUtf16LeMark : kUtf16BeMark;
        if (starts_with_bytes(body, mark))
            body.remove_prefix(2);
        // An odd body cannot be split into units and fails, as does an unpaired surrogate under
        // strict decoding.
        if (body.size() % 2 != 0)
            return fail(fmt::format("not valid UTF-16 text: odd length of {} bytes", body.size()));
        auto text = utf16_to_utf8(units_of(body, format.encoding), Strictness::Strict);
        if (!text)
            return fail(text.error());
        // An empty text, or one that itself begins with the UTF-8 encoding of U+FEFF, gets a UTF-8
        // mark in front; any other text is written without one.
        if (text->empty() || text->starts_with("\xEF\xBB\xBF"))
            text->insert(0, kUtf8Mark);
        auto copy = instance_folder / "vl-read-copy.txt";
        if (auto written = write_file_with_folders(copy, *text); !written)
            return fail(written.error());
        return copy;
    }

    auto opened = open_with_size(file);
    if (!opened)
        return fail(opened.error());
    auto& [fd, size] = *opened;
    // Reads the last two bytes, or whatever a shorter file has.
    auto last = read_range(fd.get(), size >= 2 ? size - 2 : 0, 2);
    if (!last)
        return fail(last.error());
    // Only UTF-8 CSV can get a copy from here on. Every other case reads the original, which is
    // signalled by an empty optional.
    if (kind != TextKind::Csv || format.encoding != kEncodingUtf8)
        return std::optional<path> {};

    std::size_t drop = 0;
    // Exactly one final break is cut: "a,b\r\n" of 5 bytes becomes the 3-byte copy "a,b", while
    // "a\n\n" keeps one "\n". At save, restored_csv puts the break back from trailing_breaks.
    if (last->ends_with("\r\n"))
        drop = 2;
    else if (!last->empty() && (last->back() == '\n' || last->back() == '\r'))
        drop = 1;
    if (drop == 0)
        return std::optional<path> {};

    auto copy = instance_folder / "vl-read-copy.csv";
    if (auto copied = vz::copy_file(file, copy); !copied)
        return fail(copied.error());
    std::error_code error;
    fs::resize_file(copy, size - drop, error);
    if (error)
        return fail(error.message());
    return copy;
}

TextOptions text_options_for_open(TextFormat const& format, bool read_copy_used)
{
    // A read copy is always UTF-8: the plain-text copy is converted to it, and the CSV copy is
    // only made from UTF-8.
    return { read_copy_used ? kEncodingUtf8 : format.encoding, format.delimiter };
}

std::optional<TextOptions> text_options_for_save(path const& target, std::optional<TextFormat> const& format)
{
    auto kind = text_kind_of(target);
    // Nothing for a target that is neither .txt nor .csv, or when no format was detected.
    if (!format || kind == TextKind::None)
        return std::nullopt;
    // windows-1252 is written by the restoration from the converter's UTF-8, so that the characters
    // it cannot hold are counted and logged whichever converter is installed.
    auto encoding = format->encoding == kEncodingWindows1252 ? kEncodingUtf8 : format->encoding;
    // Plain text gets no delimiter.
    if (kind == TextKind::PlainText)
        return TextOptions { encoding, std::nullopt };
    return TextOptions { encoding, format->delimiter };
}

std::size_t windows1252_unrepresentable(std::string_view text)
{
    std::size_t replaced = 0;
    // Text that is not valid UTF-8 is not walked and counts as 0.
    utf8_to_windows1252(is_valid_utf8(text) ? text : std::string_view(), replaced);
    return replaced;
}

namespace {

std::string_view line_break_text(LineBreak line_break)
{
    // LF unless CrLf or Cr was detected.
    return line_break == LineBreak::CrLf ? "\r\n" : line_break == LineBreak::Cr ? "\r" : "\n";
}

std::string restored_plain_text(std::string_view written, TextFormat const& format, std::size_t& replaced)
{
    std::string text;
    // The converter's output is decoded by its mark. Unmarked output is taken as UTF-8 when valid
    // and as windows-1252 otherwise.
    if (starts_with_bytes(written, kUtf8Mark))
        text = utf8_lossy(written.substr(3));
    else if (starts_with_bytes(written, kUtf16LeMark))
        text = *utf16_to_utf8(units_of(written.substr(2), kEncodingUtf16Le), Strictness::Replace);
    else if (starts_with_bytes(written, kUtf16BeMark))
        text = *utf16_to_utf8(units_of(written.substr(2), kEncodingUtf16Be), Strictness::Replace);
    else if (is_valid_utf8(written))
        text = written;
    else
        text = windows1252_to_utf8(written);

    // All final breaks are stripped and exactly trailing_breaks are added back after the rewrite.
    // Written "a\nb\n\n" with CrLf and 1 trailing break becomes "a\r\nb\r\n".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::string_view line_break = line_break_text(format.line_break);
    std::string lines;
    lines.reserve(text.size() + format.trailing_breaks * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CRLF counts as one break, so it does not turn into two.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' || text[i] == '\r')
            lines += line_break;
        else
            lines.push_back(text[i]);
    }
    for (std::uint32_t i = 0; i < format.trailing_breaks; ++i)
        lines += line_break;

    switch (format.encoding) {
    case kEncodingUtf16Le:
        // The UTF-16 mark is written unless the file was found without one.
        return std::string(format.utf16_without_mark ? "" : kUtf16LeMark) + utf8_to_utf16_bytes(lines, kEncodingUtf16Le);
    case kEncodingUtf16Be:
        return std::string(format.utf16_without_mark ? "" : kUtf16BeMark) + utf8_to_utf16_bytes(lines, kEncodingUtf16Be);
    case kEncodingWindows1252:
        return utf8_to_windows1252(lines, replaced);
    default:
        // UTF-8 gets its mark back only when the original file had one.
        return format.had_utf8_mark ? std::string(kUtf8Mark) + lines : lines;
    }
}

std::string restored_csv(std::string_view written, TextFormat const& format, std::size_t& replaced)
{
    std::string_view mark;
    std::uint32_t unit_kind = kEncodingUtf8;
    // The converter's mark picks the unit kind; without a mark the output is handled as single
    // bytes.
    if (written.size() > 2 && starts_with_bytes(written, kUtf8Mark))
        mark = kUtf8Mark;
    else if (starts_with_bytes(written, kUtf16LeMark))
        mark = kUtf16LeMark, unit_kind = kEncodingUtf16Le;
    else if (starts_with_bytes(written, kUtf16BeMark))
        mark = kUtf16BeMark, unit_kind = kEncodingUtf16Be;
    auto units = units_of(written.substr(mark.size()), unit_kind);

    bool crlf = format.line_break == LineBreak::CrLf;
    auto row_end = format.line_break == LineBreak::Cr ? kCr : kLf;
    Units out;
    // Room for the CRs that CrLf files add.
    out.reserve(units.size() + units.size() / 16);
    bool quoted = false;
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto unit = units[i];
        // A doubled quote inside a field toggles twice and leaves the state inside. Breaks within
        // quoted fields are copied as written.
        if (unit == '"')
            quoted = !quoted;
        // Outside quotes, CRLF is reduced to its LF, which the next step turns into the detected
        // row end; a lone CR is copied as is.
        if (!quoted && unit == kCr && i + 1 < units.size() && units[i + 1] == kLf)
            continue;
        if (!quoted && unit == kLf) {
            if (crlf)
                out.push_back(kCr);
            out.push_back(row_end);
            continue;
        }
        out.push_back(unit);
    }
    // Only the last row end is adjusted. With CrLf and 0 trailing breaks, "a,b\nc,d\n" ends as
    // "a,b\r\nc,d". With breaks expected and none written, one row end is added.
    if (!quoted) {
        if (format.trailing_breaks == 0 && !out.empty() && out.back() == row_end) {
            out.pop_back();
            if (crlf && !out.empty())
                out.pop_back();
        } else if (format.trailing_breaks > 0 && !out.empty() && out.back() != row_end) {
            if (crlf)
                out.push_back(kCr);
            out.push_back(row_end);
        }
    }
    // A windows-1252 original was saved as UTF-8 (see text_options_for_save), so it is narrowed
    // here. Output that is not valid UTF-8 is left as written.
    if (unit_kind == kEncodingUtf8 && format.encoding == kEncodingWindows1252) {
        // The converter was asked for UTF-8 (see text_options_for_save); the file gets windows-1252.
        auto text = bytes_of(out, unit_kind);
        if (is_valid_utf8(text))
            return utf8_to_windows1252(text, replaced);
        return text;
    }
    // A mark the original file lacked is removed: the UTF-8 mark when no mark was detected, and a
    // UTF-16 mark when the UTF-16 was found by zero bytes.
    if (mark == kUtf8Mark && format.encoding == kEncodingUtf8 && !format.had_utf8_mark)
        mark = {};
    if ((mark == kUtf16LeMark || mark == kUtf16BeMark) && format.utf16_without_mark)
        mark = {};
    return std::string(mark) + bytes_of(out, unit_kind);
}

} // namespace

void restore_text_format(path const& file, std::optional<TextFormat> const& format)
{
    auto kind = text_kind_of(file);
    // Nothing to do for non-text targets or without a detected format.
    if (kind == TextKind::None || !format)
        return;
    std::size_t replaced = 0;
    auto restore = [&]() -> Result<void> {
        std::error_code error;
        // Reading and rewriting the canonical path rewrites the file a link points to instead of
        // replacing the link.
        auto canonical = fs::canonical(file, error);
        if (error)
            return fail(fmt::format("Cannot resolve {}: {}", file.string(), error.message()));
        auto written = read_whole_file(canonical);
        if (!written)
            return fail(fmt::format("Cannot read {}: {}", canonical.string(), written.error()));
        auto restored = kind == TextKind::PlainText ? restored_plain_text(*written, *format, replaced) : restored_csv(*written, *format, replaced);
        // Output already in the detected format is not rewritten.
        if (restored == *written)
            return {};
        return replace_file(canonical, restored);
    };
    // A failed restoration is only logged, and the converter's file stays as it was written.
    if (auto done = restore(); !done)
        log_line(fmt::format("[SAVE] could not restore the original text format: {}", done.error()));
    if (replaced > 0)
        log_line(fmt::format("[SAVE] {} characters windows-1252 cannot hold were written as '?'", replaced));
}

} // namespace vz
