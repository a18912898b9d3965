// The old binary formats through LibreOffice: a fake soffice on PATH stands in for the real one
// (what it is given, what it writes, a hang), and one run uses the real program when installed.
#include <cstdlib>
#include <fstream>

#include "fixtures.h"
#include "support.h"

namespace x2t_test {
namespace {

// Writes value into bytes[at] through bytes[at + width - 1], lowest byte first, keeping only the
// low width bytes. For example, value 26 with width 2 stores 0x1A and then 0x00. The indexing is
// unchecked, so every caller must keep at + width within the string.
void put_le(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A compound file of 512-byte sectors whose directory names the given streams (at most three).
std::string compound_file(const std::vector<std::string>& streams) {
    // Three 512-byte blocks: the header, then sector 0 at byte 512 for the allocation table and
    // sector 1 at byte 1024 for the directory. Sector n therefore starts at byte 512 * (n + 1).
    std::string bytes(512 * 3, '\0');
    // The compound-file signature. The real-program test below checks LibreOffice's .doc output
    // for the first four of these bytes.
    bytes.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put_le(bytes, 0x18, 0x3E, 2);
    put_le(bytes, 0x1A, 3, 2);
    put_le(bytes, 0x1C, 0xFFFE, 2);
    put_le(bytes, 0x1E, 9, 2);
    put_le(bytes, 0x20, 6, 2);
    put_le(bytes, 0x2C, 1, 4);           // one allocation-table sector
    put_le(bytes, 0x30, 1, 4);           // the directory starts in sector 1
    put_le(bytes, 0x38, 4096, 4);
    // Offsets 0x3C and 0x44 get the end-of-chain marker, which declares no small-stream table and
    // no extra sectors for table locations.
    put_le(bytes, 0x3C, 0xFFFFFFFE, 4);
    put_le(bytes, 0x44, 0xFFFFFFFE, 4);
    // The header's list of 109 allocation-table locations names sector 0 and marks every other
    // slot as unused.
    for (std::size_t i = 0; i < 109; ++i) put_le(bytes, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF, 4);
    const std::size_t fat = 512, dir = 1024;
    // All 128 four-byte slots of the table sector start free. Slot 0 then marks sector 0 as the
    // table's own sector, and slot 1 ends the directory's chain after its single sector.
    for (std::size_t i = 0; i < 128; ++i) put_le(bytes, fat + 4 * i, 0xFFFFFFFF, 4);
    put_le(bytes, fat, 0xFFFFFFFD, 4);
    put_le(bytes, fat + 4, 0xFFFFFFFE, 4);
    // The root entry always comes first, so the caller's streams take directory entries 1 onward.
    std::vector<std::string> names{"Root Entry"};
    names.insert(names.end(), streams.begin(), streams.end());
    // A directory entry is 128 bytes, so the one directory sector holds four entries. The e < 4
    // bound silently drops any stream after the third.
    for (std::size_t e = 0; e < names.size() && e < 4; ++e) {
        std::size_t at = dir + 128 * e;
        // Names are stored as two-byte little-endian units with each char zero-extended, which
        // only represents ASCII names as intended.
        for (std::size_t i = 0; i < names[e].size(); ++i) put_le(bytes, at + 2 * i, static_cast<unsigned char>(names[e][i]), 2);
        // The length counts bytes including the two-byte terminator, which is already zero from
        // the initial fill. "WordDocument" has 12 chars, giving (12 + 1) * 2 = 26.
        put_le(bytes, at + 0x40, static_cast<std::uint32_t>((names[e].size() + 1) * 2), 2);
        // In the compound-file format, type 5 is the root storage and type 2 is a stream.
        bytes[at + 0x42] = e == 0 ? 5 : 2;
    }
    return bytes;
}

// Saves PATH and the soffice time-limit variable before each test and puts them back afterwards,
// because the tests here overwrite both for the whole process.
class Legacy : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        // An unset PATH is saved as the empty string, so TearDown sets it to empty rather than
        // removing it.
        const char* path = std::getenv("PATH");
        m_path = path ? path : "";
        // Kept as an optional so that a variable that was absent is removed again, instead of
        // being left set to a test's value.
        const char* limit = std::getenv("VELORA_ZEDI_SOFFICE_TIME_LIMIT");
        m_limit = limit ? std::optional<std::string>(limit) : std::nullopt;
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        if (m_limit) setenv("VELORA_ZEDI_SOFFICE_TIME_LIMIT", m_limit->c_str(), 1);
        else unsetenv("VELORA_ZEDI_SOFFICE_TIME_LIMIT");
        ConverterTest::TearDown();
    }

    // Puts a fake soffice first on PATH (the only folder on it). The script knows its arguments
    // as $out (--outdir), $to (--convert-to), $in (the file it was given) and $stem, records them
    // in args.txt and, like LibreOffice, leaves a lock file beside its input.
    void fake_soffice(const std::string& body) {
        fs::path bin = path("fakebin");
        // The loop leaves $in as the last argument and takes $out and $to from the words that
        // follow --outdir and --convert-to. For ".../user/Report.doc", base is Report.doc and stem
        // is Report. The caller's body runs only after the arguments are recorded and the lock
        // file exists.
        std::string script = "#!/bin/sh\nprev=''\nfor a in \"$@\"; do\n"
                             "  [ \"$prev\" = --outdir ] && out=\"$a\"\n"
                             "  [ \"$prev\" = --convert-to ] && to=\"$a\"\n"
                             "  prev=\"$a\"; in=\"$a\"\ndone\n"
                             "base=\"${in##*/}\"; stem=\"${base%.*}\"\n"
                             "printf '%s\\n' \"$@\" > '" + path("args.txt").string() + "'\n"
                             ": > \"${in%/*}/.~lock.$base#\"\n" + body + "\n";
        write(bin / "soffice", script);
        // owner_all includes execute permission; without it the script found through PATH could
        // not be run.
        fs::permissions(bin / "soffice", fs::perms::owner_all);
        // PATH now holds only the fake folder, so script bodies must name their tools by absolute
        // path, such as /bin/cp or /bin/sleep.
        setenv("PATH", bin.c_str(), 1);
    }

    std::string m_path;
    std::optional<std::string> m_limit;
};

TEST_F(Legacy, AnOldWordFileOpensThroughItsConvertedPackageWithAPrivateProfile) {
    write(path("fixture.docx"), docx_fixture());
    // The fake "converts" by copying the fixture package to $out/Report.docx. The searched text
    // below is expected to come from that fixture.
    fake_soffice("/bin/cp '" + path("fixture.docx").string() + "' \"$out/$stem.$to\"");
    // A .doc name on a compound file whose directory lists WordDocument and 1Table.
    write(path("user/Report.doc"), compound_file({"WordDocument", "1Table"}));
    const std::string original = read(path("user/Report.doc"));

    RunResult r = convert(path("user/Report.doc"), path("inst/Editor.bin"), 8192);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(model(path("inst/Editor.bin"), "DOCY").dump().find("Quarterly "), std::string::npos);

    std::string args = read(path("args.txt"));
    // The test's parameter file names m_dir as the application's folder for the document.
    EXPECT_NE(args.find("-env:UserInstallation=file://" + path("soffice_profile").string() + "\n"), std::string::npos) << args;
    // args.txt holds one argument per line, so each needle includes its newline.
    // "--convert-to\ndocx\n" also proves the flag and its value are adjacent.
    for (const char* arg : {"--headless\n", "--convert-to\ndocx\n", "--outdir\n"})
        EXPECT_NE(args.find(arg), std::string::npos) << arg << " in " << args;
    // The user's file is untouched and nothing was left beside it.
    EXPECT_EQ(read(path("user/Report.doc")), original);
    // Only Report.doc may remain in user/. If the converter had handed soffice the user's own
    // path, the fake's lock file would appear beside it and fail this check.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("user")), fs::directory_iterator()), 1);
    // Any entry of m_dir whose name starts with soffice_, other than the profile folder, counts as
    // left behind by the run.
    for (const auto& entry : fs::directory_iterator(m_dir))
        EXPECT_EQ(entry.path().filename().string().find("soffice_") == 0 &&
                      entry.path().filename() != "soffice_profile", false) << "leftover " << entry.path();
}

// One refusal case: the input's name and directory streams, the fake's body, and the exit code and
// stderr fragment expected.
struct SofficeCase {
    const char* name;
    const char* file;
    std::vector<std::string> streams;
    const char* soffice;  // script body; nullptr: no soffice on PATH
    int exit_code;
    // Matched as a substring of stderr, so the missing-program cases give whole messages while the
    // others give fragments.
    const char* reason;
};

// In this table, exit code 5 goes with a missing soffice and 6 with a soffice that writes nothing,
// fails or outlasts the limit. Code 4 goes with the encryption streams and 3 with a compound file
// holding only a Contents stream.
std::vector<SofficeCase> soffice_cases() {
    return {
        {"MissingForDoc", "a.doc", {"WordDocument"}, nullptr, 5,
         "Opening .doc files needs LibreOffice. Install it, or save the file as .docx in another program.\n"},
        {"MissingForXls", "a.xls", {"Workbook"}, nullptr, 5,
         "Opening .xls files needs LibreOffice. Install it, or save the file as .xlsx in another program.\n"},
        {"MissingForPpt", "a.ppt", {"PowerPoint Document"}, nullptr, 5,
         "Opening .ppt files needs LibreOffice. Install it, or save the file as .pptx in another program.\n"},
        {"MissingForTemplate", "a.dot", {"WordDocument"}, nullptr, 5,
         "Opening .dot files needs LibreOffice. Install it, or save the file as .docx in another program.\n"},
        {"WritesNothing", "a.doc", {"WordDocument"}, "exit 0", 6, "wrote no .docx"},
        {"Fails", "a.xls", {"Workbook"}, "exit 1", 6, "wrote no .xlsx"},
        {"Hangs", "a.ppt", {"PowerPoint Document"}, "exec /bin/sleep 60", 6, "within 1 seconds"},
        {"HangsInAChildAfterExiting", "a.doc", {"WordDocument"}, "/bin/sleep 60 &\nexit 0", 6, "wrote no"},
        {"EncryptedPackage", "secret.docx", {"EncryptionInfo", "EncryptedPackage"}, "exit 0", 4, "password"},
        {"CompoundFileOfAnotherKind", "thing.bin", {"Contents"}, "exit 0", 3, "does not read"},
    };
}

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const SofficeCase& c, std::ostream* os) { *os << c.name; }

class SofficeRoad : public Legacy, public ::testing::WithParamInterface<SofficeCase> {};

// Every case runs with a one-second limit; "Hangs" relies on it to end long before its 60-second
// sleep and to produce the "within 1 seconds" message.
TEST_P(SofficeRoad, RefusesWithItsOwnReasonAndWritesNothing) {
    const SofficeCase& c = GetParam();
    if (c.soffice) {
        fake_soffice(c.soffice);
    } else {
        // An empty but existing folder as the whole PATH makes the lookup for soffice find
        // nothing.
        fs::create_directories(path("emptybin"));
        setenv("PATH", path("emptybin").c_str(), 1);
    }
    setenv("VELORA_ZEDI_SOFFICE_TIME_LIMIT", "1", 1);
    write(path(std::string("user/") + c.file), compound_file(c.streams));
    RunResult r = convert(path(std::string("user/") + c.file), path("inst/Editor.bin"), 8192);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // A refusal must leave no output file and nothing beside the input in user/.
    EXPECT_FALSE(fs::exists(path("inst/Editor.bin")));
    EXPECT_EQ(std::distance(fs::directory_iterator(path("user")), fs::directory_iterator()), 1);
}

// Each test is named after SofficeCase::name, so every name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SofficeRoad, ::testing::ValuesIn(soffice_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Legacy, SavingAsAnOldFormatGoesThroughLibreOfficeOrNamesWhatIsMissing) {
    // A minimal editor file: the DOCY tag, a version field, then the JSON model with one
    // paragraph.
    write(path("w/Editor.bin"), R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"kept"}]}]})");
    fs::create_directories(path("emptybin"));
    setenv("PATH", path("emptybin").c_str(), 1);
    // With no soffice, saving as .doc must exit 5 with exactly this message and create no target.
    RunResult missing = convert(path("w/Editor.bin"), path("out/letter.doc"), 66);
    EXPECT_EQ(missing.exit_code, 5);
    EXPECT_EQ(missing.err, "Saving .doc files needs LibreOffice. Install it, or save the document as .docx.\n");
    EXPECT_FALSE(fs::exists(path("out/letter.doc")));

    // The fake "converts" by copying: the target holds the package our writer made.
    fake_soffice("/bin/cp \"$in\" \"$out/$stem.$to\"");
    // Because the fake copies its input to the output, the target holds whatever file the
    // converter passed to soffice.
    convert_ok(path("w/Editor.bin"), path("out/letter.doc"), 66);
    // A zip package starts with "PK", which shows soffice was given the package the converter
    // wrote rather than the editor file.
    EXPECT_EQ(read(path("out/letter.doc")).substr(0, 2), "PK");
    EXPECT_NE(read(path("args.txt")).find("--convert-to\ndoc\n"), std::string::npos);
    // out/ must end with only letter.doc, so neither intermediate files nor the fake's lock were
    // left there.
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), fs::directory_iterator()), 1);
}

// The real program, when the machine has it: a document goes out as .doc and comes back.
TEST_F(Legacy, RealLibreOfficeWritesAndReadsAWordFile) {
    // Only these two fixed folders decide whether the test runs or is skipped; PATH is not
    // searched.
    bool installed = false;
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        installed = installed || fs::exists(fs::path(dir) / "soffice");
    if (!installed) GTEST_SKIP() << "LibreOffice is not installed";
    write(path("w/Editor.bin"),
          R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":"Round trip through the old format"}]}]})");
    convert_ok(path("w/Editor.bin"), path("out/old.doc"), 66);
    // Real output must begin with the same signature that compound_file writes.
    EXPECT_EQ(read(path("out/old.doc")).substr(0, 4), "\xD0\xCF\x11\xE0");
    convert_ok(path("out/old.doc"), path("back/Editor.bin"), 8192);
    EXPECT_NE(model(path("back/Editor.bin"), "DOCY").dump().find("Round trip through the old format"), std::string::npos);
}

}  // namespace
}  // namespace x2t_test
