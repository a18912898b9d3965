// Inputs x2t must refuse: a clear one-line reason, a non-zero exit, and no target left behind.
#include "fixtures.h"
#include "support.h"

namespace x2t_test {
namespace {

// One refused input: the source's name and bytes, the target's code and name, the text options,
// and what the error line and the exit status must hold.
struct FailureCase {
    const char* name;
    const char* source_name;
    std::function<std::string()> source;  // bytes; empty function: the source does not exist
    unsigned format;
    const char* target_name;
    TextOptions text;
    const char* reason_part;  // a word the reason must contain
    int exit_code = 1;        // 3: a format the converter does not handle
};

// Keeps the first half, rounding down, so 1001 bytes become 500 and an empty string stays empty.
// The cut drops the end of the archive, where a ZIP keeps its end-of-central-directory record,
// which is why these cases expect a reason naming ZIP.
std::string cut_in_half(std::string bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

// Flips bytes inside the first entry's compressed data, keeping the archive's directory intact.
std::string corrupt_entry(std::string bytes) {
    // XOR with a non-zero constant changes every byte at positions 40 through 59, so the input
    // must hold at least 60 bytes.
    for (std::size_t i = 40; i < 60; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    return bytes;
}

std::vector<FailureCase> failure_cases() {
    // A well-formed model shared by two cases. The [=] lambdas copy this pointer, which stays
    // valid after the function returns because it points at a string literal.
    const char* word = R"(DOCY;v1;{"kind":"word","body":[]})";
    return {
        {"TruncatedDocx", "cut.docx", [] { return cut_in_half(docx_fixture()); }, 8192, "out/Editor.bin", {}, "ZIP"},
        {"TruncatedXlsx", "cut.xlsx", [] { return cut_in_half(xlsx_fixture()); }, 8192, "out/Editor.bin", {}, "ZIP"},
        {"DamagedEntry", "bad.pptx", [] { return corrupt_entry(pptx_fixture()); }, 8192, "out/Editor.bin", {}, "damaged"},
        {"UnknownFormat", "data.xyz", [] { return std::string("\x01\x02garbage", 9); }, 8192, "out/Editor.bin", {}, "not known", 3},
        {"LegacyWord", "old.doc", [] { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12); }, 8192, "out/Editor.bin", {}, "doc"},
        {"OpenDocument", "text.odt",
         [] { return make_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}); },
         8192, "out/Editor.bin", {}, "damaged"},
        {"EncryptedOpenDocument", "secret.odt",
         [] {
             return make_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                              {"META-INF/manifest.xml",
                               R"(<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">)"
                               R"(<manifest:file-entry manifest:full-path="content.xml"><manifest:encryption-data/>)"
                               R"(</manifest:file-entry></manifest:manifest>)"},
                              {"content.xml", "\x8F\x11 encrypted bytes"}});
         },
         8192, "out/Editor.bin", {}, "password", 4},
        {"UnbalancedRtf", "note.rtf", [] { return std::string("{\\rtf1 {hello}"); }, 8192, "out/Editor.bin", {}, "balanced"},
        {"ZipThatIsNoOfficePackage", "any.docx", [] { return make_zip({{"a.txt", "a"}}); }, 8192, "out/Editor.bin", {}, "Content_Types"},
        {"EmptyDocx", "empty.docx", [] { return std::string(); }, 8192, "out/Editor.bin", {}, "empty"},
        {"MissingSource", "missing.docx", nullptr, 8192, "out/Editor.bin", {}, "does not exist"},
        {"DamagedEditorBin", "Editor.bin", [] { return std::string("DOCY;v1;{\"kind\":\"word\",\"body\":[{"); }, 65, "out.docx", {}, "JSON"},
        {"EditorBinOfAnotherVersion", "Editor.bin", [] { return std::string("DOCY;v2;{}"); }, 65, "out.docx", {}, "version"},
        {"MismatchedKind", "Editor.bin", [] { return std::string(R"(XLSY;v1;{"kind":"word"})"); }, 65, "out.docx", {}, "kind"},
        {"WrongTypeInModel", "Editor.bin", [] { return std::string(R"(DOCY;v1;{"kind":"word","body":[{"type":"p","runs":[{"text":5}]}]})"); }, 65, "out.docx", {}, "damaged"},
        {"WrongLockFlagType", "Editor.bin", [] { return std::string(R"(PPTY;v1;{"kind":"slide","slides":[{"shapes":[{"type":"picture","picture":"a.png","lockAspect":"no"}]}]})"); }, 129, "out.pptx", {}, "lockAspect"},
        {"SpreadsheetAsOdt", "Editor.bin", [] { return std::string(R"(XLSY;v1;{"kind":"cell","sheets":[]})"); }, 67, "out.odt", {}, "odt"},
        {"PdfSource", "scan.pdf", [] { return std::string("%PDF-1.7\n"); }, 8192, "out/Editor.bin", {}, "PDF", 3},
        {"UnknownTargetCode", "Editor.bin", [=] { return std::string(word); }, 12345, "out.bin", {}, "12345"},
        {"WordAsSpreadsheet", "Editor.bin", [=] { return std::string(word); }, 257, "out.xlsx", {}, "xlsx"},
        {"UnknownEncoding", "in.txt", [] { return std::string("hello"); }, 8192, "out/Editor.bin", {50, {}}, "encoding"},
        {"UnknownDelimiter", "in.csv", [] { return std::string("a,b"); }, 8192, "out/Editor.bin", {46, 3}, "delimiter"},
    };
}

// Lets gtest print a case as its name instead of dumping the struct's bytes in failure messages.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Each FailureCase becomes one run of the ConverterTest fixture.
class RefusedInput : public ConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RefusedInput, FailsWithOneLineAndWritesNothing) {
    const FailureCase& c = GetParam();
    // Sources go under in/. A case with no source function writes nothing, so convert is handed a
    // path that does not exist.
    const fs::path source = path(std::string("in/") + c.source_name);
    if (c.source) write(source, c.source());
    const fs::path target = path(c.target_name);

    RunResult r = convert(source, target, c.format, c.text);
    EXPECT_EQ(r.exit_code, c.exit_code);
    ASSERT_FALSE(r.err.empty());
    // find gives the first newline, and it equals size()-1 only when the text holds exactly one
    // newline and that newline is its last character. For "bad\n" both are 3. For "a\nb\n" find
    // gives 1 against 3. With no newline find gives npos, which cannot equal size()-1 here because
    // the text is not empty.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.reason_part), std::string::npos) << r.err;
    // After a refusal, neither the target nor a media folder beside it may remain.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.parent_path() / "media"));
    // Any path under m_dir that contains .x2t- counts as a leftover working file. The source
    // written above lives there too, so its name must not hold that text.
    for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        EXPECT_EQ(entry.path().string().find(".x2t-"), std::string::npos) << "leftover " << entry.path();
}

// Names each instance after its case, so case names must stay unique and be made of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedInput, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using Refusals = ConverterTest;

// A refusal must neither replace nor truncate a file already at the target path.
TEST_F(Refusals, AFailedConversionLeavesAnExistingTargetUntouched) {
    write(path("report.docx"), "the user's previous file");
    // The model text breaks off after its opening brace, so the conversion to report.docx fails.
    write(path("w/Editor.bin"), "DOCY;v1;{broken");
    RunResult r = convert(path("w/Editor.bin"), path("report.docx"), 65);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read(path("report.docx")), "the user's previous file");
}

TEST_F(Refusals, BadParameterFilesAndCommandLinesAreReported) {
    // Four parameter files, each wrong in one way: not XML, the wrong root element, no m_sFileTo,
    // and a non-numeric m_nFormatTo. absent.xml is never written.
    write(path("p1.xml"), "not xml at all <");
    write(path("p2.xml"), "<?xml version=\"1.0\"?><Other><m_sFileFrom>a</m_sFileFrom></Other>");
    write(path("p3.xml"), "<TaskQueueDataConvert><m_sFileFrom>/a.docx</m_sFileFrom></TaskQueueDataConvert>");
    write(path("p4.xml"), "<TaskQueueDataConvert><m_sFileFrom>/a</m_sFileFrom><m_sFileTo>/b</m_sFileTo>"
                          "<m_nFormatTo>sixty</m_nFormatTo></TaskQueueDataConvert>");
    for (auto [file, reason] : {std::pair{"p1.xml", "XML"}, std::pair{"p2.xml", "TaskQueueDataConvert"},
                                std::pair{"p3.xml", "m_sFileTo"}, std::pair{"p4.xml", "m_nFormatTo"},
                                std::pair{"absent.xml", "does not exist"}}) {
        RunResult r = run_args({path(file).string()});
        EXPECT_EQ(r.exit_code, 1) << file;
        EXPECT_NE(r.err.find(reason), std::string::npos) << file << ": " << r.err;
    }
    // Running with no arguments, and running -create-allfonts with one path, must both exit with
    // 2. Running -create-blank with an .odt path must exit with 1.
    EXPECT_EQ(run_args({}).exit_code, 2);
    EXPECT_EQ(run_args({"-create-allfonts", path("x").string()}).exit_code, 2);
    EXPECT_EQ(run_args({"-create-blank", path("blank.odt").string()}).exit_code, 1);
}

// The folder names hold &, < and >, which would break XML markup if written unescaped, and
// convert_ok must still succeed with them.
TEST_F(Refusals, PathsWithXmlSpecialCharactersAreReadFromTheParameterFile) {
    write(path("a&b <c>/in.txt"), "text\n");
    convert_ok(path("a&b <c>/in.txt"), path("out & more/Editor.bin"), 8192, {46, {}});
}

}  // namespace
}  // namespace x2t_test
