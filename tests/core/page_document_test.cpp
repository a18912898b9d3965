/*
 * Tests that the page and the backend agree on which document the page holds, through the command
 * table with a fake converter. Each open or close changes the backend's document key. Saves,
 * save-as, recovery begin and editor-bin writes carry the key the page presents, and a mismatch is
 * refused with the file left as it was. The fixture sets up an instance folder and its lock,
 * registers the file, recovery, quit and page-document commands, and routes every call through the
 * same argument check as a real command. Separate tests cover the arguments for a new window and
 * starting a detached program.
 */
#include "page_document.h"

#include <functional>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app_quit.h"
#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "fake_converter.h"
#include "file_ops.h"
#include "process.h"
#include "recovery.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The page and the backend agreeing on which document the page holds, through the command table.
class PageDocumentTest : public test::TempFolderTest {
protected:
    // FAKE_X2T_MODE is cleared so a value left in the environment cannot change how the fake
    // converter behaves; the converter is then installed where the context's resource folder
    // points.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::unsetenv("FAKE_X2T_MODE");
        test::install_fake_converter(resources());
        auto instance = create_instance_folder(temp_root());
        m_state.temp_root = temp_root();
        m_state.data_folder = folder() / "data";
        m_state.instance_id = instance.id;
        m_state.instance_folder = instance.folder;
        // The instance lock is moved into the state, which holds it for the rest of the test.
        m_state.instance_lock.set(std::move(instance.lock));
        register_file_commands(m_table);
        register_recovery_commands(m_table);
        register_app_quit_commands(m_table);
        register_page_document_commands(m_table);
        m_context.converter.resource_folder = resources();
    }

    fs::path resources() const { return folder() / "app"; }
    fs::path docs() const { return folder() / "docs"; }
    std::string key() { return document_key(m_state); }

    // An unknown name or arguments that fail the command's declared check return an error without
    // running. Otherwise a fresh dispatcher runs on the shared context, so state persists between
    // calls.
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        auto const* command = m_table.find(name);
        if (!command)
            return fail("unknown command");
        if (auto checked = check_arguments(*command, args); !checked)
            return fail(checked.error());
        return Dispatcher(m_table, m_context, m_inline, m_inline).run({ name, std::move(args) });
    }
    // The file starts as "original"; a save that goes through leaves the fake converter's
    // "converted" in it.
    fs::path open(std::string const& name)
    {
        write_file(docs() / name, "original");
        EXPECT_TRUE(call("open_file", { { "path", (docs() / name).string() } }));
        return docs() / name;
    }
    Result<Json> write_bin(std::string const& doc_key)
    {
        return call("write_editor_bin", { { "data", base64_encode(std::string_view("DOCY;v1;{}")) }, { "docKey", doc_key } });
    }
    // On failure the error text is returned in place of an id, so callers check the result's
    // shape.
    std::string begin(std::optional<std::string> doc_key = std::nullopt)
    {
        Json args = { { "name", "a.docx" }, { "docType", "word" }, { "data", base64_encode(std::string_view("DOCY;v1;{}")) } };
        if (doc_key)
            args["docKey"] = *doc_key;
        auto id = call("recovery_begin", args);
        return id ? id->get<std::string>() : id.error();
    }
    // count is the number of changes sent; a null deleteIndex means no undo.
    Result<Json> change(std::vector<std::string> const& changes, Json delete_index = nullptr)
    {
        return call("save_changes", { { "changes", changes }, { "deleteIndex", delete_index }, { "count", changes.size() } });
    }
    std::string log() const { return read_file(folder() / "test.log"); }

    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    Context m_context { m_state, m_window, m_app };
};

TEST_F(PageDocumentTest, ASaveOverAFileNeedsTheEditorToHoldThatFilesDocument)
{
    auto file = open("report.docx");
    auto opened_key = key();
    // written_with is the key the editor bytes were written under and presented is the key given
    // to save_file. Only the opened document's key in both lets the save through.
    struct Case {
        std::string label;
        std::string written_with;
        std::string presented;
        std::optional<std::string> error;
    };
    Case const cases[] = {
        { "the document opened from the file", opened_key, opened_key, std::nullopt },
        { "an editor that opened its own empty document", "", "", "the editor holds no document opened from report.docx" },
        { "a page left over from an earlier document", m_state.instance_id + "/1", m_state.instance_id + "/1", "no document opened from report.docx" },
        { "bytes written for another document", "", opened_key, "is not the editor's current document" },
    };
    for (auto const& c : cases) {
        write_file(file, "original");
        // The file is reset by the test, not by another program: a save must not take it for one.
        remember_disk_identity(m_state, file);
        ASSERT_TRUE(write_bin(c.written_with)) << c.label;
        auto saved = call("save_file", { { "data", "" }, { "docKey", c.presented } });
        if (!c.error) {
            EXPECT_TRUE(saved) << c.label << ": " << saved.error();
            EXPECT_EQ(read_file(file), "converted") << c.label;
            continue;
        }
        ASSERT_FALSE(saved) << c.label;
        EXPECT_THAT(saved.error(), StartsWith(std::string(kDocumentMismatch))) << c.label;
        EXPECT_THAT(saved.error(), HasSubstr(*c.error)) << c.label;
        EXPECT_EQ(read_file(file), "original") << c.label;
    }
    // The refusal is also logged under [SAVE].
    EXPECT_THAT(log(), HasSubstr("[SAVE] refused: the editor holds no document opened from report.docx\n"));
}

TEST_F(PageDocumentTest, SaveAsOfAnUnboundDocumentMayWriteANewFileButNotTheOpenOne)
{
    auto file = open("report.docx");
    ASSERT_TRUE(write_bin(""));
    // An empty key means no document bound to a file, so writing over the open file is refused.
    auto over = call("save_file_as", { { "path", file.string() }, { "docKey", "" } });
    ASSERT_FALSE(over);
    EXPECT_EQ(read_file(file), "original");

    EXPECT_TRUE(call("save_file_as", { { "path", (docs() / "copy.docx").string() }, { "docKey", "" } }));
    EXPECT_EQ(read_file(docs() / "copy.docx"), "converted");
    // A caller that presents no key (the channel's older form) is not checked.
    write_file(file, "original");
    EXPECT_TRUE(call("save_file_as", { { "path", file.string() } }));
}

// Opening second.docx gives a new key, so bytes written under the first document's key cannot be
// saved over second.docx.
TEST_F(PageDocumentTest, AnOpenedDocumentsNewKeyOutdatesTheBytesWrittenForTheOldOne)
{
    open("first.docx");
    ASSERT_TRUE(write_bin(key()));
    auto old_key = key();
    auto second = open("second.docx");
    auto saved = call("save_file", { { "data", "" }, { "docKey", old_key } });
    ASSERT_FALSE(saved);
    EXPECT_EQ(read_file(second), "original");
}

TEST_F(PageDocumentTest, ABeginNeverReplacesTheChangesOfTheOpenDocumentsSession)
{
    auto id = begin(key());
    ASSERT_TRUE(has_recovery_id_shape(id)) << id;
    auto folder = recovery_root(m_state.data_folder) / id;
    ASSERT_EQ(change({ "1;aaaa" }), Json("ok"));

    // A begin with the open document's key is refused while its session holds changes, so the
    // recorded batch survives. Each change is stored quoted and followed by a comma.
    auto again = call("recovery_begin", { { "name", "a" }, { "docType", "word" }, { "data", "" }, { "docKey", key() } });
    ASSERT_FALSE(again);
    EXPECT_EQ(read_file(folder / kChangesFile), "\"1;aaaa\",");
    EXPECT_THAT(log(), HasSubstr("[RECOVER] begin refused: the open document's session holds changes\n"));

    // Another document's begin ends this session as before.
    auto other = begin(m_state.instance_id + "/99");
    EXPECT_TRUE(has_recovery_id_shape(other)) << other;
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(PageDocumentTest, AReloadedPageResumesTheSessionAndNumbersItsBatchesAfterIt)
{
    // With no session there is nothing to resume, so the answer is null.
    EXPECT_EQ(call("recovery_resume"), Json(nullptr));
    auto id = begin(key());
    ASSERT_EQ(change({ "1;aaaa", "2;bbbb" }), Json("ok"));
    ASSERT_TRUE(call("set_document_modified", { { "modified", true } }));

    auto resumed = call("recovery_resume");
    ASSERT_TRUE(resumed) << resumed.error();
    EXPECT_EQ((*resumed)["id"], id);
    EXPECT_EQ(base64_decode((*resumed)["data"].get<std::string>()), std::string("DOCY;v1;{}"));
    EXPECT_EQ((*resumed)["changes"], Json({ "1;aaaa", "2;bbbb" }));
    EXPECT_EQ((*resumed)["name"], "a.docx");
    EXPECT_EQ((*resumed)["docType"], "word");
    EXPECT_EQ((*resumed)["modified"], true);

    // The resumed page's first undo (index 0) keeps what it replayed.
    ASSERT_EQ(change({ "1;cccc" }), Json("ok"));
    ASSERT_EQ(change({}, 0), Json("ok"));
    EXPECT_EQ(read_file(recovery_root(m_state.data_folder) / id / kChangesFile), "\"1;aaaa\",\"2;bbbb\",");
}

TEST_F(PageDocumentTest, ClosingTheDocumentLeavesNothingASaveCouldWriteOver)
{
    auto file = open("report.docx");
    auto id = begin(key());
    ASSERT_TRUE(write_bin(key()));
    auto old_key = key();
    ASSERT_TRUE(call("set_window_title", { { "name", "report.docx" } }));
    ASSERT_TRUE(call("set_document_modified", { { "modified", true } }));
    // A modified document's title gets a leading ● and the name before " — Velora Zedi".
    EXPECT_EQ(m_window.title, "● report.docx — Velora Zedi");

    EXPECT_EQ(call("close_document"), Json("ok"));
    EXPECT_EQ(m_window.title, "Velora Zedi");
    EXPECT_FALSE(m_state.document_modified.get());
    EXPECT_FALSE(fs::exists(recovery_root(m_state.data_folder) / id));
    EXPECT_EQ(call("get_current_path"), Json(nullptr));
    // Closing moves the key on, so bytes written under the old key no longer match.
    EXPECT_NE(key(), old_key);
    // A page still holding the closed document cannot save it over the file.
    ASSERT_TRUE(write_bin(old_key));
    auto saved = call("save_file", { { "data", "" }, { "docKey", old_key } });
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), StartsWith(std::string(kDocumentMismatch)));
    EXPECT_EQ(read_file(file), "original");

    // Closing with no document changes nothing more.
    auto seq = m_state.doc_seq.get();
    EXPECT_EQ(call("close_document"), Json("ok"));
    EXPECT_EQ(m_state.doc_seq.get(), seq);
}

TEST_F(PageDocumentTest, ABeginAsOpenedCopiesTheOpenedEditorBinUntilAnythingElseTouchesIt)
{
    // asOpened asks the begin to copy the instance's Editor.bin instead of sending data.
    auto begin_as_opened = [this](std::string const& doc_key) {
        return call("recovery_begin", { { "name", "a.docx" }, { "docType", "word" }, { "asOpened", true }, { "docKey", doc_key } });
    };
    auto root = recovery_root(m_state.data_folder);
    for (std::string opener : { "open_file", "create_new" }) {
        write_file(docs() / "report.docx", "original");
        auto opened = opener == "open_file" ? call("open_file", { { "path", (docs() / "report.docx").string() } })
                                            : call("create_new", { { "docType", "word" } });
        ASSERT_TRUE(opened) << opened.error();
        auto id = begin_as_opened(key());
        ASSERT_TRUE(id) << opener << ": " << id.error();
        auto copied = read_file(root / id->get<std::string>() / "Editor.bin");
        EXPECT_FALSE(copied.empty()) << opener;
        // The copied Editor.bin, base64-encoded, equals what open_file or create_new returned to
        // the page.
        EXPECT_EQ(base64_encode(copied), opened->get<std::string>()) << opener;
    }

    struct Case {
        std::string label;
        std::function<void(std::string const& opened_key)> after_open;
        std::string presented_suffix;
    };
    // Each case touches Editor.bin or the document after the open, or presents a different key;
    // after any of them the copy is refused with kNotAsOpened.
    Case const cases[] = {
        { "a write of Editor.bin", [this](auto const& k) { ASSERT_TRUE(write_bin(k)); }, "" },
        { "the first part of a write in parts",
          [this](auto const& k) {
              // Only the first part of an eight-byte write, yet it already counts as touching
              // Editor.bin.
              ASSERT_TRUE(call("write_editor_bin", { { "data", "QUJD" }, { "offset", 0 }, { "total", 8 }, { "docKey", k } }));
          },
          "" },
        { "a reset for a new document", [this](auto const&) { ASSERT_TRUE(reset_for_new_document(m_state)); }, "" },
        { "closing the document", [this](auto const&) { ASSERT_TRUE(call("close_document")); }, "" },
        { "Editor.bin rewritten behind the record", [this](auto const&) { write_file(m_state.instance_folder / "Editor.bin", "DOCY;v1;{\"other\":1}"); }, "" },
        { "a page holding another document", [](auto const&) {}, "x" },
    };
    for (auto const& c : cases) {
        auto file = open("report.docx");
        auto opened_key = key();
        c.after_open(opened_key);
        auto refused = begin_as_opened(opened_key + c.presented_suffix);
        ASSERT_FALSE(refused) << c.label;
        EXPECT_THAT(refused.error(), StartsWith(std::string(kNotAsOpened))) << c.label;
        // A refused begin leaves the recovery slot empty.
        EXPECT_FALSE(m_state.recovery.with([](auto const& slot) { return slot.has_value(); })) << c.label;
        // A refused begin leaves no empty folder to be offered for recovery.
        std::error_code error;
        // The error-code form of the iterator makes a missing root count as empty instead of
        // throwing.
        EXPECT_EQ(std::distance(fs::directory_iterator(root, error), fs::directory_iterator {}), 0) << c.label;
        // The page falls back to sending the bytes, which still begins.
        EXPECT_THAT(begin(opened_key), ::testing::Not(HasSubstr(" "))) << c.label;
    }
}

TEST(NewWindowArguments, ThePathAsTheCommandLineTakesIt)
{
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> arguments;
    };
    // No path or an empty path gives no arguments. A path starting with '-' gets "./" in front so
    // it is not read as an option.
    Case const cases[] = {
        { std::nullopt, {} },
        { "", {} },
        { "/home/u/a.docx", { "/home/u/a.docx" } },
        { "--no-title-bar", { "./--no-title-bar" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(new_window_arguments(c.path), c.arguments) << c.path.value_or("none");
}

class DetachedStartTest : public test::TempFolderTest { };

TEST_F(DetachedStartTest, TheProgramRunsWithItsArgumentsAndAMissingOneIsAnError)
{
    auto program = folder() / "record";
    // The script writes to a temporary file and renames it, so args appears only once it holds the
    // whole line.
    write_file(program, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args.tmp\"\nmv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(start_detached(program, { "/home/u/a b.docx" }));
    // The program runs on its own; wait for what it writes rather than for a time.
    for (int i = 0; i < 1000 && !fs::exists(folder() / "args"); ++i)
        ::usleep(10'000);
    EXPECT_EQ(read_file(folder() / "args"), "/home/u/a b.docx\n");

    auto missing = start_detached(folder() / "nowhere", {});
    ASSERT_FALSE(missing);
    // A missing program fails with the system's error text.
    EXPECT_THAT(missing.error(), HasSubstr("No such file or directory"));
}

} // namespace
} // namespace vz
