/*
 * Tests the startup decisions: how the command line becomes StartupArguments, how the title bar
 * mode is chosen from the flags and VELORA_ZEDI_TITLE_BAR, which candidate path names an existing
 * entry, and how a pending file or new-document kind is handed out through the take_* commands.
 * The table-driven tests run every row and tag each failure with the row, so one bad row does not
 * hide the others.
 */
#include "startup.h"

#include <gmock/gmock.h>

#include "app_state.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The first argument is the program name and is skipped, so a lone "--no-title-bar" sets nothing.
// Options match only their exact spelling, so "--no-title-bar=1", "--NO-TITLE-BAR" and "-x" are
// plain arguments. The first plain argument becomes the candidate path wherever the options stand,
// and later ones are dropped.
TEST(ArgumentsTest, OptionsAreExactAndOnlyTheFirstPathCounts)
{
    struct Case {
        std::vector<std::string> arguments;
        bool no_title_bar;
        bool system_title_bar;
        std::optional<std::string> path;
    };
    Case const cases[] = {
        { { "velora-lite" }, false, false, std::nullopt },
        { { "velora-lite", "a.docx", "b.docx" }, false, false, "a.docx" },
        { { "velora-lite", "-x", "a.docx" }, false, false, "-x" },
        { { "velora-lite", "--system-title-bar", "a.docx", "--no-title-bar" }, true, true, "a.docx" },
        { { "velora-lite", "--no-title-bar=1", "--NO-TITLE-BAR" }, false, false, "--no-title-bar=1" },
        { { "--no-title-bar" }, false, false, std::nullopt },
    };
    for (auto const& c : cases) {
        auto parsed = parse_arguments(c.arguments);
        // The argument count tells which row failed.
        EXPECT_EQ(parsed.no_title_bar, c.no_title_bar) << c.arguments.size();
        EXPECT_EQ(parsed.system_title_bar, c.system_title_bar);
        EXPECT_EQ(parsed.candidate_path, c.path);
    }
}

// The variable is trimmed of surrounding whitespace but compared case-sensitively, and an empty
// value counts as unset. A flag wins over the variable, with a warning only when the variable
// asked for the other mode. With both flags, --no-title-bar wins, and its warning comes before any
// warning about the variable. An invalid value gives only the "ignoring" warning, which quotes the
// trimmed text, even next to a flag.
TEST(TitleBarTest, DecisionTable)
{
    StartupArguments const none_flag { .no_title_bar = true };
    StartupArguments const system_flag { .system_title_bar = true };
    StartupArguments const both { .no_title_bar = true, .system_title_bar = true };
    StartupArguments const neither {};
    // Expected warning for rows where a flag and a valid variable disagree.
    std::string const overrides = "the command line option overrides VELORA_ZEDI_TITLE_BAR";

    struct Case {
        StartupArguments arguments;
        std::optional<std::string_view> environment;
        std::optional<TitleBarMode> mode;
        std::vector<std::string> warnings;
    };
    Case const cases[] = {
        { neither, std::nullopt, std::nullopt, {} },
        { neither, "", std::nullopt, {} },
        { neither, "  system ", TitleBarMode::System, {} },
        { neither, "\tnone\n", TitleBarMode::None, {} },
        { neither, "System", std::nullopt, { "ignoring VELORA_ZEDI_TITLE_BAR=System: expected \"system\" or \"none\"" } },
        { neither, "  bogus  ", std::nullopt, { "ignoring VELORA_ZEDI_TITLE_BAR=bogus: expected \"system\" or \"none\"" } },
        { none_flag, std::nullopt, TitleBarMode::None, {} },
        { system_flag, "system", TitleBarMode::System, {} },
        { system_flag, "none", TitleBarMode::System, { overrides } },
        { both, std::nullopt, TitleBarMode::None, { "both --system-title-bar and --no-title-bar given, using --no-title-bar" } },
        { both, "System", TitleBarMode::None,
          { "both --system-title-bar and --no-title-bar given, using --no-title-bar",
            "ignoring VELORA_ZEDI_TITLE_BAR=System: expected \"system\" or \"none\"" } },
        { both, "system", TitleBarMode::None, { "both --system-title-bar and --no-title-bar given, using --no-title-bar", overrides } },
    };
    for (auto const& c : cases) {
        auto decision = decide_title_bar(c.arguments, c.environment);
        // "<unset>" marks rows with no variable, since an empty value is a row of its own.
        EXPECT_EQ(decision.mode, c.mode) << c.environment.value_or("<unset>");
        EXPECT_EQ(decision.warnings, c.warnings) << c.environment.value_or("<unset>");
    }
}

class AssociatedFileTest : public test::TempFolderTest { };

// A relative name is joined to the given folder, while an absolute one ignores the folder and also
// works with none. The entry only has to exist, so a link to nowhere is accepted. A missing name,
// a missing argument, or a name with a byte that is not valid UTF-8 gives nothing, even when such
// a file exists.
TEST_F(AssociatedFileTest, ResolvesAgainstTheCurrentFolderAndNeedsAnExistingEntry)
{
    test::write_file(folder() / "work" / "a.docx", "x");
    // The link's target is never created, so the link dangles.
    fs::create_symlink(folder() / "nowhere", folder() / "work" / "dangling.docx");
    auto work = folder() / "work";

    EXPECT_EQ(associated_file("a.docx", work), (work / "a.docx").string());
    EXPECT_EQ(associated_file((work / "a.docx").string(), fs::path("/somewhere/else")), (work / "a.docx").string());
    EXPECT_EQ(associated_file((work / "a.docx").string(), std::nullopt), (work / "a.docx").string());
    // Any kind of entry counts, a dangling link too.
    EXPECT_EQ(associated_file("dangling.docx", work), (work / "dangling.docx").string());
    EXPECT_EQ(associated_file("missing.docx", work), std::nullopt);
    EXPECT_EQ(associated_file("-x", work), std::nullopt);
    EXPECT_EQ(associated_file(std::nullopt, work), std::nullopt);

    test::write_file(work / "bad\xFF.docx", "x");
    EXPECT_EQ(associated_file("bad\xFF.docx", work), std::nullopt);
}

// The dispatcher gets the same inline executor for both executor roles, so run returns the
// command's result directly. The first take returns the stored path and empties the slot; the
// second gets JSON null.
TEST(PendingOpenFileTest, IsHandedOverOnce)
{
    CommandTable table;
    register_startup_commands(table);
    AppState state;
    state.pending_open_file.set("/home/u/a.docx");
    test::FakeWindow window;
    test::FakeApp app;
    test::InlineExecutor inline_executor;
    Dispatcher dispatcher(table, { state, window, app }, inline_executor, inline_executor);

    EXPECT_EQ(dispatcher.run({ "take_pending_open_file", Json::object() }), Json("/home/u/a.docx"));
    EXPECT_EQ(dispatcher.run({ "take_pending_open_file", Json::object() }), Json(nullptr));
}

// Each option names a kind: document is "word", spreadsheet is "cell" and presentation is "slide".
// Only the first such option counts, the spelling must be exact, and a plain argument next to it
// is still taken as the path.
TEST(ArgumentsTest, NewDocumentOptionsNameTheKindAndTheFirstCounts)
{
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> kind;
        std::optional<std::string> path;
    };
    Case const cases[] = {
        { { "velora-lite", "--new-document" }, "word", std::nullopt },
        { { "velora-lite", "--new-spreadsheet" }, "cell", std::nullopt },
        { { "velora-lite", "--new-presentation", "--new-document" }, "slide", std::nullopt },
        { { "velora-lite", "--new-spreadsheet", "a.docx" }, "cell", "a.docx" },
        { { "velora-lite", "--new-document=1", "--NEW-DOCUMENT" }, std::nullopt, "--new-document=1" },
        { { "--new-document" }, std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        auto parsed = parse_arguments(c.arguments);
        // The last argument identifies the row.
        EXPECT_EQ(parsed.new_document_kind, c.kind) << c.arguments.back();
        EXPECT_EQ(parsed.candidate_path, c.path) << c.arguments.back();
    }
}

// The same hand-over rule applies as for the pending file: one take returns the kind, and the next
// returns null.
TEST(PendingNewDocumentTest, IsHandedOverOnce)
{
    CommandTable table;
    register_startup_commands(table);
    AppState state;
    state.pending_new_document.set("cell");
    test::FakeWindow window;
    test::FakeApp app;
    test::InlineExecutor inline_executor;
    Dispatcher dispatcher(table, { state, window, app }, inline_executor, inline_executor);

    EXPECT_EQ(dispatcher.run({ "take_pending_new_document", Json::object() }), Json("cell"));
    EXPECT_EQ(dispatcher.run({ "take_pending_new_document", Json::object() }), Json(nullptr));
}

} // namespace
} // namespace vz
