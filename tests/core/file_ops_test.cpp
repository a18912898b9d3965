/*
 * Runs the document commands end to end: each call goes through a CommandTable and a Dispatcher
 * built on the fixture's Context, and checks the answer, the AppState fields, the files on disk
 * and the lines in test.log. DocumentTest uses the fake converter script; its last-params.xml
 * shows what each run was given. RealConverterTest swaps in the built binaries through a virtual
 * install hook. SaveTargetTest starts in the fake's "copy" mode, so a save writes exactly the
 * bytes last sent through write_editor_bin. That lets the tests check links, modes, concurrency
 * and leftovers on the target.
 */
#include "file_ops.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "converter.h"
#include "fake_converter.h"
#include "protocol.h"
#include "save_target.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;

using test::FakeDialogs;

// Documents opened and saved through the command table, against a converter installed in the
// test's resource folder.
class DocumentTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::unsetenv("FAKE_X2T_MODE");
        ::unsetenv("FAKE_X2T_MEDIA");
        install_converter();
        // The instance lock is moved into state, so the folder stays claimed for as long as
        // m_state lives.
        auto instance = create_instance_folder(temp_root());
        m_state.temp_root = temp_root();
        m_state.instance_id = instance.id;
        m_state.instance_folder = instance.folder;
        m_state.instance_lock.set(std::move(instance.lock));
        register_file_commands(m_table);
        m_context.converter.resource_folder = resources();
        // Collects every file the commands report as recent, so the tests can check when a file is
        // added.
        m_context.record_recent = [this](fs::path const& file) { m_recent.push_back(file); };
        m_context.dialogs = &m_dialogs;
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_X2T_MODE");
        ::unsetenv("FAKE_X2T_MEDIA");
        TempFolderTest::TearDown();
    }

    // Virtual because RealConverterTest replaces the script and stub templates with links to the
    // built binaries.
    virtual void install_converter()
    {
        test::install_fake_converter(resources());
        for (auto name : { "blank.docx", "blank.xlsx", "blank.pptx" })
            write_file(resources() / "templates" / name, "template");
    }

    fs::path resources() const { return folder() / "app"; }
    fs::path docs() const { return folder() / "docs"; }
    fs::path instance() const { return m_state.instance_folder; }

    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        // Both executor arguments are the inline executor, and the tests inspect state immediately
        // after each call returns.
        return Dispatcher(m_table, m_context, m_inline, m_inline).run({ name, std::move(args) });
    }
    Result<Json> open(fs::path const& file) { return call("open_file", { { "path", file.string() } }); }

    // Tests match whole log lines, including the trailing newline, to pin down each field's exact
    // format.
    std::string log() const { return read_file(folder() / "test.log"); }

    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    FakeDialogs m_dialogs;
    test::InlineExecutor m_inline;
    std::vector<fs::path> m_recent;
    // Declared after m_state, m_window and m_app because members are constructed in declaration
    // order, and the context takes all three.
    Context m_context { m_state, m_window, m_app };
};

TEST_F(DocumentTest, OpeningAFileAnswersItsEditorBinAndRemembersIt)
{
    write_file(docs() / "report.docx", "content");
    m_state.document_modified.set(true);
    // document_modified was set beforehand; a successful open must clear it.
    auto opened = open(docs() / "report.docx");
    ASSERT_TRUE(opened) << opened.error() << log();
    // The answer is the converter output base64-encoded: "converted" is 9 bytes, which matches
    // editor_bin=9 in the log.
    EXPECT_EQ(base64_decode(opened->get<std::string>()), std::string("converted"));
    EXPECT_EQ(call("get_current_path"), Json((docs() / "report.docx").string()));
    EXPECT_FALSE(m_state.document_modified.get());
    EXPECT_EQ(m_recent, std::vector<fs::path> { docs() / "report.docx" });
    // The sequence starts at 1 and each open moves it on by one, both in state and in doc.seq.
    EXPECT_EQ(m_state.doc_seq.get(), 2u);
    EXPECT_EQ(read_file(instance() / "doc.seq"), "2");
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=report.docx format=65\n[OPEN] success editor_bin=9 bytes media_files=0\n"));
}

TEST_F(DocumentTest, EmptyOfficeFileOpensTheBlankTemplateAndIsRecordedAtItsFirstSave)
{
    // An empty .docx is opened from templates/blank.docx, but the file is only added to recent
    // files at its first successful save.
    write_file(docs() / "report.docx", "");
    ASSERT_TRUE(open(docs() / "report.docx"));
    EXPECT_THAT(read_file(resources() / "last-params.xml"), HasSubstr(fmt::format("<m_sFileFrom>{}</m_sFileFrom>", (resources() / "templates" / "blank.docx").string())));
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=report.docx format=65 empty=blank\n"));
    EXPECT_TRUE(m_recent.empty());
    EXPECT_EQ(m_state.blank_origin.get(), docs() / "report.docx");

    ASSERT_TRUE(call("save_file", { { "data", "" } }));
    EXPECT_EQ(m_recent, std::vector<fs::path> { docs() / "report.docx" });
    // The first save clears blank_origin, so the second save does not record the file again.
    EXPECT_EQ(m_state.blank_origin.get(), std::nullopt);
    ASSERT_TRUE(call("save_file", { { "data", "" } }));
    EXPECT_EQ(m_recent.size(), 1u);
}

TEST_F(DocumentTest, FormatCodeTakesTheExtensionAsWritten)
{
    // The extension is taken exactly as written: REPORT.DOCX is logged with format 0, not the 65
    // that report.docx gets. An empty EMPTY.DOCX is still logged with 65 and the blank template.
    write_file(docs() / "REPORT.DOCX", "content");
    ASSERT_TRUE(open(docs() / "REPORT.DOCX"));
    write_file(docs() / "EMPTY.DOCX", "");
    ASSERT_TRUE(open(docs() / "EMPTY.DOCX"));
    // An empty notes.doc has no template and goes to the converter as it is.
    write_file(docs() / "notes.doc", "");
    ::setenv("FAKE_X2T_MODE", "fail", 1);
    auto failed = open(docs() / "notes.doc");
    ASSERT_FALSE(failed);
    // The error carries the converter's exit code and its stderr, including the final newline.
    EXPECT_EQ(failed.error(), "x2t conversion failed (exit code 3): bad input: cannot parse\n");
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=REPORT.DOCX format=0\n"));
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=EMPTY.DOCX format=65 empty=blank\n"));
    // The log's failure line keeps only the part of the error before the colon.
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=notes.doc format=66\n[OPEN] failed file=notes.doc error=x2t conversion failed (exit code 3)"));
}

TEST_F(DocumentTest, ConverterWithoutOutputMeansTheFileHasNoContent)
{
    write_file(docs() / "report.docx", "content");
    ::setenv("FAKE_X2T_MODE", "silent", 1);
    auto failed = open(docs() / "report.docx");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "report.docx' could not be opened: it has no content");
    EXPECT_THAT(log(), HasSubstr("[OPEN] failed file=report.docx error=empty Editor.bin\n"));
    EXPECT_TRUE(m_recent.empty());
}

TEST_F(DocumentTest, ImagesOfTheThreeLatestEarlierDocumentsAreKept)
{
    write_file(docs() / "a.docx", "content");
    // Each round fills media with a picture numbered by the round and recreates the leftovers that
    // the next open must clear. The sequence goes from 1 to 6 over the five opens.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(open(docs() / "a.docx"));
        write_file(instance() / "media" / "image1.png", std::to_string(i));
        fs::create_directories(instance() / "asc_tmp");
        fs::create_directories(instance() / "x_unpacked");
        fs::create_directories(instance() / "insert_tmp");
    }
    std::vector<std::string> kept;
    for (auto const& entry : fs::directory_iterator(instance() / "previous"))
        kept.push_back(entry.path().filename().string());
    std::ranges::sort(kept);
    // At the fifth open next becomes 6, so only folders 3, 4 and 5 survive the k + 3 < next
    // pruning.
    EXPECT_EQ(kept, (std::vector<std::string> { "3", "4", "5" }));
    // Folder 5 holds the picture written in round 3: it was written after the fourth open and
    // moved when the fifth open took number 5.
    EXPECT_EQ(read_file(instance() / "previous" / "5" / "media" / "image1.png"), "3");
}

TEST_F(DocumentTest, ResetClearsConverterLeftoversAndTheSaveSuggestion)
{
    for (auto name : { "asc_tmp", "x_unpacked", "insert_tmp", "downloads", "changes", "ASC_upper", "keep" })
        fs::create_directories(instance() / name);
    m_state.save_suggestion.set(fs::path("/x.docx"));
    ASSERT_TRUE(reset_for_new_document(m_state));
    for (auto name : { "asc_tmp", "x_unpacked", "insert_tmp", "downloads", "changes" })
        EXPECT_FALSE(fs::exists(instance() / name)) << name;
    // Leftover matching is case-sensitive, and folders outside the list and without the
    // asc/_unpacked patterns stay.
    EXPECT_TRUE(fs::exists(instance() / "ASC_upper"));
    EXPECT_TRUE(fs::exists(instance() / "keep"));
    EXPECT_EQ(m_state.save_suggestion.get(), std::nullopt);
}

TEST_F(DocumentTest, ResetFailsWhenTheSequenceCannotBeRecorded)
{
    // A non-empty folder at doc.tmp-seq makes recording the sequence fail; state must keep 1 and
    // the failure must be logged.
    fs::create_directories(instance() / "doc.tmp-seq" / "blocker");
    auto reset = reset_for_new_document(m_state);
    ASSERT_FALSE(reset);
    EXPECT_THAT(reset.error(), ::testing::StartsWith("cannot record the open document: "));
    EXPECT_EQ(m_state.doc_seq.get(), 1u);
    EXPECT_THAT(log(), HasSubstr("[OPEN] failed error=cannot record the open document: "));
}

TEST_F(DocumentTest, CreateNewOpensATemplateWithoutAPath)
{
    auto unknown = call("create_new", { { "docType", "text" } });
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unknown type: text");
    // An unknown type is refused before any reset, so the sequence is unchanged.
    EXPECT_EQ(m_state.doc_seq.get(), 1u);

    write_file(docs() / "a.docx", "content");
    ASSERT_TRUE(open(docs() / "a.docx"));
    auto created = call("create_new", { { "docType", "cell" } });
    ASSERT_TRUE(created);
    EXPECT_THAT(read_file(resources() / "last-params.xml"), HasSubstr("blank.xlsx</m_sFileFrom>"));
    // A new document from a template has no current path, is not added to recent files, and cannot
    // be saved with save_file.
    EXPECT_EQ(call("get_current_path"), Json(nullptr));
    EXPECT_EQ(m_recent.size(), 1u);
    auto save = call("save_file", { { "data", "" } });
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), "No file is currently open");
}

TEST_F(DocumentTest, PayloadGuardRefusesBeforeDecoding)
{
    // The limit is checked on the base64 length before decoding: 715,827,883 characters is three
    // quarters of 2,147,483,649, which is 536,870,912 bytes rounded down and just fits. One more
    // character gives 536,870,913 and is refused.
    EXPECT_TRUE(check_document_payload(715'827'883));
    auto refused = check_document_payload(715'827'884);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Editor.bin is too large: about 536870913 bytes, limit 536870912 bytes");

    write_file(instance() / "Editor.bin", "previous");
    // The '!' is outside the base64 alphabet, so decoding fails and the previous Editor.bin stays
    // as it was.
    auto bad = call("write_editor_bin", { { "data", "Zm9v!" } });
    ASSERT_FALSE(bad);
    EXPECT_EQ(read_file(instance() / "Editor.bin"), "previous");
    ASSERT_EQ(call("write_editor_bin", { { "data", base64_encode(std::string_view("DOCY;v1;{}")) } }), Json("ok"));
    EXPECT_EQ(read_file(instance() / "Editor.bin"), "DOCY;v1;{}");
}

TEST_F(DocumentTest, FailedSaveLeavesTheUsersFileUntouched)
{
    write_file(docs() / "report.docx", "the user's work");
    ASSERT_TRUE(open(docs() / "report.docx"));
    m_state.document_modified.set(true);
    // "partial" writes half an output before failing and "fail" writes none. Either way the user's
    // file is untouched, nothing is left beside it, and the document stays modified.
    for (auto mode : { "partial", "fail" }) {
        ::setenv("FAKE_X2T_MODE", mode, 1);
        auto saved = call("save_file", { { "data", "" } });
        ASSERT_FALSE(saved) << mode;
        EXPECT_EQ(read_file(docs() / "report.docx"), "the user's work") << mode;
        EXPECT_TRUE(m_state.document_modified.get());
    }
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(docs()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "report.docx" });
}

TEST_F(DocumentTest, SaveThatWritesNothingIsAnError)
{
    write_file(docs() / "report.docx", "the user's work");
    ASSERT_TRUE(open(docs() / "report.docx"));
    m_state.document_modified.set(true);
    m_recent.clear();
    ::setenv("FAKE_X2T_MODE", "silent", 1);
    // Both save forms report "wrote nothing" and change nothing: the current path, the modified
    // flag, recent files and the target stay as they were.
    for (auto const& [command, args] : { std::pair<std::string, Json> { "save_file", { { "data", "" } } },
                                         std::pair<std::string, Json> { "save_file_as", { { "path", (docs() / "copy.docx").string() } } } }) {
        auto saved = call(command, args);
        ASSERT_FALSE(saved) << command;
        EXPECT_THAT(saved.error(), ::testing::MatchesRegex("Cannot save .*(report|copy)\\.docx: the converter wrote nothing"));
    }
    EXPECT_TRUE(m_state.document_modified.get());
    EXPECT_EQ(m_state.current_path.get(), docs() / "report.docx");
    EXPECT_TRUE(m_recent.empty());
    EXPECT_FALSE(fs::exists(docs() / "copy.docx"));
}

TEST_F(DocumentTest, SaveAsARelativePathIsRefusedBeforeTheConverterRuns)
{
    write_file(docs() / "report.docx", "content");
    ASSERT_TRUE(open(docs() / "report.docx"));
    // Removing last-params.xml first proves the converter never ran for the refused path.
    fs::remove(resources() / "last-params.xml");
    auto saved = call("save_file_as", { { "path", "copy.docx" } });
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Cannot save to copy.docx: the path is not absolute");
    EXPECT_FALSE(fs::exists(resources() / "last-params.xml"));
    EXPECT_EQ(call("get_current_path"), Json((docs() / "report.docx").string()));
}

TEST_F(DocumentTest, SaveKeepsTheFilesPermissions)
{
    write_file(docs() / "report.docx", "content");
    fs::permissions(docs() / "report.docx", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(open(docs() / "report.docx"));
    ASSERT_TRUE(call("save_file", { { "data", "" } }));
    EXPECT_EQ(read_file(docs() / "report.docx"), "converted");
    // The saved file keeps its 0600 mode instead of taking the default for new files.
    EXPECT_EQ(fs::status(docs() / "report.docx").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DocumentTest, SaveAsMovesTheDocumentButNotForUpperCaseFormats)
{
    write_file(docs() / "report.docx", "content");
    ASSERT_TRUE(open(docs() / "report.docx"));
    ASSERT_TRUE(call("save_file_as", { { "path", (docs() / "Report.DOCX").string() } }));
    // An upper-case extension is passed to the converter as output format 0. The document still
    // moves to the new path and is added to recent files.
    EXPECT_THAT(read_file(resources() / "last-params.xml"), HasSubstr("<m_nFormatTo>0</m_nFormatTo>"));
    EXPECT_EQ(call("get_current_path"), Json((docs() / "Report.DOCX").string()));
    EXPECT_EQ(m_recent.back(), docs() / "Report.DOCX");
}

TEST_F(DocumentTest, InsertedPicturesGetFreeNamesAndIdenticalOnesAreReused)
{
    write_file(docs() / "a.docx", "content");
    ASSERT_TRUE(open(docs() / "a.docx"));
    // The open document already has a media/image1.png with other bytes, so the inserted picture
    // of the same name must get a new name.
    write_file(instance() / "media" / "image1.png", "picture of the open document");
    write_file(folder() / "pictures" / "image1.png", "a different picture");
    ::setenv("FAKE_X2T_MEDIA", (folder() / "pictures" / "image1.png").c_str(), 1);

    // Media URLs carry the instance id and the current sequence number, which is 2 after one open.
    auto key = fmt::format("{}/2", m_state.instance_id);
    for (int round = 0; round < 2; ++round) {
        auto inserted = call("convert_for_insert", { { "path", (docs() / "a.docx").string() } });
        ASSERT_TRUE(inserted) << inserted.error();
        EXPECT_EQ(inserted->at("data"), base64_encode(std::string_view("converted")));
        // Both rounds answer image1_1.png: the first stores it, and the second finds identical
        // bytes there and reuses the name rather than adding image1_2.png.
        EXPECT_EQ(inserted->at("images"), (Json { { "image1.png", fmt::format("ascdesktop://docmedia/{}/media/image1_1.png", key) } }));
    }
    EXPECT_EQ(read_file(instance() / "media" / "image1_1.png"), "a different picture");
    EXPECT_FALSE(fs::exists(instance() / "media" / "image1_2.png"));
}

TEST_F(DocumentTest, InsertDoesNotHandBackThePreviousInsert)
{
    write_file(docs() / "a.docx", "content");
    ASSERT_TRUE(call("convert_for_insert", { { "path", (docs() / "a.docx").string() } }));
    ::setenv("FAKE_X2T_MODE", "silent", 1);
    // The second insert's converter writes nothing, so it must fail rather than hand back the
    // first insert's output.
    EXPECT_FALSE(call("convert_for_insert", { { "path", (docs() / "a.docx").string() } }));
}

TEST_F(DocumentTest, UniqueNamesSplitAtTheLastDotUnlessItLeads)
{
    auto media = folder() / "media";
    fs::create_directories(media);
    struct Case {
        std::string name;
        std::string bytes;
        std::string stored;
    };
    // Traced case by case: a new name is stored as given. Different bytes under a taken name get
    // _1, then _2. Bytes equal to an existing copy reuse its name. ".png" has only a leading dot,
    // so the suffix goes at the end ("_png_1" is not made; it becomes ".png_1"). "a.b.png" splits
    // at its last dot into "a.b_1.png".
    Case const cases[] = {
        { "picture", "1", "picture" }, { "picture", "2", "picture_1" }, { "picture", "3", "picture_2" }, { "picture", "2", "picture_1" },
        { ".png", "1", ".png" },       { ".png", "2", ".png_1" },       { "a.b.png", "1", "a.b.png" },   { "a.b.png", "2", "a.b_1.png" },
    };
    for (auto const& c : cases) {
        auto stored = store_unique(media, c.name, c.bytes);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(*stored, c.stored) << c.name << " " << c.bytes;
        EXPECT_EQ(read_file(media / *stored), c.bytes);
    }
    // Each file is written through a temporary, and none may be left behind.
    for (auto const& entry : fs::directory_iterator(media))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"));
}

TEST_F(DocumentTest, PickedImagesAreGrantedUnlessCancelled)
{
    m_dialogs.answer = std::nullopt;
    // A cancelled dialog answers null and grants no files.
    EXPECT_EQ(call("pick_image_files", { { "multiple", false } }), Json(nullptr));
    EXPECT_TRUE(m_state.picked_image_files.get().empty());
    ASSERT_EQ(m_dialogs.filters.size(), 1u);
    EXPECT_EQ(m_dialogs.filters[0].name, "Images");
    EXPECT_EQ(m_dialogs.filters[0].extensions,
              (std::vector<std::string> { "png", "jpg", "jpeg", "gif", "bmp", "webp", "svg", "tif", "tiff", "emf", "wmf" }));

    m_dialogs.answer = std::vector<fs::path> { "/p/a.png", "/p/b.jpg" };
    // The multiple flag reaches the dialog, and the chosen paths are both answered and stored in
    // state.
    EXPECT_EQ(call("pick_image_files", { { "multiple", true } }), (Json { "/p/a.png", "/p/b.jpg" }));
    EXPECT_TRUE(m_dialogs.multiple);
    EXPECT_EQ(m_state.picked_image_files.get(), (std::vector<fs::path> { "/p/a.png", "/p/b.jpg" }));
}

} // namespace
} // namespace vz

namespace vz {
namespace {

TEST_F(DocumentTest, TextFilesReachTheConverterWithTheirDetectedOptions)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string source;  // the file the converter reads
        std::string options; // the text option lines of the parameter file
    };
    // crlf.csv, lf.csv and wide.txt reach the converter as a read copy, while open.csv, wide.csv
    // and latin.txt go as they are. Either way, the detected encoding and, for .csv, the delimiter
    // are written as the last lines of the parameter file.
    Case const cases[] = {
        { "crlf.csv", "a;b\r\n1;2\r\n", "vl-read-copy.csv", "<m_nCsvTxtEncoding>46</m_nCsvTxtEncoding>\n<m_nCsvDelimiter>2</m_nCsvDelimiter>\n" },
        { "lf.csv", "a,b\n", "vl-read-copy.csv", "<m_nCsvTxtEncoding>46</m_nCsvTxtEncoding>\n<m_nCsvDelimiter>4</m_nCsvDelimiter>\n" },
        { "open.csv", "a\tb\t\"c\nd\"", "open.csv", "<m_nCsvTxtEncoding>46</m_nCsvTxtEncoding>\n<m_nCsvDelimiter>1</m_nCsvDelimiter>\n" },
        { "wide.csv", std::string("\xFF\xFE" "a\0;\0b\0\n\0", 10), "wide.csv",
          "<m_nCsvTxtEncoding>48</m_nCsvTxtEncoding>\n<m_nCsvDelimiter>2</m_nCsvDelimiter>\n" },
        { "wide.txt", std::string("\xFE\xFF\0h\0i", 6), "vl-read-copy.txt", "<m_nCsvTxtEncoding>46</m_nCsvTxtEncoding>\n" },
        { "latin.txt", "caf\xE9\n", "latin.txt", "<m_nCsvTxtEncoding>44</m_nCsvTxtEncoding>\n" },
    };
    for (auto const& c : cases) {
        write_file(docs() / c.name, c.bytes);
        ASSERT_TRUE(open(docs() / c.name)) << c.name;
        auto params = read_file(resources() / "last-params.xml");
        // 13 is the length of "<m_sFileFrom>", so from starts at the source path.
        auto from = params.substr(params.find("<m_sFileFrom>") + 13);
        EXPECT_EQ(fs::path(from.substr(0, from.find('<'))).filename(), c.source) << c.name;
        // The option lines must come directly after the temp-dir line and close the task element.
        EXPECT_THAT(params, ::testing::EndsWith("</m_sTempDir>\n" + c.options + "</TaskQueueDataConvert>")) << c.name;
        // Read copies are removed once the open is done.
        EXPECT_FALSE(fs::exists(instance() / "vl-read-copy.csv"));
        EXPECT_FALSE(fs::exists(instance() / "vl-read-copy.txt"));
    }
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=crlf.csv format=260 encoding=46 delimiter=Some(2) crlf=true trailing_breaks=1\n"));
    // wide.txt is logged with encoding 49, yet its read copy reaches the converter with option 46.
    EXPECT_THAT(log(), HasSubstr("[OPEN] start file=wide.txt format=69 encoding=49 delimiter=None crlf=false trailing_breaks=0\n"));
    ASSERT_TRUE(m_state.text_format.get());
    // text_format holds the last text file's detection (latin.txt's 44), and opening a .docx
    // resets it to nothing.
    EXPECT_EQ(m_state.text_format.get()->encoding, 44u);

    write_file(docs() / "plain.docx", "content");
    ASSERT_TRUE(open(docs() / "plain.docx"));
    EXPECT_EQ(m_state.text_format.get(), std::nullopt);
}

TEST_F(DocumentTest, BrokenUtf16TextFailsToOpen)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    // Each case must fail to open with the exact error shown. odd.txt has 3 bytes after the
    // two-byte mark. lone.txt has a high surrogate as code unit 1 with no low one after it.
    // low.txt starts with a low surrogate.
    Case const cases[] = {
        { "odd.txt", std::string("\xFF\xFE" "abc", 5), "not valid UTF-16 text: odd length of 3 bytes" },
        { "lone.txt", std::string("\xFF\xFE" "a\0\0\xD8" "b\0", 8), "not valid UTF-16 text: unpaired surrogate 0xD800 at code unit 1" },
        { "low.txt", std::string("\xFE\xFF\xDC\x01", 4), "not valid UTF-16 text: unpaired surrogate 0xDC01 at code unit 0" },
    };
    for (auto const& c : cases) {
        write_file(docs() / c.name, c.bytes);
        auto opened = open(docs() / c.name);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.error);
        // The log prefixes these errors with "read copy: ".
        EXPECT_THAT(log(), HasSubstr(fmt::format("[OPEN] failed file={} error=read copy: {}\n", c.name, c.error)));
    }
}

// The same roads with our real converter, built beside the tests.
class RealConverterTest : public DocumentTest {
protected:
    void install_converter() override
    {
        fs::create_directories(resources());
        // Links, rather than copies, to the built binaries, templates and editors, so each test
        // runs against the current build.
        for (auto name : { "binaries", "templates", "editors" })
            fs::create_directory_symlink(fs::path(VELORA_BUILD_DIR) / name, resources() / name);
    }

    // Open, hand the same document back, save over the file.
    void open_and_save(fs::path const& file)
    {
        auto opened = open(file);
        ASSERT_TRUE(opened) << opened.error();
        // The document returned by open is sent back unchanged before the save, so any difference
        // in the saved file comes from the round trip itself.
        ASSERT_TRUE(call("write_editor_bin", { { "data", *opened } }));
        auto saved = call("save_file", { { "data", "" } });
        ASSERT_TRUE(saved) << saved.error();
    }
};

TEST_F(RealConverterTest, UnchangedTextComesBackByteForByte)
{
    auto utf16le = [](std::u16string const& text, bool mark) {
        std::string bytes = mark ? "\xFF\xFE" : "";
        for (auto unit : text)
            bytes += { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
        return bytes;
    };
    auto utf16be = [](std::u16string const& text) {
        std::string bytes = "\xFE\xFF";
        for (auto unit : text)
            bytes += { static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF) };
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::string summary;
    };
    // Each case must come back byte for byte with the summary logged. cut.txt places a two-byte
    // UTF-8 character at offset 65535. long-tail.txt ends in three breaks after 70,000 bytes.
    // late-latin.txt has its only non-UTF-8 byte after 200 KiB and is still detected as 44.
    Case const cases[] = {
        { "quoted.csv", "a;b;\"c,d;e,f\"\n1;2;3\n", " encoding=46 delimiter=Some(2) crlf=false trailing_breaks=1" },
        { "ties.csv", "a,b;c,d;e\nf,g;h,i;j\n", " encoding=46 delimiter=Some(4) crlf=false trailing_breaks=1" },
        { "marked.csv", "\xEF\xBB\xBFname;city\r\nAna;M\xC3\xA1laga\r\n", " encoding=46 delimiter=Some(2) crlf=true trailing_breaks=1" },
        { "bare.csv", "x,y\n1,2", " encoding=46 delimiter=Some(4) crlf=false trailing_breaks=0" },
        { "wide-le.csv", utf16le(u"x;y\r\n1;\u00e9\r\n", true), " encoding=48 delimiter=Some(2) crlf=true trailing_breaks=1" },
        { "wide-le.txt", utf16le(u"Hello\nw\u00f6rld \U0001F600\n", true), " encoding=48 delimiter=None crlf=false trailing_breaks=1" },
        { "wide-be.txt", utf16be(u"Hello\r\nWorld\r\n\r\n"), " encoding=49 delimiter=None crlf=true trailing_breaks=2" },
        { "crlf.txt", "one\r\ntwo\r\n\r\n", " encoding=46 delimiter=None crlf=true trailing_breaks=2" },
        { "cp1252.txt", "caf\xE9 \x80 \x93ok\x94\n", " encoding=44 delimiter=None crlf=false trailing_breaks=1" },
        { "cut.txt", std::string(65535, 'a') + "\xC3\xA9" + "tail\n", " encoding=46 delimiter=None crlf=false trailing_breaks=1" },
        { "long-tail.txt", std::string(70000, 'b') + "\n\n\n", " encoding=46 delimiter=None crlf=false trailing_breaks=3" },
        { "cr.txt", "one\rtwo\r\r", " encoding=46 delimiter=None crlf=false trailing_breaks=2 breaks=cr" },
        { "cr.csv", "a;b\r1;\"x\ry\"\r", " encoding=46 delimiter=Some(2) crlf=false trailing_breaks=1 breaks=cr" },
        { "bare-le.txt", utf16le(u"Hello\r\nw\u00f6rld\r\n", false), " encoding=48 delimiter=None crlf=true trailing_breaks=1 mark=none" },
        { "bare-be.csv", std::string("\0x\0;\0y\0\n", 8), " encoding=49 delimiter=Some(2) crlf=false trailing_breaks=1 mark=none" },
        { "late-latin.txt", std::string(200 * 1024, 'x') + "caf\xE9\n", " encoding=44 delimiter=None crlf=false trailing_breaks=1" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(docs() / c.name, c.bytes);
        open_and_save(docs() / c.name);
        // The format is 260 for .csv and 69 for any other text file here.
        EXPECT_THAT(log(), HasSubstr(fmt::format("[OPEN] start file={} format={}{}\n", c.name, c.name.ends_with(".csv") ? 260 : 69, c.summary)));
        EXPECT_EQ(read_file(docs() / c.name), c.bytes);
    }
    // Every case saved without a restore problem being logged.
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("could not restore")));
}

TEST_F(RealConverterTest, SpecialFilesAreRefusedBeforeAnythingReadsThem)
{
    fs::create_directories(docs());
    for (auto name : { "pipe.txt", "pipe.csv", "pipe.docx" }) {
        SCOPED_TRACE(name);
        // A FIFO with no writer would block whoever opens it for reading, so both open and insert
        // must refuse it from its file type alone.
        ASSERT_EQ(::mkfifo((docs() / name).c_str(), 0600), 0);
        auto opened = open(docs() / name);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), fmt::format("Cannot open {}: not a regular file", (docs() / name).string()));
        auto inserted = call("convert_for_insert", { { "path", (docs() / name).string() } });
        ASSERT_FALSE(inserted);
        EXPECT_EQ(inserted.error(), fmt::format("Cannot open {}: not a regular file", (docs() / name).string()));
    }
}

TEST_F(RealConverterTest, Windows1252KeepsWhatItCanHold)
{
    write_file(docs() / "notes.txt", "caf\xE9\n");
    ASSERT_TRUE(open(docs() / "notes.txt"));
    // The edited text adds a euro sign, which windows-1252 can hold, and a CJK character, which it
    // cannot.
    std::string edited = "DOCY;v1;{\"kind\":\"word\",\"body\":[{\"type\":\"p\",\"runs\":[{\"text\":\"caf\\u00e9 \\u20ac \\u4e2d\"}]}]}";
    ASSERT_TRUE(call("write_editor_bin", { { "data", base64_encode(edited) } }));
    ASSERT_TRUE(call("save_file", { { "data", "" } }));
    // The é and the € keep single-byte forms, and the CJK character becomes '?'. The log counts
    // that one replacement.
    EXPECT_EQ(read_file(docs() / "notes.txt"), "caf\xE9 \x80 ?\n");
    EXPECT_THAT(log(), HasSubstr("[SAVE] 1 characters windows-1252 cannot hold were written as '?'\n"));
}

TEST_F(RealConverterTest, Windows1252SavesAreCountedBeforehandAndCanTurnToUtf8)
{
    struct Case {
        std::string name;
        std::string bytes;
        std::string edited_text; // JSON text of the one paragraph or cell
        int replaced;
        std::string saved_as_utf8;
    };
    // The replaced counts match the characters windows-1252 lacks: two CJK in notes.txt, none in
    // plain.txt (é and € both fit), one in table.csv.
    Case const cases[] = {
        { "notes.txt", "caf\xE9\n", "caf\\u00e9 \\u4e2d\\u6587", 2, "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n" },
        { "plain.txt", "caf\xE9\r\n", "caf\\u00e9 \\u20ac", 0, "caf\xC3\xA9 \xE2\x82\xAC\r\n" },
        { "table.csv", "caf\xE9;1\n", "\\u4e2d", 1, "\xE4\xB8\xAD\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(docs() / c.name, c.bytes);
        ASSERT_TRUE(open(docs() / c.name));
        std::string edited = c.name.ends_with(".csv")
            ? "XLSY;v1;{\"kind\":\"cell\",\"sheets\":[{\"name\":\"Sheet1\",\"cells\":[{\"ref\":\"A1\",\"type\":\"s\",\"value\":\"" + c.edited_text + "\"}]}]}"
            : "DOCY;v1;{\"kind\":\"word\",\"body\":[{\"type\":\"p\",\"runs\":[{\"text\":\"" + c.edited_text + "\"}]}]}";
        ASSERT_TRUE(call("write_editor_bin", { { "data", base64_encode(edited) } }));
        auto checked = call("check_text_encoding", { { "path", (docs() / c.name).string() } });
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(*checked, (Json { { "encoding", 44 }, { "replaced", c.replaced } }));
        // A docx target of the same document is no text file: nothing to count.
        EXPECT_EQ(call("check_text_encoding", { { "path", (docs() / "x.docx").string() } }), (Json { { "encoding", 0 }, { "replaced", 0 } }));
        EXPECT_EQ(call("use_utf8_for_text"), Json("ok"));
        // The first switch answers "ok" and a repeat answers "unchanged".
        EXPECT_EQ(call("use_utf8_for_text"), Json("unchanged"));
        ASSERT_TRUE(call("save_file", { { "data", "" } }));
        // After the switch, the save writes UTF-8 and keeps each file's line ending.
        EXPECT_EQ(read_file(docs() / c.name), c.saved_as_utf8);
        // The files used to count replacements are removed after the check.
        EXPECT_FALSE(fs::exists(instance() / "vl-encoding-check.txt"));
        EXPECT_FALSE(fs::exists(instance() / "vl-encoding-check.csv"));
    }
    EXPECT_THAT(log(), HasSubstr("[SAVE] windows-1252 cannot hold 2 characters of notes.txt\n"));
    EXPECT_THAT(log(), HasSubstr("[SAVE] the text is saved as UTF-8 instead of windows-1252, as the user chose\n"));
}

TEST_F(RealConverterTest, SaveAsPdfExportsWithoutMovingTheDocument)
{
    fs::create_directories(temp_root());
    // The PDF export needs the font cache prepared under the temp root and set on the converter
    // context.
    FontCache cache(temp_root(), m_state.instance_id, resources());
    cache.prepare_at_startup();
    m_context.converter.font_cache = &cache;

    write_file(docs() / "report.txt", "Quarterly figures\n");
    ASSERT_TRUE(open(docs() / "report.txt"));
    m_state.document_modified.set(true);
    auto exported = call("save_file_as", { { "path", (docs() / "copy.pdf").string() } });
    ASSERT_TRUE(exported) << exported.error() << log();
    EXPECT_EQ(read_file(docs() / "copy.pdf").substr(0, 5), "%PDF-");
    EXPECT_THAT(log(), HasSubstr("[PDF] start platform=linux output=copy.pdf\n"));
    // An export leaves the open document's path and modified flag as they were.
    EXPECT_EQ(call("get_current_path"), Json((docs() / "report.txt").string()));
    EXPECT_TRUE(m_state.document_modified.get());
}

} // namespace
} // namespace vz

namespace vz {
namespace {

// Saving onto what the user has: links, permissions, other writers and leftovers.
class SaveTargetTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        ::setenv("FAKE_X2T_MODE", "copy", 1);
    }

    Result<Json> write_document(std::string_view bytes) { return call("write_editor_bin", { { "data", base64_encode(bytes) } }); }
    Result<Json> save() { return call("save_file", { { "data", "" } }); }
    Result<Json> save_as(fs::path const& target) { return call("save_file_as", { { "path", target.string() } }); }

    std::vector<std::string> names_in(fs::path const& dir) const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    // A process id that belonged to a process that has ended.
    static pid_t ended_pid()
    {
        // The child exits at once and is reaped, so the returned pid belonged to a process that
        // has ended.
        pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        int status = 0;
        ::waitpid(child, &status, 0);
        return child;
    }
};

TEST_F(SaveTargetTest, FailedSavesTellTheirRealCause)
{
    struct Case {
        std::string name;
        std::function<fs::path()> prepare; // answers the target
        std::string mode;
        std::string cause;
    };
    // Each prepare builds an obstacle and returns the target. The expected error starts with a tag
    // naming the cause, and the disk-full case keeps the converter's own text in parentheses.
    Case const cases[] = {
        { "read-only file",
          [&] {
              write_file(docs() / "locked.docx", "theirs");
              fs::permissions(docs() / "locked.docx", fs::perms::owner_read | fs::perms::group_read);
              return docs() / "locked.docx";
          },
          "copy", "save-read-only: Cannot save " + (docs() / "locked.docx").string() + ": the file is read-only" },
        { "target is a folder",
          [&] {
              fs::create_directories(docs() / "folder.docx");
              return docs() / "folder.docx";
          },
          "copy", "save-not-a-file: Cannot save " + (docs() / "folder.docx").string() + ": it is a folder, not a file" },
        { "target is a pipe",
          [&] {
              ::mkfifo((docs() / "pipe.docx").c_str(), 0644);
              return docs() / "pipe.docx";
          },
          "copy", "save-not-a-file: Cannot save " + (docs() / "pipe.docx").string() + ": it is not a regular file" },
        { "missing folder", [&] { return docs() / "gone" / "x.docx"; }, "copy",
          "save-no-folder: Cannot save " + (docs() / "gone" / "x.docx").string() + ": the folder " + (docs() / "gone").string() +
              " does not exist" },
        { "full disk", [&] { return docs() / "full.docx"; }, "full",
          "save-no-space: Cannot save " + (docs() / "full.docx").string() +
              ": no space left on the disk (x2t conversion failed (exit code 1): cannot write the package: No space left on device\n)" },
        { "converter failure", [&] { return docs() / "bad.docx"; }, "fail", "x2t conversion failed (exit code 3): bad input: cannot parse\n" },
    };
    write_file(docs() / "report.docx", "the user's work");
    ASSERT_TRUE(open(docs() / "report.docx"));
    ASSERT_TRUE(write_document("edited"));
    for (auto const& c : cases) {
        auto target = c.prepare();
        ::setenv("FAKE_X2T_MODE", c.mode.c_str(), 1);
        auto saved = save_as(target);
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error(), c.cause) << c.name;
        EXPECT_THAT(log(), HasSubstr(fmt::format("[SAVE] failed file={} error={}", target.string(), c.cause))) << c.name;
    }
    EXPECT_EQ(read_file(docs() / "locked.docx"), "theirs");
    EXPECT_EQ(m_state.current_path.get(), docs() / "report.docx");
    // Nothing half-made is left beside the user's files.
    EXPECT_EQ(names_in(docs()), (std::vector<std::string> { "folder.docx", "locked.docx", "pipe.docx", "report.docx" }));

    // A plain save onto a file that became read-only is refused the same way.
    ::setenv("FAKE_X2T_MODE", "copy", 1);
    // A plain save onto the open document is refused the same way once the file becomes read-only,
    // and the file keeps its content.
    fs::permissions(docs() / "report.docx", fs::perms::owner_read);
    auto refused = save();
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), ::testing::StartsWith("save-read-only: "));
    EXPECT_EQ(read_file(docs() / "report.docx"), "the user's work");
}

TEST(SaveErrorTextTest, FileSystemErrorsCarryTheirCause)
{
    struct Case {
        int error;
        std::string_view cause;
    };
    // EACCES, EPERM and EROFS share one tag, ENOSPC and EDQUOT another. EIO gets no tag, only the
    // system's text.
    Case const cases[] = {
        { EACCES, "save-no-permission: " }, { EPERM, "save-no-permission: " }, { EROFS, "save-no-permission: " },
        { ENOSPC, "save-no-space: " },      { EDQUOT, "save-no-space: " },     { EISDIR, "save-not-a-file: " },
        { ENOENT, "save-no-folder: " },     { EIO, "" },
    };
    for (auto const& c : cases) {
        auto text = save_error_text("/d/a.docx", std::error_code(c.error, std::generic_category()));
        EXPECT_EQ(text, fmt::format("{}Cannot save /d/a.docx: {}", c.cause, std::strerror(c.error))) << c.error;
    }
}

TEST_F(SaveTargetTest, SymbolicLinksStayLinksAndTheirTargetGetsTheDocument)
{
    write_file(folder() / "real" / "report.docx", "original");
    fs::create_directories(docs());
    fs::create_symlink("../real/report.docx", docs() / "link.docx");
    ASSERT_TRUE(open(docs() / "link.docx"));
    ASSERT_TRUE(write_document("edited"));
    ASSERT_TRUE(save());
    // The link is still a link, and the document landed in its target with no temporary left in
    // either folder.
    EXPECT_TRUE(fs::is_symlink(docs() / "link.docx"));
    EXPECT_EQ(read_file(folder() / "real" / "report.docx"), "edited");
    EXPECT_EQ(names_in(docs()), std::vector<std::string> { "link.docx" });
    EXPECT_EQ(names_in(folder() / "real"), std::vector<std::string> { "report.docx" });
}

TEST_F(SaveTargetTest, HardLinkedFilesAreWrittenInPlaceForEveryName)
{
    write_file(docs() / "report.docx", "original content");
    fs::create_hard_link(docs() / "report.docx", docs() / "other-name.docx");
    // The inode is taken before the save and must be unchanged after it. That shows the file was
    // rewritten in place, so every hard-linked name sees the new content.
    auto inode = disk_identity_of(docs() / "report.docx")->inode;
    ASSERT_TRUE(open(docs() / "report.docx"));
    ASSERT_TRUE(write_document("short"));
    ASSERT_TRUE(save());
    EXPECT_EQ(read_file(docs() / "other-name.docx"), "short");
    EXPECT_EQ(disk_identity_of(docs() / "report.docx")->inode, inode);
    // Both names still point at the same file after the save.
    EXPECT_EQ(fs::hard_link_count(docs() / "report.docx"), 2u);
    EXPECT_EQ(names_in(docs()), (std::vector<std::string> { "other-name.docx", "report.docx" }));
}

TEST_F(SaveTargetTest, CopiesLeftByEndedSavesAreRemovedWhenTheDocumentIsOpenedOrSaved)
{
    auto dead = ended_pid();
    auto own = ::getpid();
    // Copies named after a process that has ended and after this document are removed at open. The
    // kept list covers this process's own copy, pid 1, another document, and a counter that is not
    // a number.
    std::vector<std::string> const strays = {
        fmt::format(".report.vl-save-{}-3.docx", dead),
        fmt::format(".report.vl-save-{}-4.pdf", dead),
    };
    std::vector<std::string> const kept = {
        fmt::format(".report.vl-save-{}-9.docx", own), // this process's own, maybe in progress
        ".report.vl-save-1-2.docx",                    // a live process
        fmt::format(".other.vl-save-{}-1.docx", dead), // another document
        fmt::format(".report.vl-save-{}-x.docx", dead), // not our name
    };
    write_file(docs() / "report.docx", "content");
    for (auto const& name : strays)
        write_file(docs() / name, "stray");
    for (auto const& name : kept)
        write_file(docs() / name, "keep");
    ASSERT_TRUE(open(docs() / "report.docx"));
    auto expected = kept;
    expected.push_back("report.docx");
    std::ranges::sort(expected);
    EXPECT_EQ(names_in(docs()), expected);
    EXPECT_THAT(log(), HasSubstr("[SAVE] removed 2 copies left by ended saves"));

    // A stray that reappears is removed again at the next save, not only at open.
    write_file(docs() / strays[0], "stray again");
    ASSERT_TRUE(write_document("edited"));
    ASSERT_TRUE(save());
    EXPECT_EQ(names_in(docs()), expected);
}

TEST_F(SaveTargetTest, AFileChangedOnDiskIsNotOverwrittenWithoutBeingAsked)
{
    write_file(docs() / "report.docx", "opened");
    ASSERT_TRUE(open(docs() / "report.docx"));
    ASSERT_TRUE(write_document("mine"));
    // Another window saves the same file meanwhile.
    write_file(docs() / "report.docx", "the other window's version");
    auto refused = save();
    ASSERT_FALSE(refused);
    // A file changed by someone else since the last open or save is refused, and that content is
    // kept.
    EXPECT_EQ(refused.error(), "save-changed-on-disk: " + (docs() / "report.docx").string() + " was changed on disk since it was opened or last saved");
    EXPECT_EQ(read_file(docs() / "report.docx"), "the other window's version");

    // overwrite set to true lets the save go ahead anyway.
    ASSERT_TRUE(call("save_file", { { "data", "" }, { "overwrite", true } }));
    EXPECT_EQ(read_file(docs() / "report.docx"), "mine");
    // What this window wrote itself is no change from outside.
    ASSERT_TRUE(write_document("mine again"));
    // This window's own save updates what counts as the file's last known state, so the next save
    // goes through.
    ASSERT_TRUE(save());
    EXPECT_EQ(read_file(docs() / "report.docx"), "mine again");
}

TEST_F(SaveTargetTest, ConcurrentSavesRunOneAfterTheOther)
{
    write_file(docs() / "report.docx", "opened");
    ASSERT_TRUE(open(docs() / "report.docx"));
    std::vector<std::string> versions;
    // Twenty versions of 64 KiB, each a single repeated letter, so any mixing of two saves shows
    // in the final content.
    for (int i = 0; i < 20; ++i)
        versions.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));
    std::vector<std::string> errors(versions.size());
    {
        // The jthreads join when this block ends, so the checks below run after every save has
        // finished.
        std::vector<std::jthread> savers;
        for (std::size_t i = 0; i < versions.size(); ++i) {
            savers.emplace_back([&, i] {
                auto written = write_document(versions[i]);
                auto saved = written ? save() : written;
                if (!saved)
                    errors[i] = saved.error();
            });
        }
    }
    for (auto const& error : errors)
        EXPECT_EQ(error, "");
    auto final_content = read_file(docs() / "report.docx");
    // The writes and the saves may interleave across threads, but the file must end up holding one
    // whole version.
    EXPECT_NE(std::ranges::find(versions, final_content), versions.end()) << "a torn or mixed save: " << final_content.size() << " bytes";
    EXPECT_EQ(names_in(docs()), std::vector<std::string> { "report.docx" });
}

TEST_F(SaveTargetTest, ADocumentSentInPartsReplacesEditorBinOnlyWhenWhole)
{
    write_file(instance() / "Editor.bin", "previous");
    // The payload is 36 base64 characters: 25 bytes make nine groups of four.
    auto text = base64_encode(std::string_view("DOCY;v1;{\"parts\":[1,2,3]}"));
    auto part = [&](std::size_t offset, std::size_t length, std::size_t total) {
        return call("write_editor_bin", { { "data", text.substr(offset, length) }, { "offset", offset }, { "total", total } });
    };
    // A first part is accepted but not applied: Editor.bin changes only once the whole payload has
    // arrived.
    ASSERT_EQ(part(0, 8, text.size()), Json("ok"));
    EXPECT_EQ(read_file(instance() / "Editor.bin"), "previous");

    struct Case {
        std::size_t offset;
        std::size_t length;
        std::size_t total;
        std::string error;
    };
    // Refused, in order: a gap after the 8 characters received, a part that does not fit, a new
    // total starting at a non-zero offset, and an oversized total. The oversized total is checked
    // with the same size guard as a single upload.
    Case const refused[] = {
        { 12, 4, text.size(), fmt::format("Editor.bin arrived out of order: part at 12 of {}, expected 8", text.size()) },
        { 8, 6, text.size(), fmt::format("Editor.bin part at 8 does not fit a payload of {} characters", text.size()) },
        { 8, 4, text.size() + 4, fmt::format("Editor.bin arrived out of order: part at 8 of {}, expected 0", text.size() + 4) },
        { 0, 4, 715'827'884, "Editor.bin is too large: about 536870913 bytes, limit 536870912 bytes" },
    };
    for (auto const& c : refused) {
        auto answer = part(c.offset, c.length, c.total);
        ASSERT_FALSE(answer) << c.offset;
        EXPECT_EQ(answer.error(), c.error);
        EXPECT_EQ(read_file(instance() / "Editor.bin"), "previous");
    }
    // The refusals above ended nothing: the upload goes on where it was, unless a new one began.
    ASSERT_EQ(part(0, 8, text.size()), Json("ok"));
    ASSERT_EQ(part(8, 16, text.size()), Json("ok"));
    // The final part completes all 36 characters; Editor.bin is replaced and the part file is
    // gone.
    ASSERT_EQ(part(24, text.size() - 24, text.size()), Json("ok"));
    EXPECT_EQ(read_file(instance() / "Editor.bin"), "DOCY;v1;{\"parts\":[1,2,3]}");
    EXPECT_FALSE(fs::exists(instance() / "Editor.bin.part"));
}

TEST_F(SaveTargetTest, AFullTemporaryFolderSaysSo)
{
    write_file(instance() / "Editor.bin", "previous");
    // A file size limit makes writes fail as a full disk does, for this process only.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { 1024, 1024 };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 4096 bytes exceed the 1024-byte limit, so the document cannot be kept in the temporary
        // folder.
        auto answer = write_document(std::string(4096, 'x'));
        bool said = !answer && answer.error().starts_with("save-no-space-temp: Cannot keep the document in ");
        ::_exit(said ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent sees Editor.bin unchanged and the failure line in the log the child wrote.
    EXPECT_EQ(read_file(instance() / "Editor.bin"), "previous");
    EXPECT_THAT(log(), HasSubstr("[SAVE] failed error=save-no-space-temp: "));
}

} // namespace
} // namespace vz
