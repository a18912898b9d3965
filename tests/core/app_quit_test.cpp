/*
 * Tests the window title and the quit path. Pure helpers add or strip the modified mark on a
 * title, and commands registered in a table run through a Dispatcher over AppState, a fake window
 * and a fake app. The tests check that the stored modified flag and the window title stay in step,
 * even when the window fails. They also check the close decision and the exit steps, which delete
 * the instance and recovery folders and release their locks.
 */
#include "app_quit.h"

#include "app_state.h"
#include "commands.h"
#include "temp_layout.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

TEST(TitleTest, ModifiedMarkIsAddedOnceAndRemovedEntirely)
{
    // "● " is added once and never doubled, and clearing strips every leading "● ". A "●" without
    // a following space does not count as a mark, so "●Velora Zedi" gets a fresh mark in front of
    // it.
    struct Case {
        std::string title;
        bool modified;
        std::string expected;
    };
    Case const cases[] = {
        { "a.docx — Velora Zedi", true, "● a.docx — Velora Zedi" },
        { "● a.docx — Velora Zedi", true, "● a.docx — Velora Zedi" },
        { "● ● a.docx — Velora Zedi", false, "a.docx — Velora Zedi" },
        { "Velora Zedi", false, "Velora Zedi" },
        { "●Velora Zedi", true, "● ●Velora Zedi" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mark_title(c.title, c.modified), c.expected) << c.title;
    EXPECT_EQ(document_title("report.docx"), "report.docx — Velora Zedi");
    // An empty document name gives the bare application title.
    EXPECT_EQ(document_title(""), "Velora Zedi");
}

class AppQuitTest : public test::TempFolderTest {
protected:
    // Members are initialized in declaration order, so m_dispatcher, declared last, is built after
    // the table, state, window, app and executor that it is given.
    AppQuitTest() { register_app_quit_commands(m_table); }

    Result<Json> call(std::string const& name, Json args = Json::object()) { return m_dispatcher.run({ name, std::move(args) }); }

    CommandTable m_table;
    AppState m_state;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::InlineExecutor m_inline;
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
};

TEST_F(AppQuitTest, TitleFollowsNameAndModifiedFlag)
{
    ASSERT_TRUE(call("set_window_title", { { "name", "a.docx" } }));
    EXPECT_EQ(m_window.title, "a.docx — Velora Zedi");

    ASSERT_TRUE(call("set_document_modified", { { "modified", true } }));
    // A second true adds no second mark.
    ASSERT_TRUE(call("set_document_modified", { { "modified", true } }));
    EXPECT_EQ(m_window.title, "● a.docx — Velora Zedi");
    EXPECT_TRUE(m_state.document_modified.get());

    // A new name drops the mark whatever the flag; the next true adds it back.
    ASSERT_TRUE(call("set_window_title", { { "name", "b.docx" } }));
    EXPECT_EQ(m_window.title, "b.docx — Velora Zedi");
    ASSERT_TRUE(call("set_document_modified", { { "modified", true } }));
    EXPECT_EQ(m_window.title, "● b.docx — Velora Zedi");

    ASSERT_TRUE(call("set_document_modified", { { "modified", false } }));
    EXPECT_EQ(m_window.title, "b.docx — Velora Zedi");
    EXPECT_FALSE(m_state.document_modified.get());
}

TEST_F(AppQuitTest, WindowFailureIsReturnedButTheFlagIsStored)
{
    // The fake window now fails every title update with this message.
    m_window.failure = "Cannot set the window title: the window is closed";
    auto result = call("set_document_modified", { { "modified", true } });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), m_window.failure);
    // The flag is stored even though updating the title failed.
    EXPECT_TRUE(m_state.document_modified.get());
    EXPECT_FALSE(call("set_window_title", { { "name", "a" } }));
}

TEST_F(AppQuitTest, CloseIsHeldBackOnlyWhileModified)
{
    // An unmodified document closes straight away.
    EXPECT_EQ(decide_close(m_state), CloseDecision::Proceed);
    m_state.document_modified.set(true);
    EXPECT_EQ(decide_close(m_state), CloseDecision::HoldAndConfirm);
}

TEST_F(AppQuitTest, ForceCloseExitsWithoutAskingWhateverTheFlag)
{
    m_state.document_modified.set(true);
    // force_close returns JSON null and requests exit once, without posting any event, even though
    // the document is modified.
    EXPECT_EQ(call("force_close"), Json(nullptr));
    EXPECT_EQ(m_app.exit_requests, 1);
    EXPECT_TRUE(m_app.events.empty());
}

TEST_F(AppQuitTest, ExitDeletesRecoveryAndInstanceFoldersAndReleasesTheLock)
{
    // The instance folder holds a nested file, so removing it on exit must delete recursively.
    auto instance = create_instance_folder(temp_root());
    test::write_file(instance.folder / "media" / "image1.png", "png");
    m_state.instance_folder = instance.folder;
    m_state.instance_lock.set(std::move(instance.lock));

    auto recovery_folder = folder() / "data" / "recover" / "1-2";
    test::write_file(recovery_folder / "Editor.bin", "DOCY;v1;{}");
    // The recovery lock is held while the exit steps run; they must release it and delete its
    // folder.
    auto recovery_lock = FileLock::acquire(recovery_folder / "rec.lock");
    ASSERT_TRUE(recovery_lock);
    m_state.recovery.set(RecoverySession { "1-2", recovery_folder, std::move(*recovery_lock) });

    run_exit_steps(m_state);
    EXPECT_FALSE(fs::exists(instance.folder));
    EXPECT_FALSE(fs::exists(recovery_folder));
    // Both optionals are left empty, so no lock is still held.
    EXPECT_FALSE(m_state.recovery.with([](auto const& session) { return session.has_value(); }));
    EXPECT_FALSE(m_state.instance_lock.with([](auto const& lock) { return lock.has_value(); }));
}

} // namespace
} // namespace vz
