/*
 * Tests text import and export. detect_text_format works out a CSV or plain text file's encoding,
 * delimiter, line break kind and trailing breaks. make_read_copy writes a copy into the instance
 * folder only when the converter needs one, and restore_text_format rewrites converter output back
 * into the detected form. The windows-1252 helpers convert between that encoding and UTF-8.
 */
#include "text_import.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;

class TextImportTest : public test::TempFolderTest {
protected:
    // The kind comes from the extension. A failed detection is reported and returns a default
    // TextFormat, so the comparison still runs.
    TextFormat detect(std::string const& name, std::string const& bytes)
    {
        write_file(folder() / name, bytes);
        auto format = detect_text_format(folder() / name, text_kind_of(folder() / name));
        EXPECT_TRUE(format) << name;
        return format.value_or(TextFormat {});
    }
};

// The delimiter is whichever of semicolon, comma and tab occurs most outside quotes; comma wins a
// tie or when none occurs, and a quoted line break ends no line. Trailing breaks count the break
// sequences at the end. In these rows the line break kind matches the first break. "i.TXT" shows
// the extension matches in any case. A cut mark or a byte that is not valid UTF-8 makes a file
// windows-1252, and an empty file gets UTF-8 and Lf.
TEST_F(TextImportTest, DetectsEncodingDelimiterAndLineBreaks)
{
    struct Case {
        std::string name;
        std::string bytes;
        TextFormat expected;
    };
    Case const cases[] = {
        { "a.csv", "a;b;\"c,d,e\"\n", { kDelimiterSemicolon, kEncodingUtf8, 1, false, LineBreak::Lf } },
        { "b.csv", "a,b,c;d;e\n", { kDelimiterComma, kEncodingUtf8, 1, false, LineBreak::Lf } },
        { "c.csv", "a\tb\tc,d\r\n\r\n", { kDelimiterTab, kEncodingUtf8, 2, false, LineBreak::CrLf } },
        { "d.csv", "\"x;\ny\",z\n", { kDelimiterComma, kEncodingUtf8, 1, false, LineBreak::Lf } },
        { "e.csv", "no separators", { kDelimiterComma, kEncodingUtf8, 0, false, LineBreak::Lf } },
        { "f.csv", std::string("\xFF\xFE" "a\0;\0b\0\r\0\n\0", 12), { kDelimiterSemicolon, kEncodingUtf16Le, 1, false, LineBreak::CrLf } },
        { "g.txt", "\xEF\xBB\xBFline\r\r\n\n", { std::nullopt, kEncodingUtf8, 3, true, LineBreak::Cr } },
        { "h.txt", "\xEF\xBB", { std::nullopt, kEncodingWindows1252, 0, false, LineBreak::Lf } },
        { "i.TXT", "caf\xE9", { std::nullopt, kEncodingWindows1252, 0, false, LineBreak::Lf } },
        { "j.txt", "", { std::nullopt, kEncodingUtf8, 0, false, LineBreak::Lf } },
        { "k.txt", "a\r", { std::nullopt, kEncodingUtf8, 1, false, LineBreak::Cr } },
        { "l.txt", "a\rb\r\r", { std::nullopt, kEncodingUtf8, 2, false, LineBreak::Cr } },
        { "m.csv", "a;b\rc;d", { kDelimiterSemicolon, kEncodingUtf8, 0, false, LineBreak::Cr } },
        // UTF-16 without a mark, by the byte position of its zero bytes.
        { "n.txt", std::string("h\0i\0\r\0\n\0", 8), { std::nullopt, kEncodingUtf16Le, 1, false, LineBreak::CrLf, true } },
        { "o.txt", std::string("\0h\0\xE9\0\r", 6), { std::nullopt, kEncodingUtf16Be, 1, false, LineBreak::Cr, true } },
        { "p.csv", std::string("a\0;\0b\0", 6), { kDelimiterSemicolon, kEncodingUtf16Le, 0, false, LineBreak::Lf, true } },
        // An odd length or zero bytes in both positions are not UTF-16.
        { "q.txt", std::string("a\0b", 3), { std::nullopt, kEncodingUtf8, 0, false, LineBreak::Lf } },
        { "r.txt", std::string("\0\0\0\0", 4), { std::nullopt, kEncodingUtf8, 0, false, LineBreak::Lf } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(detect(c.name, c.bytes), c.expected) << c.name;
}

TEST_F(TextImportTest, LongFilesAreJudgedByAllTheirBytes)
{
    // A character cut by the end of the 64 KiB sample is still UTF-8; one broken inside it is not.
    EXPECT_EQ(detect("cut.txt", std::string(65535, 'a') + "\xE2\x82\xAC").encoding, kEncodingUtf8);
    EXPECT_EQ(detect("bad.txt", std::string(65530, 'a') + "\xE2\x82" + std::string(10, 'a')).encoding, kEncodingWindows1252);
    // Bytes far past the sample decide too, also across the blocks the file is read in.
    EXPECT_EQ(detect("late.txt", std::string(200 * 1024, 'a') + "caf\xE9\n").encoding, kEncodingWindows1252);
    // (1 << 20) - 1 puts the three-byte character across the first 1 MiB block boundary.
    EXPECT_EQ(detect("seam.txt", std::string((1 << 20) - 1, 'a') + "\xE2\x82\xAC\n").encoding, kEncodingUtf8);
    // Two bytes of a three-byte character at the very end of a file longer than 1 MiB.
    EXPECT_EQ(detect("unfinished.txt", std::string((1 << 20) + 5, 'a') + "\xE2\x82").encoding, kEncodingWindows1252);
    // Trailing breaks come from the last 4 KiB, read at an even offset for UTF-16.
    auto long_utf16 = std::string("\xFF\xFE") + std::string(70001 * 2, '\0') + std::string("\r\0\n\0\r\0\n\0", 8);
    EXPECT_EQ(detect("wide.txt", long_utf16).trailing_breaks, 2u);
    EXPECT_EQ(detect("long.txt", std::string(100000, 'x') + "\n\n").trailing_breaks, 2u);
}

// Opening a FIFO for reading would wait for a writer; both calls refuse it with "not a regular
// file" and return at once.
TEST_F(TextImportTest, SpecialFilesFailAtOnceInsteadOfBlocking)
{
    auto pipe = folder() / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto format = detect_text_format(pipe, TextKind::PlainText);
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error(), "not a regular file");
    fs::create_directories(folder() / "instance");
    auto copy = make_read_copy(pipe, TextKind::Csv, TextFormat {}, folder() / "instance");
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "not a regular file");
}

// The result holds an optional path, and an empty one means no copy was made. A UTF-8 CSV with
// trailing breaks gets a copy without them, and UTF-16 gets a UTF-8 copy. A CSV without trailing
// breaks, plain UTF-8 text and a windows-1252 CSV get none.
TEST_F(TextImportTest, ReadCopiesOnlyWhereTheConverterNeedsThem)
{
    fs::create_directories(folder() / "instance");
    auto copy_of = [&](std::string const& name, std::string const& bytes) {
        auto format = detect(name, bytes);
        auto copy = make_read_copy(folder() / name, text_kind_of(folder() / name), format, folder() / "instance");
        EXPECT_TRUE(copy) << name;
        return copy && *copy ? std::optional(read_file(**copy)) : std::nullopt;
    };
    EXPECT_EQ(copy_of("a.csv", "a,b\r\n"), "a,b");
    EXPECT_EQ(copy_of("b.csv", "a,b\r"), "a,b");
    EXPECT_EQ(copy_of("c.csv", "a,b"), std::nullopt);
    EXPECT_EQ(copy_of("d.txt", "text\n"), std::nullopt);
    EXPECT_EQ(copy_of("e.csv", "caf\xE9\n"), std::nullopt);
    EXPECT_EQ(copy_of("f.txt", std::string("\xFE\xFF\0h\0i", 6)), "hi");
    // A little-endian mark alone becomes one UTF-8 mark; in the next row a repeated mark stays as
    // a second one before x.
    EXPECT_EQ(copy_of("g.txt", std::string("\xFF\xFE", 2)), "\xEF\xBB\xBF");
    EXPECT_EQ(copy_of("h.txt", std::string("\xFF\xFE\xFF\xFEx\0", 6)), "\xEF\xBB\xBF\xEF\xBB\xBFx");
    // A surrogate pair becomes one four-byte UTF-8 sequence.
    EXPECT_EQ(copy_of("i.txt", std::string("\xFF\xFE=\xD8\0\xDE", 6)), "\xF0\x9F\x98\x80");
    EXPECT_EQ(copy_of("j.txt", std::string("h\0i\0", 4)), "hi");
}

// Line breaks become the detected kind, and trailing breaks are added or dropped to reach the
// detected count. A UTF-8 mark is kept only when the fourth field is set. UTF-16 output gets a
// mark in the target byte order unless the last field is set. For windows-1252, each character it
// cannot hold becomes '?', and the count is logged.
TEST_F(TextImportTest, PlainTextIsWrittenBackInItsOwnForm)
{
    struct Case {
        std::string written; // what the converter wrote
        TextFormat format;
        std::string restored;
    };
    Case const cases[] = {
        { "a\nb\n", { std::nullopt, kEncodingUtf8, 2, false, LineBreak::CrLf }, "a\r\nb\r\n\r\n" },
        { "\xEF\xBB\xBF" "a\r\nb", { std::nullopt, kEncodingUtf8, 0, true, LineBreak::Lf }, "\xEF\xBB\xBF" "a\nb" },
        { "\xEF\xBB\xBF" "a", { std::nullopt, kEncodingUtf8, 1, false, LineBreak::Lf }, "a\n" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD\n", { std::nullopt, kEncodingWindows1252, 1, false, LineBreak::Lf }, "caf\xE9 \x80 ?\n" },
        { "caf\xE9\n", { std::nullopt, kEncodingWindows1252, 0, false, LineBreak::Lf }, "caf\xE9" },
        { std::string("\xFF\xFE" "h\0\n\0", 6), { std::nullopt, kEncodingUtf16Be, 1, false, LineBreak::CrLf }, std::string("\xFE\xFF\0h\0\r\0\n", 8) },
        { "a\r\nb\nc\n", { std::nullopt, kEncodingUtf8, 2, false, LineBreak::Cr }, "a\rb\rc\r\r" },
        { std::string("\xFF\xFE" "h\0\n\0", 6), { std::nullopt, kEncodingUtf16Le, 0, false, LineBreak::Lf, true }, std::string("h\0", 2) },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto file = folder() / fmt::format("{}.txt", n++);
        write_file(file, c.written);
        restore_text_format(file, c.format);
        EXPECT_EQ(read_file(file), c.restored) << file;
    }
    // Only the fourth row has a character windows-1252 lacks, so the log reports one.
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr("[SAVE] 1 characters windows-1252 cannot hold were written as '?'\n"));
}

// Breaks inside quotes keep their form while record breaks change, and an unclosed quote leaves
// the rest as quoted text, its final break included. For UTF-8 the converter's mark is kept only
// when the fourth field is set. The last row shows a windows-1252 target also drops the mark and
// replaces characters it cannot hold.
TEST_F(TextImportTest, CsvKeepsQuotedLineBreaksAndTheConvertersMark)
{
    struct Case {
        std::string written;
        TextFormat format;
        std::string restored;
    };
    Case const cases[] = {
        { "a,\"x\r\ny\"\r\nb\r\n", { kDelimiterComma, kEncodingUtf8, 1, false, LineBreak::Lf }, "a,\"x\r\ny\"\nb\n" },
        { "a\nb\n", { kDelimiterComma, kEncodingUtf8, 0, false, LineBreak::CrLf }, "a\r\nb" },
        { "a\nb", { kDelimiterComma, kEncodingUtf8, 2, false, LineBreak::CrLf }, "a\r\nb\r\n" },
        { "a,\"open\n", { kDelimiterComma, kEncodingUtf8, 0, false, LineBreak::Lf }, "a,\"open\n" },
        { "\xEF\xBB\xBF" "a\n", { kDelimiterComma, kEncodingUtf8, 1, false, LineBreak::Lf }, "a\n" },
        { "\xEF\xBB\xBF" "a\n", { kDelimiterComma, kEncodingUtf8, 1, true, LineBreak::Lf }, "\xEF\xBB\xBF" "a\n" },
        { std::string("\xFF\xFE" "a\0\n\0", 6), { kDelimiterComma, kEncodingUtf16Le, 1, false, LineBreak::CrLf }, std::string("\xFF\xFE" "a\0\r\0\n\0", 8) },
        { "a,\"x\ny\"\nb\n", { kDelimiterComma, kEncodingUtf8, 0, false, LineBreak::Cr }, "a,\"x\ny\"\rb" },
        { std::string("\xFE\xFF\0a\0\n", 6), { kDelimiterComma, kEncodingUtf16Be, 1, false, LineBreak::Lf, true }, std::string("\0a\0\n", 4) },
        // Asked for UTF-8, written as windows-1252 with the characters it cannot hold counted.
        { "\xEF\xBB\xBF" "caf\xC3\xA9,\xE4\xB8\xAD\n", { kDelimiterComma, kEncodingWindows1252, 1, false, LineBreak::Lf }, "caf\xE9,?\n" },
    };
    int n = 0;
    for (auto const& c : cases) {
        auto file = folder() / fmt::format("{}.csv", n++);
        write_file(file, c.written);
        restore_text_format(file, c.format);
        EXPECT_EQ(read_file(file), c.restored) << file;
    }
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr("[SAVE] 1 characters windows-1252 cannot hold were written as '?'\n"));
}

// Unchanged content leaves the inode the same, so the file is not replaced. Changed content is
// replaced but keeps its permission bits. A folder in place of the file only logs the failure and
// leaves no .vl-tmp temporary behind. A name that is not a text kind, or no format at all, changes
// nothing and does not fail.
TEST_F(TextImportTest, RestorationTouchesTheFileOnlyWhenItChangesAndNeverFails)
{
    auto file = folder() / "same.txt";
    write_file(file, "a\n");
    struct stat before {};
    ::stat(file.c_str(), &before);
    restore_text_format(file, TextFormat { std::nullopt, kEncodingUtf8, 1, false, LineBreak::Lf });
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Group-readable: unlike what a fresh temporary gets, so a lost mode shows.
    auto const kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, kept);
    restore_text_format(file, TextFormat { std::nullopt, kEncodingUtf8, 1, false, LineBreak::CrLf });
    EXPECT_EQ(read_file(file), "a\r\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kept);

    fs::create_directories(folder() / "folder.txt");
    restore_text_format(folder() / "folder.txt", TextFormat {});
    EXPECT_THAT(read_file(folder() / "test.log"), HasSubstr("[SAVE] could not restore the original text format: "));
    for (auto const& entry : fs::directory_iterator(folder()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".vl-tmp"));

    restore_text_format(folder() / "x.docx", TextFormat {});
    restore_text_format(file, std::nullopt);
    EXPECT_EQ(read_file(file), "a\r\n");
}

TEST(Windows1252Test, FollowsTheWhatwgTable)
{
    EXPECT_EQ(windows1252_to_utf8("\x80\x81\x8D\x9F\xA0\xFF"), "\xE2\x82\xAC\xC2\x81\xC2\x8D\xC5\xB8\xC2\xA0\xC3\xBF");
    std::size_t replaced = 0;
    // The character the encoding lacks becomes '?' and raises replaced by one; the others each
    // become a single byte.
    EXPECT_EQ(utf8_to_windows1252("\xE2\x82\xAC\xC2\x81\xC5\xB8\xF0\x9F\x98\x80", replaced), "\x80\x81\x9F?");
    EXPECT_EQ(replaced, 1u);
    // Counts characters with no windows-1252 byte without converting; here there are two.
    EXPECT_EQ(windows1252_unrepresentable("\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC caf\xC3\xA9"), 2u);
    EXPECT_EQ(windows1252_unrepresentable("plain"), 0u);
}

} // namespace
} // namespace vz
