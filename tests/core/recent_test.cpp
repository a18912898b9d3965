#include "recent.h"

#include <chrono>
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

TEST(RecentKeyTest, FoldsSlashesAndUnicodeCase)
{
    struct Case {
        std::string_view path;
        std::string_view key;
    };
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
        m_data = folder() / "data" / "app";
        m_state.data_folder = m_data;
        register_recent_commands(m_table);
    }

    Result<Json> call(std::string const& name, Json args = Json::object()) { return m_dispatcher.run({ name, std::move(args) }); }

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
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

TEST_F(RecentTest, RecordingPutsTheLatestFormFirstOnce)
{
    auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    record_recent_file(m_data, R"(C:\Docs\REPORT.docx)");
    record_recent_file(m_data, "/home/u/other.xlsx");
    record_recent_file(m_data, "c:/docs/report.docx");
    EXPECT_THAT(stored_paths(), ::testing::ElementsAre("c:/docs/report.docx", "/home/u/other.xlsx"));
    EXPECT_GE(read_recent_store(m_data).files[0].opened_at, static_cast<std::uint64_t>(before));
    EXPECT_FALSE(fs::exists(m_data / "recent-files.json.tmp"));
}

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

TEST_F(RecentTest, BrokenStoresReadAsAnEmptyRecordingList)
{
    std::string const broken[] = {
        "not json",
        R"({"enabled": false, "files": []} trailing)",
        R"({"enabled": false, "files": [{"path": "/a.docx"}]})",
        R"({"enabled": false, "files": [{"opened_at": 1}]})",
        R"({"enabled": false, "files": [{"path": "/a.docx", "opened_at": -1}]})",
        R"({"enabled": "no"})",
        R"([])",
    };
    for (auto const& text : broken) {
        write_file(m_data / "recent-files.json", text);
        EXPECT_EQ(read_recent_store(m_data), RecentStore {}) << text;
    }
    // Missing members take their defaults; trailing white space is fine.
    write_file(m_data / "recent-files.json", "{\"enabled\": false}\n\t ");
    EXPECT_EQ(read_recent_store(m_data), (RecentStore { false, {} }));

    write_file(m_data / "recent-files.json", R"({"enabled": true, "files": [{"path": "/old.docx"}]})");
    record_recent_file(m_data, "/new.docx");
    EXPECT_THAT(stored_paths(), ::testing::ElementsAre("/new.docx"));
}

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
