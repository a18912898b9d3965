/*
 * Tests the dialog and window commands against FakeDialogs and FakeWindow, which record what each
 * command passes in and return scripted answers. Calls go through call, which checks arguments
 * against the command's declaration before running it, the same order a dispatched message
 * follows. Tests cover dialog kinds, button choices, open and save paths, filter validation and
 * its limits, and the errors from a failing dialog, a missing dialog service and a failing window.
 */
#include "dialog_commands.h"

#include <fmt/format.h>

#include "app_state.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;

class DialogCommandsTest : public ::testing::Test {
protected:
    DialogCommandsTest() { register_dialog_commands(m_table); }

    // Checking before run means an argument error comes back without any dialog being shown; an
    // unknown name becomes an error too.
    Result<Json> call(std::string const& name, Json args = Json::object())
    {
        auto const* command = m_table.find(name);
        if (!command)
            return fail("unknown command");
        if (auto checked = check_arguments(*command, args); !checked)
            return fail(checked.error());
        return m_dispatcher.run({ name, std::move(args) });
    }

    CommandTable m_table;
    AppState m_state;
    test::FakeWindow m_window;
    test::FakeApp m_app;
    test::FakeDialogs m_dialogs;
    test::InlineExecutor m_inline;
    // The empty braces leave the clipboard unset; the dialogs are passed by address.
    Dispatcher m_dispatcher { m_table, { m_state, m_window, m_app, {}, &m_dialogs }, m_inline, m_inline };
};

TEST_F(DialogCommandsTest, MessageAndConfirmationCarryTextTitleAndKind)
{
    ASSERT_TRUE(call("dialog_message", { { "text", "Could not save the file." }, { "title", "Save error" }, { "kind", "error" } }));
    m_dialogs.confirm_answer = true;
    EXPECT_EQ(*call("dialog_confirm", { { "text", "Discard?" }, { "title", "Unsaved changes" }, { "kind", "warning" } }), Json(true));
    m_dialogs.confirm_answer = false;
    // Without title or kind the dialog is shown as information.
    EXPECT_EQ(*call("dialog_confirm", { { "text", "Discard?" } }), Json(false));

    ASSERT_EQ(m_dialogs.shown.size(), 3u);
    EXPECT_EQ(m_dialogs.shown[0].title, "Save error");
    EXPECT_EQ(m_dialogs.shown[0].kind, DialogKind::Error);
    EXPECT_EQ(m_dialogs.shown[1].kind, DialogKind::Warning);
    EXPECT_EQ(m_dialogs.shown[2].kind, DialogKind::Info);
}

TEST_F(DialogCommandsTest, ChoiceAnswersTheButtonsIndexOrNullWhenClosed)
{
    Json buttons = { "Save", "Don't Save", "Cancel" };
    m_dialogs.choose_answer = 1;
    EXPECT_EQ(*call("dialog_choose", { { "text", "Save changes to a.docx?" }, { "buttons", buttons }, { "kind", "warning" } }), Json(1));
    EXPECT_EQ(m_dialogs.buttons, (std::vector<std::string> { "Save", "Don't Save", "Cancel" }));
    EXPECT_EQ(m_dialogs.shown.back().kind, DialogKind::Warning);
    m_dialogs.choose_answer = std::nullopt;
    // A closed dialog gives no index, so the command answers null.
    EXPECT_EQ(*call("dialog_choose", { { "text", "x" }, { "buttons", buttons } }), Json(nullptr));
    // An answer past the buttons cannot be taken for one of them.
    m_dialogs.choose_answer = 3;
    // With three buttons only 0 to 2 are valid.
    EXPECT_EQ(*call("dialog_choose", { { "text", "x" }, { "buttons", buttons } }), Json(nullptr));

    auto shown = m_dialogs.shown.size();
    // An empty list, a non-string label and an empty label are each refused, and the unchanged
    // count shows none of them opened a dialog.
    for (auto const& bad : { Json::array(), Json { "Save", 2 }, Json { "" } })
        EXPECT_FALSE(call("dialog_choose", { { "text", "x" }, { "buttons", bad } })) << bad;
    EXPECT_EQ(m_dialogs.shown.size(), shown);
}

TEST_F(DialogCommandsTest, KindsOutsideTheThreeShowAsInformation)
{
    struct Case {
        std::string text;
        DialogKind kind;
    };
    // Kinds are compared exactly, so "ERROR" and the empty string both become information.
    for (auto const& c : { Case { "error", DialogKind::Error }, Case { "warning", DialogKind::Warning }, Case { "info", DialogKind::Info },
                           Case { "ERROR", DialogKind::Info }, Case { "", DialogKind::Info } })
        EXPECT_EQ(dialog_kind_from_text(c.text), c.kind) << c.text;
}

TEST_F(DialogCommandsTest, OpenAnswersOnePathOrAListWhenSeveralAreAllowed)
{
    m_dialogs.answer = std::vector<fs::path> { "/home/u/a.docx", "/home/u/b.xlsx" };
    Json filters = Json::array({ { { "name", "Documents" }, { "extensions", { "docx", "xlsx" } } }, { { "name", "All" }, { "extensions", { "*" } } } });
    // Without multiple only the first chosen path is answered; both filters reach the dialog in
    // order.
    EXPECT_EQ(*call("dialog_open", { { "filters", filters } }), Json("/home/u/a.docx"));
    EXPECT_FALSE(m_dialogs.multiple);
    ASSERT_EQ(m_dialogs.filters.size(), 2u);
    EXPECT_EQ(m_dialogs.filters[0].name, "Documents");
    EXPECT_EQ(m_dialogs.filters[1].extensions, std::vector<std::string> { "*" });

    EXPECT_EQ(*call("dialog_open", { { "multiple", true } }), Json({ "/home/u/a.docx", "/home/u/b.xlsx" }));
    // With no filters given the dialog receives an empty list.
    EXPECT_TRUE(m_dialogs.filters.empty());

    m_dialogs.answer = std::nullopt;
    EXPECT_EQ(*call("dialog_open", { { "multiple", true } }), Json(nullptr));
}

TEST_F(DialogCommandsTest, SaveStartsAtTheDefaultPathAndAnswersNullWhenCancelled)
{
    m_dialogs.save_answer = fs::path("/home/u/plan.pdf");
    Json filters = Json::array({ { { "name", "PDF" }, { "extensions", { "pdf" } } } });
    EXPECT_EQ(*call("dialog_save", { { "filters", filters }, { "defaultPath", "/home/u/plan.pdf" } }), Json("/home/u/plan.pdf"));
    EXPECT_EQ(m_dialogs.default_path, fs::path("/home/u/plan.pdf"));

    m_dialogs.save_answer = std::nullopt;
    // A null defaultPath reaches the dialog as no starting path.
    EXPECT_EQ(*call("dialog_save", { { "defaultPath", nullptr } }), Json(nullptr));
    EXPECT_EQ(m_dialogs.default_path, std::nullopt);
}

TEST_F(DialogCommandsTest, MalformedFiltersAreRefusedBeforeAnyDialogShows)
{
    // A bare string instead of an object, a filter without extensions and a non-string extension
    // are each refused.
    for (Json filters : { Json::array({ "docx" }), Json::array({ { { "name", "Docs" } } }), Json::array({ { { "name", "Docs" }, { "extensions", { 1 } } } }) }) {
        auto answer = call("dialog_open", { { "filters", filters } });
        ASSERT_FALSE(answer) << filters.dump();
        EXPECT_TRUE(answer.error().starts_with("Invalid dialog filter")) << answer.error();
    }
    EXPECT_TRUE(m_dialogs.filters.empty());

    // Filter lists past the limits are refused for both dialogs; a list at the limit is shown.
    auto many = [](std::size_t filters, std::size_t extensions) {
        Json list = Json::array();
        for (std::size_t i = 0; i < filters; ++i)
            list.push_back({ { "name", fmt::format("F{}", i) }, { "extensions", Json(std::vector<std::string>(extensions, "x")) } });
        return list;
    };
    for (auto command : { "dialog_open", "dialog_save" }) {
        auto answer = call(command, { { "filters", many(kMaxDialogFilters + 1, 1) } });
        ASSERT_FALSE(answer) << command;
        // The limits are 256 filters and 256 extensions per filter; one more is refused, and the
        // error numbers the filter from 0.
        EXPECT_EQ(answer.error(), "Invalid dialog filters: 257 filters, at most 256 are allowed");
        answer = call(command, { { "filters", many(1, kMaxFilterExtensions + 1) } });
        ASSERT_FALSE(answer) << command;
        EXPECT_EQ(answer.error(), "Invalid dialog filter 0: 257 extensions, at most 256 are allowed");
    }
    EXPECT_TRUE(m_dialogs.filters.empty());
    // 256 filters of 256 extensions each are accepted and all reach the dialog.
    EXPECT_TRUE(call("dialog_save", { { "filters", many(kMaxDialogFilters, kMaxFilterExtensions) } }));
    EXPECT_EQ(m_dialogs.filters.size(), kMaxDialogFilters);
}

TEST_F(DialogCommandsTest, DialogFailuresAndAMissingWindowAreErrors)
{
    m_dialogs.failure = "the window is gone";
    // A dialog failure's text becomes the command's error unchanged.
    EXPECT_EQ(call("dialog_confirm", { { "text", "x" } }).error(), "the window is gone");

    // Built with no dialog service, so dialog commands report that there is no window.
    Dispatcher without_dialogs { m_table, { m_state, m_window, m_app }, m_inline, m_inline };
    EXPECT_EQ(without_dialogs.run({ "dialog_message", { { "text", "x" } } }).error(), "Cannot show a dialog: no window");
}

TEST_F(DialogCommandsTest, FullScreenAndKeepAboveReachTheWindow)
{
    ASSERT_TRUE(call("window_set_fullscreen", { { "on", true } }));
    ASSERT_TRUE(call("window_set_always_on_top", { { "on", true } }));
    EXPECT_TRUE(m_window.fullscreen);
    EXPECT_TRUE(m_window.keep_above);
    ASSERT_TRUE(call("window_set_fullscreen", { { "on", false } }));
    EXPECT_FALSE(m_window.fullscreen);
    m_window.failure = "no window";
    // A window failure makes the command answer an error.
    EXPECT_FALSE(call("window_set_always_on_top", { { "on", false } }));
}

} // namespace
} // namespace vz
