/*
 * Tests the crash-recovery store: the check on session id and change text shapes, the reader for
 * the append-only changes file, and the commands that begin, record, mark saved, end, list, load
 * and discard sessions. A session is one folder under the recovery root holding a lock file, the
 * document bytes in Editor.bin, the changes file and a doc.info record. The fixture builds an
 * AppState with its own instance folder and lock, registers the recovery commands and routes them
 * through a Dispatcher. Most tests then read the folder, the active session slot and test.log to
 * see what each step left behind.
 */
#include "recovery.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <sys/mman.h>

#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "config.h"
#include "file_ops.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Ids must be decimal digits, one hyphen, then decimal digits, with no sign, space or path
// characters. Length is not limited: the twenty-nine-digit tail is accepted even though it exceeds
// any 64-bit integer.
TEST(RecoveryShapeTest, RecoveryIdsAreDigitsHyphenDigits)
{
    struct Case {
        std::string_view text;
        bool valid;
    };
    Case const cases[] = {
        { "1765651200123-4242", true }, { "0-0", true },  { "1-99999999999999999999", true }, { "12-3a", false },
        { "12-a3", false },             { "-12", false }, { "12-", false },                    { "12", false },
        { "1-2-3", false },             { "../x", false }, { "12-3/..", false },              { " 1-2", false },
        { "+1-2", false },              { "", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(has_recovery_id_shape(c.text), c.valid) << c.text;
}

// A change is optional digits, one ';', then a non-empty run of letters, digits and "+/=_-".
// Spaces, quotes, commas, non-ASCII bytes and a second ';' are each rejected.
TEST(RecoveryShapeTest, ChangesMustHaveTheAcceptedForm)
{
    struct Case {
        std::string_view change;
        bool valid;
    };
    Case const cases[] = {
        { "12;AbC+/=_-9", true }, { ";x", true },    { "0;0", true },   { "12;", false },  { "12", false },
        { "a;x", false },         { "1;a b", false }, { "1;a\"", false }, { "1;é", false }, { "1;x;y", false },
        { "", false },            { "1;a,", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_accepted_change(c.change), c.valid) << c.change;
}

// The kind comes from the first four characters alone, matched case-sensitively, so extra trailing
// text is ignored and anything shorter than four characters gives no kind.
TEST(RecoveryShapeTest, SignatureGivesTheEditorKind)
{
    EXPECT_EQ(editor_kind_from_signature("DOCY;v1;{}"), "word");
    EXPECT_EQ(editor_kind_from_signature("XLSY"), "cell");
    EXPECT_EQ(editor_kind_from_signature("PPTYx"), "slide");
    EXPECT_EQ(editor_kind_from_signature("DOC"), std::nullopt);
    EXPECT_EQ(editor_kind_from_signature("docy"), std::nullopt);
    EXPECT_EQ(editor_kind_from_signature(""), std::nullopt);
}

// Each entry must be a quoted change followed by a comma. That is why a final entry without its
// comma is dropped and a malformed entry ends the list.
TEST(ChangesReaderTest, KeepsTheLongestValidLeadingRun)
{
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> expected;
    };
    Case const cases[] = {
        { "empty", "", {} },
        { "two entries", R"("1;aa","2;bb",)", { "1;aa", "2;bb" } },
        { "torn last entry", R"("1;aa","2;bb","3;c)", { "1;aa", "2;bb" } },
        { "torn after the quote", R"("1;aa","2;bb")", { "1;aa" } },
        { "malformed entry stops the list", R"("1;aa","2 bb","3;cc",)", { "1;aa" } },
        { "garbage after the last entry", "\"1;aa\",\"2;bb\",\x01\xff{{", { "1;aa", "2;bb" } },
        { "no entry end at all", "\"1;aa", {} },
        // A tail that is not a list of strings counts as unparsable, so the reader steps back.
        { "not strings", R"("1;aa",3,"2;bb",)", { "1;aa" } },
        // The fourth attempt from the end still finds the first two entries.
        { "three broken tails", R"("1;aa","2;bb",x",y",z",)", { "1;aa", "2;bb" } },
        // After four failed attempts the reader gives up.
        { "four broken tails", R"("1;aa","2;bb",w",x",y",z",)", {} },
        { "invalid UTF-8 inside an entry", "\"1;aa\",\"2;\xc3\x28\",", { "1;aa" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_changes(c.text), c.expected) << c.name;
}

// The seed update is deterministic, so the same 4096 bytes are produced on every run. Each byte
// comes from bits 16 and up of the seed.
TEST(ChangesReaderTest, RandomBytesAndMissingFilesHoldNoChanges)
{
    std::string noise;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245 + 12345;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    EXPECT_TRUE(parse_changes(noise).empty());
    // A missing file yields an empty list rather than an error.
    EXPECT_TRUE(read_changes_file("/nonexistent/changes0.json").empty());
}

// Fixture with a fresh temp tree, an instance folder holding its lock, and the recovery commands
// registered. Helpers call the recovery functions directly, while call() goes through the
// dispatcher as the page would.
class RecoveryTest : public test::TempFolderTest {
protected:
    // The instance id, folder and lock must be in m_state before any recovery call, because begin
    // writes the instance id into doc.info and load copies media into the instance folder.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        m_state.temp_root = temp_root();
        m_state.data_folder = user_data_folder();
        auto instance = create_instance_folder(m_state.temp_root);
        m_state.instance_id = instance.id;
        m_state.instance_folder = instance.folder;
        m_state.instance_lock.set(std::move(instance.lock));
        register_recovery_commands(m_table);
    }

    // Runs a registered command by name. On success it yields the command's JSON answer, otherwise
    // the error text.
    Result<Json> call(std::string const& name, Json args = Json::object()) { return m_dispatcher.run({ name, std::move(args) }); }

    fs::path root() const { return recovery_root(m_state.data_folder); }

    // Reads the session slot under its guard. An empty path means no session is active.
    fs::path active_folder()
    {
        return m_state.recovery.with([](auto const& slot) { return slot ? slot->folder : fs::path {}; });
    }

    // Byte offsets at which each recorded entry starts, used by deleteIndex to cut the file back.
    // Empty when there is no session.
    std::vector<std::uint64_t> active_offsets()
    {
        return m_state.recovery.with([](auto const& slot) { return slot ? slot->offsets : std::vector<std::uint64_t> {}; });
    }

    // The bytes are base64-encoded before being passed, as the page sends them. On failure the
    // EXPECT records the error and an empty id is returned, so later path checks fail visibly.
    std::string begin(std::string const& bytes = "DOCY;v1;{}")
    {
        auto id = recovery_begin(m_state, "Document1", "word", base64_encode(bytes));
        EXPECT_TRUE(id) << id.error();
        return id.value_or("");
    }

    Result<SaveOutcome> save(std::vector<std::string> const& changes, std::optional<std::int64_t> delete_index = std::nullopt)
    {
        return save_changes(m_state, changes, delete_index);
    }

    // The application log that the recovery code writes into the test folder; tests search it for
    // "[RECOVER]" lines.
    std::string log() const { return read_file(folder() / "test.log"); }

    // A folder as a crashed process leaves it.
    struct Leftover {
        // Two complete entries, so the default leftover has two changes and a recognised word
        // signature.
        std::string changes = R"("1;aa","2;bb",)";
        std::string editor_bin = "DOCY;v1;{}";
        std::optional<DocInfo> info;
    };

    // rec.lock is created but no lock is taken, so the folder counts as released and can be
    // listed, loaded or deleted. doc.info is written only when info is given.
    fs::path make_leftover(std::string const& id, Leftover const& leftover)
    {
        auto dir = root() / id;
        write_file(dir / "rec.lock", "");
        write_file(dir / "Editor.bin", leftover.editor_bin);
        write_file(dir / kChangesFile, leftover.changes);
        if (leftover.info) {
            EXPECT_TRUE(write_doc_info(dir, *leftover.info));
        }
        return dir;
    }

    // Builds a record with a fixed path under /home/user, the given creation time and saved count,
    // and no owning instance.
    static DocInfo info_named(std::string name, std::uint64_t created_ms, std::uint64_t saved_count = 0)
    {
        return DocInfo {
            .path = "/home/user/" + name,
            .format = 65,
            .name = name,
            .doc_type = "word",
            .app_version = "0.17.44-alpha",
            .saved_count = saved_count,
            .created_ms = created_ms,
            .instance = std::nullopt,
        };
    }

    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    // Declared last because it holds references to m_table, m_state, m_window and m_app, and
    // members are initialised in declaration order. The same m_inline is passed for both executor
    // slots.
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

TEST_F(RecoveryTest, BeginLaysOutALockedFolderWithTheDocumentAndItsRecord)
{
    auto before = now_ms();
    auto id = begin("DOCY;v1;{\"p\":1}");
    ASSERT_TRUE(has_recovery_id_shape(id));
    // The id ends with this process's pid after the hyphen.
    EXPECT_TRUE(id.ends_with(fmt::format("-{}", ::getpid())));
    auto dir = root() / id;
    EXPECT_EQ(active_folder(), dir);
    EXPECT_EQ(read_file(dir / "Editor.bin"), "DOCY;v1;{\"p\":1}");
    EXPECT_TRUE(fs::exists(dir / kChangesFile));
    // A new session starts with an empty changes file.
    EXPECT_EQ(fs::file_size(dir / kChangesFile), 0u);
    EXPECT_TRUE(recovery_folder_is_live(dir));

    auto info = read_doc_info(dir);
    ASSERT_TRUE(info);
    EXPECT_GE(info->created_ms, before);
    // With no current path set, both path and format are written as null. The record is indented
    // by two spaces and the instance is this process's instance id.
    EXPECT_EQ(read_file(dir / "doc.info"), fmt::format(R"({{
  "path": null,
  "format": null,
  "name": "Document1",
  "doc_type": "word",
  "app_version": "0.17.44-alpha",
  "saved_count": 0,
  "created_ms": {},
  "instance": "{}"
}})",
                                                        info->created_ms, m_state.instance_id));
    // bytes=15 is the length of the decoded document: 'DOCY;v1;{' is 9 characters and '"p":1}' is
    // 6.
    EXPECT_THAT(log(), ::testing::HasSubstr(fmt::format("[RECOVER] begin session={} bytes=15\n", id)));
}

TEST_F(RecoveryTest, BeginNamesTheDocumentAfterTheCurrentPath)
{
    struct Case {
        fs::path current;
        std::optional<std::uint32_t> format;
    };
    // Only the .docx path gets a format here; the lowercase unknown extension, the bare name and
    // the uppercase .XLSX get none. The name is always the file name part of the path.
    Case const cases[] = { { "/home/u/Report.docx", 65 }, { "/home/u/notes.xyz", std::nullopt }, { "/home/u/README", std::nullopt },
                           { "/home/u/Sheet.XLSX", std::nullopt } };
    for (auto const& c : cases) {
        m_state.current_path.set(c.current);
        // Each pass begins a new session, which replaces the previous one.
        auto info = read_doc_info(root() / begin());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->path, c.current.string());
        EXPECT_EQ(info->format, c.format) << c.current;
        EXPECT_EQ(info->name, c.current.filename().string());
    }
}

TEST_F(RecoveryTest, ASecondBeginDeletesTheFirstFolder)
{
    // The first folder is deleted even though it already holds a recorded change.
    auto first = root() / begin();
    ASSERT_TRUE(save({ "1;aaaa" }));
    auto second = root() / begin();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(active_folder(), second);
}

TEST_F(RecoveryTest, BeginRefusesOversizedAndMalformedDocuments)
{
    // Untouched pages of an anonymous mapping cost nothing, so the huge texts are cheap here.
    std::size_t const size = kMaxPayloadCharacters + 1;
    // MAP_NORESERVE with PROT_READ keeps the huge view from committing memory. The mapping reads
    // as zero bytes, which are not base64 text.
    void* memory = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::string_view huge(static_cast<char const*>(memory), size);
    auto refused = recovery_begin(m_state, "a", "word", huge);
    ASSERT_FALSE(refused);
    // The size is judged before decoding, and the message reports the character count against
    // kMaxPayloadCharacters.
    EXPECT_EQ(refused.error(), "Recovery document is too large: about 536870913 bytes, limit 536870912 bytes");
    // One character less passes the guard and reaches the decoder.
    auto decoded = recovery_begin(m_state, "a", "word", huge.substr(0, size - 1));
    ::munmap(memory, size);
    // Unmapping happens before this assertion, so an early return from a failed ASSERT cannot leak
    // the mapping.
    ASSERT_FALSE(decoded);
    EXPECT_THAT(decoded.error(), ::testing::HasSubstr("invalid base64"));

    // A malformed payload fails after the folder has been created. No session may be left active.
    auto bad = recovery_begin(m_state, "a", "word", "RE9DWQ");
    ASSERT_FALSE(bad);
    EXPECT_FALSE(m_state.recovery.with([](auto const& slot) { return slot.has_value(); }));
    // The half-made folder is left unlocked for the next listing to clear away.
    for (auto const& entry : fs::directory_iterator(root()))
        EXPECT_FALSE(recovery_folder_is_live(entry.path()));
}

TEST_F(RecoveryTest, ChangesAreAppendedAsQuotedEntriesWithTheirOffsets)
{
    auto dir = root() / begin();
    // Each entry is a quote, the change, a quote and a comma, so '"1;ab",' is 7 bytes: offsets 0
    // and 7, total 14.
    EXPECT_EQ(save({ "1;ab", "2;cd" }), SaveOutcome::Ok);
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;ab","2;cd",)");
    EXPECT_EQ(fs::file_size(dir / kChangesFile), 14u);
    EXPECT_THAT(active_offsets(), ::testing::ElementsAre(0, 7));
    // An empty batch with no deleteIndex still succeeds and leaves the file unchanged.
    EXPECT_EQ(save({}), SaveOutcome::Ok);
    EXPECT_EQ(fs::file_size(dir / kChangesFile), 14u);
    EXPECT_EQ(read_changes_file(dir / kChangesFile), (std::vector<std::string> { "1;ab", "2;cd" }));
}

TEST_F(RecoveryTest, DeleteIndexCutsTheFileBackToARememberedOffset)
{
    struct Case {
        std::int64_t delete_index;
        std::string expected;
        std::size_t kept;
        bool logged;
    };
    // deleteIndex is the count of entries to keep. An index of 1 cuts at offset 7. Zero and
    // negative values cut to empty. An index equal to or above the entry count, up to the int64
    // maximum, changes nothing and writes no truncate line.
    Case const cases[] = {
        { 1, R"("1;ab",)", 1, true },
        { -3, "", 0, true },
        { 0, "", 0, true },
        { 2, R"("1;ab","2;cd",)", 2, false },
        { 7, R"("1;ab","2;cd",)", 2, false },
        { std::numeric_limits<std::int64_t>::max(), R"("1;ab","2;cd",)", 2, false },
    };
    for (auto const& c : cases) {
        auto dir = root() / begin();
        ASSERT_EQ(save({ "1;ab", "2;cd" }), SaveOutcome::Ok);
        auto log_before = log();
        // Each case begins a fresh session, so every truncate starts from the same two entries.
        EXPECT_EQ(save({}, c.delete_index), SaveOutcome::Ok);
        EXPECT_EQ(read_file(dir / kChangesFile), c.expected) << c.delete_index;
        EXPECT_EQ(active_offsets().size(), c.kept) << c.delete_index;
        auto line = fmt::format("[RECOVER] truncate deleteIndex={} kept={}\n", c.delete_index, c.kept);
        EXPECT_EQ(log() == log_before + line, c.logged) << c.delete_index;
    }
}

TEST_F(RecoveryTest, AnUndoFollowedByNewChangesReplacesTheUndoneTail)
{
    auto dir = root() / begin();
    ASSERT_EQ(save({ "1;ab", "2;cd", "3;ef" }), SaveOutcome::Ok);
    // The cut to one entry at offset 7 happens before the append, so "4;gh" takes offset 7 and
    // "2;cd", "3;ef" are gone.
    ASSERT_EQ(save({ "4;gh" }, 1), SaveOutcome::Ok);
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;ab","4;gh",)");
    EXPECT_THAT(active_offsets(), ::testing::ElementsAre(0, 7));
}

TEST_F(RecoveryTest, ABatchWithAnUnreadableChangeIsRefusedWhole)
{
    auto dir = root() / begin();
    ASSERT_EQ(save({ "1;ab" }), SaveOutcome::Ok);
    // The batch is checked before anything is written: the quote in the middle change refuses the
    // whole batch, and the deleteIndex of 0 is not applied either.
    auto refused = save({ "2;cd", "3;e\"f", "4;gh" }, 0);
    ASSERT_FALSE(refused);
    // The change index in the message counts from zero.
    EXPECT_EQ(refused.error(), "Cannot record change 1 of the batch: it is not a change text");
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;ab",)");
    EXPECT_THAT(active_offsets(), ::testing::ElementsAre(0));
}

TEST_F(RecoveryTest, TheSizeCapDropsBatchesAndLogsOncePerSession)
{
    auto dir = root() / begin();
    ASSERT_EQ(save({ "1;ab" }), SaveOutcome::Ok);
    // A sparse file of exactly the cap.
    fs::resize_file(dir / kChangesFile, kChangesCapBytes);
    auto const line = "[RECOVER] size cap reached: changes are no longer recorded for this session\n";
    // At exactly the cap the batch is dropped, and a repeat is dropped too without logging again.
    EXPECT_EQ(save({ "2;cd", "3;ef" }), SaveOutcome::Capped);
    EXPECT_EQ(save({ "2;cd", "3;ef" }), SaveOutcome::Capped);
    EXPECT_EQ(fs::file_size(dir / kChangesFile), kChangesCapBytes);
    auto text = log();
    // find and rfind meet only when the line appears at most once; the next check makes it exactly
    // once.
    EXPECT_EQ(text.find(line), text.rfind(line));
    EXPECT_NE(text.find(line), std::string::npos);

    // One byte under the cap, a batch still goes in whole, past the cap.
    fs::resize_file(dir / kChangesFile, kChangesCapBytes - 1);
    EXPECT_EQ(save({ "2;cd", "3;ef" }), SaveOutcome::Ok);
    // 14 is the byte length of the two entries, so the file ends 13 bytes past the cap.
    EXPECT_EQ(fs::file_size(dir / kChangesFile), kChangesCapBytes - 1 + 14);

    // An undo below the cap lets recording resume.
    ASSERT_EQ(save({}, 0), SaveOutcome::Ok);
    EXPECT_EQ(save({ "4;gh" }), SaveOutcome::Ok);
    EXPECT_EQ(read_file(dir / kChangesFile), R"("4;gh",)");
}

TEST_F(RecoveryTest, WithoutASessionRecordingAnswersNoSession)
{
    // With no session the direct calls return NoSession or false. The commands answer with the
    // string "no-session" rather than an error.
    EXPECT_EQ(save({ "1;ab" }, 0), SaveOutcome::NoSession);
    EXPECT_EQ(recovery_mark_saved(m_state), false);
    EXPECT_EQ(call("recovery_end", { { "discard", true } }), Json("no-session"));
    EXPECT_EQ(call("recovery_mark_saved"), Json("no-session"));
    EXPECT_EQ(call("save_changes", { { "changes", Json::array() }, { "deleteIndex", nullptr }, { "count", 0 } }), Json("no-session"));
}

TEST_F(RecoveryTest, AFailedWriteLeavesTheSessionAsItWas)
{
    auto dir = root() / begin();
    ASSERT_EQ(save({ "1;ab", "2;cd" }), SaveOutcome::Ok);
    // The changes file replaced by a folder cannot be opened for writing.
    fs::remove(dir / kChangesFile);
    fs::create_directories(dir / kChangesFile);
    // Both an append and a truncate fail against the folder, and the remembered offsets stay as
    // they were.
    EXPECT_FALSE(save({ "3;ef" }));
    EXPECT_FALSE(save({}, 0));
    EXPECT_THAT(active_offsets(), ::testing::ElementsAre(0, 7));
}

TEST_F(RecoveryTest, MarkSavedRecordsTheCountAndTheCurrentPath)
{
    auto dir = root() / begin();
    // saved_count takes the number of changes recorded so far, 0 right after begin.
    EXPECT_EQ(call("recovery_mark_saved"), Json("ok"));
    EXPECT_EQ(read_doc_info(dir)->saved_count, 0u);
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] saved changes=0\n"));

    // After three changes and a new current path, the record takes the count 3 and the new path,
    // format and file name. The .odt path gets format 67.
    ASSERT_EQ(save({ "1;ab", "2;cd", "3;ef" }), SaveOutcome::Ok);
    m_state.current_path.set(fs::path("/home/u/Saved.odt"));
    EXPECT_EQ(call("recovery_mark_saved"), Json("ok"));
    auto info = read_doc_info(dir);
    EXPECT_EQ(info->saved_count, 3u);
    EXPECT_EQ(info->path, "/home/u/Saved.odt");
    EXPECT_EQ(info->format, 67u);
    EXPECT_EQ(info->name, "Saved.odt");
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] saved changes=3\n"));

    // An unreadable record is left alone.
    write_file(dir / "doc.info", "{ not json");
    // The command still answers ok when doc.info cannot be parsed, and it does not rewrite the
    // file.
    EXPECT_EQ(call("recovery_mark_saved"), Json("ok"));
    EXPECT_EQ(read_file(dir / "doc.info"), "{ not json");
}

TEST_F(RecoveryTest, EndWithoutDiscardLeavesTheFolderReleased)
{
    auto dir = root() / begin();
    ASSERT_EQ(save({ "1;ab" }), SaveOutcome::Ok);
    // Ending without discard keeps the folder on disk but releases its lock, so a later listing
    // may offer it.
    EXPECT_EQ(call("recovery_end", { { "discard", false } }), Json("ok"));
    EXPECT_TRUE(fs::exists(dir));
    EXPECT_FALSE(recovery_folder_is_live(dir));
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] end discard=false\n"));

    auto second = root() / begin();
    // With discard the folder is deleted.
    EXPECT_EQ(call("recovery_end", { { "discard", true } }), Json("ok"));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] end discard=true\n"));
}

TEST_F(RecoveryTest, SaveChangesCommandChecksItsArguments)
{
    begin();
    // "count" is passed by each call here; deleteIndex must be present, and null means no cut.
    EXPECT_EQ(call("save_changes", { { "changes", { "1;ab" } }, { "deleteIndex", nullptr }, { "count", 1 } }), Json("ok"));
    // The page's numbers arrive as doubles.
    EXPECT_EQ(call("save_changes", { { "changes", Json::array() }, { "deleteIndex", 0.0 }, { "count", 0 } }), Json("ok"));
    // A deleteIndex of 0.0 is taken as index 0, which cuts away the entry just saved.
    EXPECT_TRUE(active_offsets().empty());
    auto not_strings = call("save_changes", { { "changes", { 1 } }, { "deleteIndex", nullptr }, { "count", 1 } });
    ASSERT_FALSE(not_strings);
    EXPECT_THAT(not_strings.error(), ::testing::HasSubstr("element 0"));
    // Leaving out the deleteIndex key makes the command fail.
    EXPECT_FALSE(call("save_changes", { { "changes", Json::array() }, { "count", 0 } }));
}

// Listing.

constexpr std::uint64_t kNow = 1'800'000'000'000;

// Each case is a leftover folder; the flags say whether the listing offers it and whether it
// survives. A folder that is not offered is deleted rather than left in place.
TEST_F(RecoveryTest, ListingOffersWorthwhileFoldersAndClearsTheRest)
{
    struct Case {
        std::string id;
        Leftover leftover;
        bool offered;
        bool kept;
    };
    // The reasons a folder is dropped: no changes, unreadable changes, unknown or too-short
    // signature, no Editor.bin, saved_count equal to the change count (2), or an age past
    // kRecoveryMaxAgeMs. An age of exactly the limit is still offered, as is a creation time ahead
    // of now.
    Case const cases[] = {
        { "1000-1", { .info = info_named("fine.docx", kNow - 1000) }, true, true },
        { "1000-2", { .changes = "", .info = info_named("empty.docx", kNow) }, false, false },
        { "1000-3", { .changes = "\x93\x01garbage", .info = info_named("noise.docx", kNow) }, false, false },
        { "1000-4", { .editor_bin = "ZIPY;v1;", .info = info_named("zip.docx", kNow) }, false, false },
        { "1000-5", { .editor_bin = "DOC", .info = info_named("short.docx", kNow) }, false, false },
        { "1000-55", { .info = info_named("no-editor-bin.docx", kNow) }, false, false },
        { "1000-6", { .info = info_named("saved.docx", kNow, 2) }, false, false },
        { "1000-7", { .info = info_named("partly.docx", kNow, 1) }, true, true },
        { "1000-8", { .info = info_named("old.docx", kNow - kRecoveryMaxAgeMs - 1) }, false, false },
        { "1000-9", { .info = info_named("edge.docx", kNow - kRecoveryMaxAgeMs) }, true, true },
        { "1001-1", { .info = info_named("future.docx", kNow + 5000) }, true, true },
    };
    for (auto const& c : cases)
        make_leftover(c.id, c.leftover);
    // 1000-55 gets a full leftover first, then loses its Editor.bin.
    fs::remove(root() / "1000-55" / "Editor.bin");
    auto listed = recovery_candidates(m_state, kNow);
    ASSERT_TRUE(listed);
    std::vector<std::string> offered;
    for (auto const& candidate : *listed)
        offered.push_back(candidate.id);
    std::vector<std::string> expected;
    for (auto const& c : cases) {
        if (c.offered)
            expected.push_back(c.id);
        EXPECT_EQ(fs::exists(root() / c.id), c.kept) << c.id;
    }
    // The offered ids must come back in the same order as the table.
    EXPECT_EQ(offered, expected);
    EXPECT_THAT(log(), ::testing::HasSubstr(fmt::format("[RECOVER] candidates={}\n", expected.size())));
}

TEST_F(RecoveryTest, ACandidateDescribesTheDocument)
{
    auto info = info_named("report.docx", kNow - 10);
    // An empty doc_type in the record makes the kind come from the signature, so the XLSY folder
    // is reported as "cell".
    info.doc_type = "";
    make_leftover("1000-1", { .editor_bin = "XLSY;v1;{}", .info = info });
    make_leftover("1000-2", { .editor_bin = "PPTY;v1;{}" });
    // This doc.info is written before make_leftover, which writes no record when none is given, so
    // the unparsable text stays in place.
    write_file(root() / "1000-3" / "doc.info", "not json");
    make_leftover("1000-3", { .editor_bin = "DOCY;v1;{}" });

    auto listed = call("recovery_candidates");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 3u);
    auto first = (*listed)[0];
    EXPECT_EQ(first["id"], "1000-1");
    EXPECT_EQ(first["name"], "report.docx");
    EXPECT_EQ(first["path"], "/home/user/report.docx");
    EXPECT_EQ(first["docType"], "cell");
    // changes counts the two entries of the default leftover.
    EXPECT_EQ(first["changes"], 2);
    // modifiedMs tracks the folder's recent write time, not the record's created_ms; it must fall
    // within the last minute.
    auto modified = first["modifiedMs"].get<std::uint64_t>();
    EXPECT_LE(modified, now_ms());
    EXPECT_GT(modified + 60'000, now_ms());
    // Without a readable doc.info: the id as name, no path, the kind from the signature.
    EXPECT_EQ((*listed)[1], (Json { { "id", "1000-2" }, { "name", "1000-2" }, { "path", nullptr }, { "docType", "slide" }, { "changes", 2 },
                                    { "modifiedMs", (*listed)[1]["modifiedMs"] } }));
    EXPECT_EQ((*listed)[2]["name"], "1000-3");
    EXPECT_EQ((*listed)[2]["docType"], "word");
}

TEST_F(RecoveryTest, LiveFoldersAreNeverListedOrDeleted)
{
    auto own = root() / begin();
    // An empty changes file would normally get the folder deleted. The lock held on the next line
    // must keep it both unlisted and undeleted.
    auto other = make_leftover("1000-1", { .changes = "" });
    auto held = FileLock::acquire(other / "rec.lock");
    ASSERT_TRUE(held);
    auto listed = recovery_candidates(m_state, now_ms());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(own));

    // Discard-all and discard by id both answer ok, yet leave the two locked folders.
    EXPECT_EQ(call("recovery_discard"), Json("ok"));
    EXPECT_EQ(call("recovery_discard", { { "id", "1000-1" } }), Json("ok"));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(own));
    // Another window loading it is said as such, and this window's own document stays recorded.
    auto loaded = recovery_load(m_state, "1000-1");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "recovery-in-use: 1000-1 is open in another window");
    EXPECT_EQ(active_folder(), own);
    EXPECT_TRUE(recovery_folder_is_live(own));
}

TEST_F(RecoveryTest, BeginCanTakeTheDocumentFromEditorBin)
{
    // The page can send an empty data string and ask for the instance folder's Editor.bin instead;
    // its bytes are copied into the new session folder.
    write_file(m_state.instance_folder / "Editor.bin", "DOCY;v1;{\"big\":true}");
    auto id = call("recovery_begin", { { "name", "Big" }, { "docType", "word" }, { "data", "" }, { "fromEditorBin", true } });
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(read_file(root() / id->get<std::string>() / "Editor.bin"), "DOCY;v1;{\"big\":true}");

    fs::remove(m_state.instance_folder / "Editor.bin");
    auto missing = call("recovery_begin", { { "name", "Big" }, { "docType", "word" }, { "data", "" }, { "fromEditorBin", true } });
    ASSERT_FALSE(missing);
    // Without that file, begin fails with a read error.
    EXPECT_THAT(missing.error(), ::testing::StartsWith("Cannot read "));
}

TEST_F(RecoveryTest, ListingIgnoresLinksAndFilesInTheRoot)
{
    auto outside = folder() / "outside";
    make_leftover("1000-1", {});
    fs::create_directories(outside);
    write_file(outside / "Editor.bin", "DOCY");
    // The symlink has a valid id shape and points at a folder with a signature. It must be neither
    // listed nor loaded, and its target must not be deleted.
    fs::create_directory_symlink(outside, root() / "1000-2");
    // A plain file named like a session is skipped and left in place.
    write_file(root() / "1000-3", "a file");
    auto listed = recovery_candidates(m_state, now_ms());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_TRUE(fs::exists(outside / "Editor.bin"));
    EXPECT_TRUE(fs::exists(root() / "1000-3"));
    EXPECT_FALSE(call("recovery_load", { { "id", "1000-2" } }));
    EXPECT_TRUE(fs::exists(outside / "Editor.bin"));
}

// Loading.

TEST_F(RecoveryTest, LoadAdoptsTheFolderAndHandsBackTheDocumentAndItsChanges)
{
    // The crashed instance's media folder holds two top-level images and one nested file. The
    // current instance's media already holds an old image.
    auto crashed = make_instance_id(1000, 77);
    auto crashed_media = instance_folder(m_state.temp_root, crashed) / "media";
    write_file(crashed_media / "image1.png", "png-bytes");
    write_file(crashed_media / "image2.jpg", "jpg-bytes");
    write_file(crashed_media / "nested" / "skipped.png", "x");
    write_file(m_state.instance_folder / "media" / "old.png", "previous document");
    auto info = info_named("report.docx", kNow, 1);
    info.instance = crashed;
    // The third entry is torn, so only two changes load. saved_count 1 is kept as the session's
    // saved_count.
    auto dir = make_leftover("1000-1", { .changes = R"("1;aa","2;bb","3;c)", .info = info });
    m_state.current_path.set(fs::path("/home/u/other.docx"));
    // Loading a recovered document counts as opening a new one, so doc_seq must rise by exactly
    // one.
    auto seq = m_state.doc_seq.get();

    auto loaded = call("recovery_load", { { "id", "1000-1" } });
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, (Json { { "id", "1000-1" },
                               { "data", base64_encode("DOCY;v1;{}") },
                               { "changes", { "1;aa", "2;bb" } },
                               { "name", "report.docx" },
                               { "path", "/home/user/report.docx" },
                               { "docType", "word" } }));
    // The torn entry is gone from the file too.
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;aa","2;bb",)");
    EXPECT_TRUE(recovery_folder_is_live(dir));
    // The adopted folder is locked again and its record now names this instance.
    EXPECT_EQ(read_doc_info(dir)->instance, m_state.instance_id);
    // The current path is cleared and the record's path is only offered as a save suggestion.
    EXPECT_EQ(m_state.current_path.get(), std::nullopt);
    EXPECT_EQ(m_state.save_suggestion.get(), fs::path("/home/user/report.docx"));
    EXPECT_EQ(m_state.doc_seq.get(), seq + 1);
    EXPECT_EQ(read_file(m_state.instance_folder / "media" / "image1.png"), "png-bytes");
    EXPECT_EQ(read_file(m_state.instance_folder / "media" / "image2.jpg"), "jpg-bytes");
    // The old media is cleared, and the nested file is not copied, leaving two copied images.
    EXPECT_FALSE(fs::exists(m_state.instance_folder / "media" / "old.png"));
    EXPECT_FALSE(fs::exists(m_state.instance_folder / "media" / "nested"));
    // bytes=10 is the length of "DOCY;v1;{}".
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] images copied=2\n[RECOVER] load session=1000-1 changes=2 bytes=10\n"));
    auto session = m_state.recovery.with([](auto const& slot) { return std::tuple(slot->base, slot->saved_count, slot->offsets); });
    // base is the number of loaded changes, and offsets cover the two kept entries at 0 and 7.
    EXPECT_EQ(session, std::tuple(std::uint64_t { 2 }, std::uint64_t { 1 }, std::vector<std::uint64_t> { 0, 7 }));
}

TEST_F(RecoveryTest, ChangesAfterALoadCountFromTheLoadedBase)
{
    // Five loaded changes give a base of 5. deleteIndex then counts entries added after the load.
    auto dir = make_leftover("1000-1", { .changes = R"("1;a","2;b","3;c","4;d","5;e",)" });
    ASSERT_TRUE(recovery_load(m_state, "1000-1"));
    ASSERT_EQ(save({ "6;f", "7;g" }), SaveOutcome::Ok);
    // Index 1 keeps the five loaded entries plus the first new one.
    EXPECT_EQ(save({}, 1), SaveOutcome::Ok);
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;a","2;b","3;c","4;d","5;e","6;f",)");
    EXPECT_EQ(save({}, 0), SaveOutcome::Ok);
    EXPECT_EQ(read_file(dir / kChangesFile), R"("1;a","2;b","3;c","4;d","5;e",)");
    // kept counts every entry in the file, loaded ones included.
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] truncate deleteIndex=0 kept=5\n"));
}

TEST_F(RecoveryTest, LoadWithoutARecordFallsBackToTheIdAndTheSignature)
{
    // This image sits in media under the temp root, not in any instance folder. The check at the
    // end shows it still reads the same from the instance's media after a load with no record.
    write_file(m_state.temp_root / "media" / "shared.png", "shared");
    auto dir = make_leftover("1000-1", { .editor_bin = "PPTY;v1;{}" });
    auto loaded = recovery_load(m_state, "1000-1");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->name, "1000-1");
    EXPECT_EQ(loaded->path, std::nullopt);
    EXPECT_EQ(loaded->doc_type, "slide");
    // Loading without a record does not create doc.info.
    EXPECT_FALSE(fs::exists(dir / "doc.info"));
    EXPECT_EQ(m_state.save_suggestion.get(), std::nullopt);
    EXPECT_EQ(read_file(m_state.instance_folder / "media" / "shared.png"), "shared");

    // An unrecognised signature loads as a word document.
    make_leftover("1000-2", { .editor_bin = "????" });
    EXPECT_EQ(recovery_load(m_state, "1000-2")->doc_type, "word");
}

TEST_F(RecoveryTest, ASecondLoadDeletesTheFirstAdoptedFolder)
{
    // Loading a second folder replaces the session, which deletes the first adopted folder.
    auto first = make_leftover("1000-1", {});
    auto second = make_leftover("1000-2", {});
    ASSERT_TRUE(recovery_load(m_state, "1000-1"));
    ASSERT_TRUE(recovery_load(m_state, "1000-2"));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(recovery_folder_is_live(second));
}

TEST_F(RecoveryTest, LoadRefusesBadIdsAndLeavesFailedFoldersForLater)
{
    // Ids are checked for shape before any file access. A well-shaped id with no folder gets a
    // separate message.
    auto malformed = call("recovery_load", { { "id", "12-3a" } });
    ASSERT_FALSE(malformed);
    EXPECT_EQ(malformed.error(), "Not a recovery session id: 12-3a");
    EXPECT_EQ(call("recovery_load", { { "id", "../x" } }).error(), "Not a recovery session id: ../x");
    EXPECT_EQ(call("recovery_load", { { "id", "1-2" } }).error(), "No recovery session named 1-2");

    auto dir = make_leftover("1000-1", {});
    // A folder whose Editor.bin cannot be read is left on disk and unlocked, and no session
    // becomes active.
    fs::remove(dir / "Editor.bin");
    auto unreadable = recovery_load(m_state, "1000-1");
    ASSERT_FALSE(unreadable);
    EXPECT_THAT(unreadable.error(), ::testing::StartsWith("Cannot read "));
    EXPECT_TRUE(fs::exists(dir));
    EXPECT_FALSE(recovery_folder_is_live(dir));
    EXPECT_FALSE(m_state.recovery.with([](auto const& slot) { return slot.has_value(); }));
}

// Discarding.

TEST_F(RecoveryTest, DiscardRemovesOneOrAllReleasedFolders)
{
    // A folder outside the root, reachable by "../x", must survive every refused discard below.
    auto outside = folder() / "x";
    write_file(outside / "keep.txt", "keep");
    make_leftover("1000-1", {});
    make_leftover("1000-2", {});
    make_leftover("1000-3", {});
    auto own = root() / begin();

    // Ill-shaped ids, a path escaping through "..", and the empty string are each logged as
    // ignored while the command still answers ok.
    for (auto const* id : { "12-3a", "../x", "1000-1/..", "" }) {
        EXPECT_EQ(call("recovery_discard", { { "id", id } }), Json("ok"));
        EXPECT_THAT(log(), ::testing::HasSubstr(fmt::format("[RECOVER] discard ignored id={}\n", id)));
    }
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(root() / "1000-1"));

    EXPECT_EQ(call("recovery_discard", { { "id", "1000-1" } }), Json("ok"));
    EXPECT_FALSE(fs::exists(root() / "1000-1"));
    // Discarding an id that is already gone still answers ok.
    EXPECT_EQ(call("recovery_discard", { { "id", "1000-1" } }), Json("ok"));
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] discard session=1000-1\n"));

    // A null id discards every released folder. This session's own locked folder stays, and the
    // log counts the two that were removed.
    EXPECT_EQ(call("recovery_discard", { { "id", nullptr } }), Json("ok"));
    EXPECT_FALSE(fs::exists(root() / "1000-2"));
    EXPECT_FALSE(fs::exists(root() / "1000-3"));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_THAT(log(), ::testing::HasSubstr("[RECOVER] discard all=2\n"));
}

// Records.

TEST_F(RecoveryTest, DocInfoReadingNeedsNameAndKind)
{
    // The folder is never created by the fixture; write_file is relied on to make it for the
    // record.
    auto dir = root() / "1-1";
    struct Case {
        std::string text;
        bool readable;
    };
    // name and doc_type are required. Null optional fields and unknown keys are accepted. A
    // negative saved_count, a non-string path, a non-object, bad JSON and empty text are each
    // unreadable.
    Case const cases[] = {
        { R"({"name": "a", "doc_type": "word"})", true },
        { R"({"name": "a", "doc_type": "word", "path": null, "format": null, "instance": null, "extra": 1})", true },
        { R"({"doc_type": "word"})", false },
        { R"({"name": "a"})", false },
        { R"({"name": "a", "doc_type": "word", "saved_count": -1})", false },
        { R"({"name": "a", "doc_type": "word", "path": 5})", false },
        { R"(["name"])", false },
        { "not json", false },
        { "", false },
    };
    for (auto const& c : cases) {
        write_file(dir / "doc.info", c.text);
        EXPECT_EQ(read_doc_info(dir).has_value(), c.readable) << c.text;
    }
    auto full = info_named("x.docx", 5, 3);
    full.instance = "1-2";
    // A full record survives a write and read unchanged, and the write leaves no doc.info.tmp
    // behind.
    ASSERT_TRUE(write_doc_info(dir, full));
    EXPECT_EQ(read_doc_info(dir), full);
    EXPECT_FALSE(fs::exists(dir / "doc.info.tmp"));
}

} // namespace
} // namespace vz
