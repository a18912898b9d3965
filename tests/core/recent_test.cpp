/*
 * Tests the recent-files store: how paths are folded into comparison keys, the order and cap of
 * recorded entries, the JSON layout on disk, the repair of damaged stores, concurrent writers, the
 * enable switch, the listing sent to the UI, clearing, and failed writes. RecentTest points both
 * the store functions and the dispatched recent commands at one data folder under the temporary
 * test folder. So a test can record directly and then check the result through a command, or the
 * other way round. The store is recent-files.json, with .tmp and .bad files beside it.
 */
#include "recent.h"

#include <chrono>
#include <latch>
#include <thread>
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app_state.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// A key lower-cases the whole path with full Unicode rules and turns backslashes into forward
// slashes; each case must match byte for byte.
TEST(RecentKeyTest, FoldsSlashesAndUnicodeCase)
{
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    // In "/ΣΑΣ/x" the slash ends the word, so the last sigma takes its final form while the first
    // does not.
    Case const cases[] = {
        { R"(C:\Users\ANNA\Report.DOCX)", "c:/users/anna/report.docx" },
        { "/home/Ünïcode/ÆØÅ.odt", "/home/ünïcode/æøå.odt" },
        // Full lower-casing: a dotted capital I becomes two code points, a final sigma its own form.
        { "/İ/ΟΔΟΣ/a.txt", "/i\u0307/οδος/a.txt" },
        // A sigma before ".txt" is not final: the dot is skipped and a letter follows.
        { "/ΟΔΟΣ.txt", "/οδοσ.txt" },
        { "/ΣΑΣ/x", "/σας/x" },
        { "/ДОКУМЕНТ/файл.DOC", "/документ/файл.doc" },
        { "/already/lower", "/already/lower" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(recent_path_key(c.path), c.key) << c.path;
}

class RecentTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // Nothing here creates m_data, so the first store call in a test has to create the nested
        // folders itself.
        m_data = folder() / "data" / "app";
        // Dispatched commands read data_folder from the state, so they work on the same store as
        // the direct calls.
        m_state.data_folder = m_data;
        register_recent_commands(m_table);
    }

    // Runs the named command at once through the inline executors; commands that succeed with no
    // value return JSON null, which the tests compare against.
    Result<Json> call(std::string const& name, Json args = Json::object()) { return m_dispatcher.run({ name, std::move(args) }); }

    // Reads the stored entries directly, so missing files are included, unlike the
    // recent_files_state listing.
    std::vector<std::string> stored_paths() const
    {
        std::vector<std::string> paths;
        for (auto const& entry : read_recent_store(m_data).files)
            paths.push_back(entry.path);
        return paths;
    }

    fs::path m_data;
    AppState m_state;
    CommandTable m_table;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    // Declared last because members are built in declaration order and the dispatcher takes the
    // table, state, window, app and executor declared above.
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

// The third call names the first file in another case and slash form, so its key matches. The
// older entry is replaced, the newest spelling is kept, and it moves to the front.
TEST_F(RecentTest, RecordingPutsTheLatestFormFirstOnce)
{
    // Seconds since the epoch taken before recording, so opened_at must be at least this.
    auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    record_recent_file(m_data, R"(C:\Docs\REPORT.docx)");
    record_recent_file(m_data, "/home/u/other.xlsx");
    record_recent_file(m_data, "c:/docs/report.docx");
    EXPECT_THAT(stored_paths(), ::testing::ElementsAre("c:/docs/report.docx", "/home/u/other.xlsx"));
    EXPECT_GE(read_recent_store(m_data).files[0].opened_at, static_cast<std::uint64_t>(before));
    // A successful write leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(m_data / "recent-files.json.tmp"));
}

// The list holds at most ten entries, newest first. After 1 to 11 are recorded, 1 has dropped out
// and 2 is last.
TEST_F(RecentTest, TheEleventhDocumentPushesOutTheOldest)
{
    for (int i = 1; i <= 11; ++i)
        record_recent_file(m_data, fmt::format("/docs/{}.docx", i));
    auto paths = stored_paths();
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), "/docs/11.docx");
    EXPECT_EQ(paths.back(), "/docs/2.docx");
}

TEST_F(RecentTest, StoreIsWrittenWithTwoSpaceIndentationInMemberOrder)
{
    // Braces give enabled, then files, and each entry is path, then opened_at.
    write_recent_store(m_data, { true, { { "/a.docx", 17 } } });
    EXPECT_EQ(read_file(m_data / "recent-files.json"), R"({
  "enabled": true,
  "files": [
    {
      "path": "/a.docx",
      "opened_at": 17
    }
  ]
})");
}

// Reading a damaged store keeps what can be salvaged, copies the original text to .bad and writes
// the repaired store back.
TEST_F(RecentTest, DamagedStoresKeepTheirGoodPartsAndAreSetAside)
{
    struct Case {
        std::string text;
        RecentStore kept;
    };
    // Text that is not an object yields the defaults, and trailing text counts as damage. Entries
    // lacking path or opened_at, entries that are not objects, and a negative opened_at are
    // dropped. A non-boolean enabled falls back to true.
    Case const cases[] = {
        { "not json", {} },
        { "[]", {} },
        { R"({"enabled": false, "files": []} trailing)", { false, {} } },
        { R"({"enabled": false, "files": [{"path": "/a.docx"}, {"path": "/b.docx", "opened_at": 2}]})", { false, { { "/b.docx", 2 } } } },
        { R"({"enabled": false, "files": [{"opened_at": 1}, 7, {"path": "/c.xlsx", "opened_at": 3}]})", { false, { { "/c.xlsx", 3 } } } },
        { R"({"enabled": false, "files": [{"path": "/a.docx", "opened_at": -1}]})", { false, {} } },
        { R"({"enabled": "no", "files": [{"path": "/a.docx", "opened_at": 1}]})", { true, { { "/a.docx", 1 } } } },
        { R"({"enabled": false, "files": "none"})", { false, {} } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Removed each round because the check below expects .bad to hold exactly this case's
        // text.
        fs::remove(m_data / "recent-files.json.bad");
        write_file(m_data / "recent-files.json", c.text);
        EXPECT_EQ(read_recent_store(m_data), c.kept);
        EXPECT_EQ(read_file(m_data / "recent-files.json.bad"), c.text);
        // The repaired store replaced the damaged one, so the next read finds nothing to set aside.
        fs::remove(m_data / "recent-files.json.bad");
        EXPECT_EQ(read_recent_store(m_data), c.kept);
        EXPECT_FALSE(fs::exists(m_data / "recent-files.json.bad"));
    }
    EXPECT_THAT(read_file(folder() / "test.log"), ::testing::HasSubstr("[RECENT] damaged "));

    // Missing members take their defaults and trailing white space is fine: nothing is set aside.
    write_file(m_data / "recent-files.json", "{\"enabled\": false}\n\t ");
    // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
    EXPECT_EQ(read_recent_store(m_data), (RecentStore { false, {} }));
    EXPECT_FALSE(fs::exists(m_data / "recent-files.json.bad"));

    // A recording with one bad entry in the store neither wipes the list nor switches recording on.
    write_file(m_data / "recent-files.json", R"({"enabled": true, "files": [{"path": "/old.docx"}, {"path": "/kept.docx", "opened_at": 5}]})");
    // Returns true when recording is on; the entry without opened_at is dropped, but the valid one
    // survives.
    EXPECT_TRUE(record_recent_file(m_data, "/new.docx"));
    EXPECT_THAT(stored_paths(), ::testing::ElementsAre("/new.docx", "/kept.docx"));
    write_file(m_data / "recent-files.json", R"({"enabled": false, "files": [{"path": 1}, {"path": "/kept.docx", "opened_at": 5}]})");
    // Switched off, the desktop's list is left alone as well.
    EXPECT_FALSE(record_recent_file(m_data, "/new.docx"));
    EXPECT_EQ(read_recent_store(m_data), (RecentStore { false, { { "/kept.docx", 5 } } }));
}

// Four rounds, each starting from an empty list. Ten distinct paths fit the cap exactly, so any
// lost update shows as fewer than ten.
TEST_F(RecentTest, ConcurrentChangesLoseNothing)
{
    // Each thread changes the store through its own descriptors, as two processes would.
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(call("clear_recent_files"), Json(nullptr));
        // Both threads wait here so their recordings overlap instead of running one after the
        // other.
        std::latch start(2);
        auto add = [&](char side) {
            start.arrive_and_wait();
            for (int i = 0; i < 5; ++i)
                record_recent_file(m_data, fmt::format("/{}/{}.docx", side, i));
        };
        std::jthread a(add, 'a'), b(add, 'b');
        a.join();
        b.join();
        EXPECT_EQ(stored_paths().size(), 10u) << "round " << round;
    }

    // Switching recording off is not undone by a recording that read the store before.
    ASSERT_EQ(call("set_recent_files_enabled", { { "enabled", true } }), Json(nullptr));
    std::latch start(2);
    std::jthread recorder([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 20; ++i)
            record_recent_file(m_data, fmt::format("/r/{}.docx", i));
    });
    start.arrive_and_wait();
    ASSERT_EQ(call("set_recent_files_enabled", { { "enabled", false } }), Json(nullptr));
    recorder.join();
    EXPECT_FALSE(read_recent_store(m_data).enabled);
}

// With recording off, a new path leaves the file byte for byte unchanged, and the state still
// lists the entry recorded earlier.
TEST_F(RecentTest, SwitchedOffRecordingLeavesTheFileAlone)
{
    auto existing = folder() / "a.docx";
    write_file(existing, "x");
    record_recent_file(m_data, existing);
    EXPECT_EQ(call("set_recent_files_enabled", { { "enabled", false } }), Json(nullptr));
    auto before = read_file(m_data / "recent-files.json");
    record_recent_file(m_data, folder() / "b.docx");
    EXPECT_EQ(read_file(m_data / "recent-files.json"), before);

    auto state = call("recent_files_state");
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["enabled"], false);
    ASSERT_EQ((*state)["files"].size(), 1u);
    EXPECT_EQ((*state)["files"][0]["path"], existing.string());
}

// The listing keeps store order, skips paths that do not exist or are folders, and derives name
// and fileType from the path. Here ".docx" maps to 65 and ".DOCX" to 0.
TEST_F(RecentTest, StateListsOnlyExistingFilesWithNameAndFormat)
{
    auto lower = folder() / "docs" / "report.docx";
    auto upper = folder() / "docs" / "REPORT.DOCX";
    auto gone = folder() / "docs" / "gone.xlsx";
    write_file(lower, "x");
    write_file(upper, "x");
    fs::create_directories(folder() / "docs" / "folder.docx");
    write_recent_store(m_data, { true,
                                 { { lower.string(), 3 }, { gone.string(), 2 }, { upper.string(), 1 },
                                   { (folder() / "docs" / "folder.docx").string(), 0 } } });
    auto state = call("recent_files_state");
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (Json { { "enabled", true },
                              { "files",
                                { { { "path", lower.string() }, { "name", "report.docx" }, { "openedAt", 3 }, { "fileType", 65 } },
                                  { { "path", upper.string() }, { "name", "REPORT.DOCX" }, { "openedAt", 1 }, { "fileType", 0 } } } } }));
    // The missing file stays stored and comes back once it exists again.
    EXPECT_EQ(read_recent_store(m_data).files.size(), 4u);
    write_file(gone, "x");
    EXPECT_EQ((*call("recent_files_state"))["files"].size(), 3u);
}

// Clearing empties files but keeps enabled, and switching back on does not bring entries back.
TEST_F(RecentTest, ClearingKeepsTheSwitch)
{
    record_recent_file(m_data, "/a.docx");
    ASSERT_EQ(call("set_recent_files_enabled", { { "enabled", false } }), Json(nullptr));
    EXPECT_EQ(call("clear_recent_files"), Json(nullptr));
    EXPECT_EQ(read_recent_store(m_data), (RecentStore { false, {} }));
    EXPECT_EQ(call("set_recent_files_enabled", { { "enabled", true } }), Json(nullptr));
    EXPECT_EQ(read_recent_store(m_data), (RecentStore { true, {} }));
}

TEST_F(RecentTest, AFailedWriteKeepsTheOldFileWhole)
{
    record_recent_file(m_data, "/a.docx");
    auto before = read_file(m_data / "recent-files.json");
    // A folder in the way of the temporary file makes the write fail.
    fs::create_directories(m_data / "recent-files.json.tmp");
    record_recent_file(m_data, "/b.docx");
    EXPECT_EQ(read_file(m_data / "recent-files.json"), before);
    EXPECT_EQ(call("clear_recent_files"), Json(nullptr));
}

} // namespace
} // namespace vz
