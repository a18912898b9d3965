/*
 * Tests FontCache, which runs the converter to build font data in a staging folder, moves it into
 * place under the root and writes a version marker, with a lock file coordinating instances. A
 * fake converter installed under the resources folder appends one line to runs.log per run, and
 * FAKE_X2T_MODE makes it fail. Tests cover first start, staleness checks, waiting on an instance
 * that holds the lock, giving up, export outcomes and the command that serves the cached font
 * list.
 */
#include "converter.h"

#include <thread>

#include <fmt/format.h>

#include <gmock/gmock.h>

#include "app_state.h"
#include "commands.h"
#include "config.h"
#include "fake_converter.h"
#include "file_lock.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

class FontCacheTest : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ::unsetenv("FAKE_X2T_MODE");
        test::install_fake_converter(resources());
        fs::create_directories(root());
        // Start-up publishes it before anything else reads the cache.
        publish_version_text(config::kVersion);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_X2T_MODE");
        TempFolderTest::TearDown();
    }

    fs::path root() const { return folder() / "root"; }
    fs::path resources() const { return folder() / "app"; }
    // "100-7" is the instance tag in the staging and temporary folder names checked below.
    FontCache cache(FontCacheTiming timing = {}) const { return FontCache(root(), "100-7", resources(), timing); }

    // The fake converter logs one line per run, so the newline count is the number of generations.
    int generations() const
    {
        auto runs = read_file(resources() / "runs.log");
        return static_cast<int>(std::ranges::count(runs, '\n'));
    }

    void build_valid_cache() const
    {
        // The three files a ready cache needs; the marker holds the version text exactly, with no
        // trailing newline.
        write_file(root() / "fontdata" / "AllFonts.js", "window[\"__fonts_files\"] = [];");
        write_file(root() / "fontdata" / "font_selection.bin", "SEL");
        write_file(root() / ".fonts_generated", std::string(config::kVersion));
    }

    std::string log() const { return read_file(folder() / "test.log"); }
};

TEST_F(FontCacheTest, FirstStartBuildsAndInstallsTheCache)
{
    // A staging folder left under another instance tag is removed during the build.
    write_file(root() / "fontdata.new-999-1" / "AllFonts.js", "stale staging of a crashed build");
    auto font_cache = cache();
    font_cache.prepare_at_startup();

    EXPECT_TRUE(font_cache.is_ready());
    EXPECT_EQ(read_file(root() / ".fonts_generated"), "0.17.44-alpha");
    EXPECT_EQ(read_file(root() / "fontdata" / "font_selection.bin"), "SELECTION");
    EXPECT_FALSE(fs::exists(root() / "fontdata.new-999-1"));
    EXPECT_FALSE(fs::exists(root() / "fontdata.new-100-7"));
    EXPECT_FALSE(fs::exists(root() / "tmp-100-7"));
    // The lock file stays in place after the build.
    EXPECT_TRUE(fs::exists(root() / "fonts.lock"));
    EXPECT_THAT(read_file(resources() / "runs.log"),
                HasSubstr(fmt::format("-create-allfonts {} {}", (root() / "fontdata.new-100-7").string(), (resources() / "binaries" / "fonts").string())));
    EXPECT_EQ(log(), "[STARTUP] First-run font generation starting...\n"
                     "[STARTUP] Font generation complete: AllFonts.js=53 bytes, font_selection.bin=9 bytes\n");

    // The second start finds it ready and runs nothing.
    cache().prepare_at_startup();
    EXPECT_EQ(generations(), 1);
}

TEST_F(FontCacheTest, StaleCachesAreRebuilt)
{
    struct Case {
        std::string name;
        std::function<void(fs::path const&)> spoil;
    };
    Case const cases[] = {
        { "marker with a line feed", [](fs::path const& r) { write_file(r / ".fonts_generated", "0.17.44-alpha\n"); } },
        { "marker of another version", [](fs::path const& r) { write_file(r / ".fonts_generated", "0.17.43"); } },
        { "extended-length path in AllFonts.js", [](fs::path const& r) { write_file(r / "fontdata" / "AllFonts.js", "[\"/?/C:/f.ttf\"]"); } },
        { "extended-length path in the selection", [](fs::path const& r) { write_file(r / "fontdata" / "font_selection.bin", "a\\\\?\\b"); } },
        { "selection deleted", [](fs::path const& r) { fs::remove(r / "fontdata" / "font_selection.bin"); } },
    };
    for (auto const& c : cases) {
        build_valid_cache();
        ASSERT_TRUE(cache().is_ready());
        c.spoil(root());
        // Each spoil alone makes the cache not ready: the marker must match the version exactly,
        // and an extended-length path in either file marks it stale.
        EXPECT_FALSE(cache().is_ready()) << c.name;
        // Removing the log keeps the StartsWith check to this round only.
        fs::remove(folder() / "test.log");
        cache().prepare_at_startup();
        EXPECT_TRUE(cache().is_ready()) << c.name;
        EXPECT_THAT(log(), ::testing::StartsWith("[STARTUP] Marker exists but the font cache is missing or stale, regenerating\n"
                                                 "[STARTUP] First-run font generation starting...\n"))
            << c.name;
    }
}

TEST_F(FontCacheTest, SecondInstanceWaitsForTheFirstAndDoesNotBuild)
{
    auto held = FileLock::acquire(root() / "fonts.lock");
    ASSERT_TRUE(held);
    // Polls every 20 ms while the test holds the lock.
    std::thread second([&] { cache({ .poll = std::chrono::milliseconds(20) }).prepare_at_startup(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    build_valid_cache();
    // Assigning an error replaces the held lock so the waiting thread can take it, and it then
    // finds the cache already built.
    held = std::unexpected(LockError {});
    second.join();

    EXPECT_EQ(generations(), 0);
    EXPECT_EQ(log(), "[STARTUP] Font cache built by another instance\n");
}

TEST_F(FontCacheTest, GivesUpWhenTheLockStaysBusy)
{
    auto held = FileLock::acquire(root() / "fonts.lock");
    ASSERT_TRUE(held);
    // A zero give-up time makes each waiter give up at the first busy lock instead of waiting.
    FontCacheTiming quick { .poll = std::chrono::milliseconds(50), .give_up_after = std::chrono::seconds(0) };

    cache(quick).prepare_at_startup();
    EXPECT_THAT(log(), HasSubstr("[STARTUP] WARNING: another instance is still building the font cache, starting without it\n"));

    // Export reports giving up as an error outcome, where start-up only logs a warning.
    auto outcome = cache(quick).prepare_for_export();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), FontCacheOutcome::GaveUp);
    EXPECT_EQ(generations(), 0);
}

TEST_F(FontCacheTest, ExportOutcomes)
{
    ::setenv("FAKE_X2T_MODE", "fail", 1);
    auto failed = cache().prepare_for_export();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), FontCacheOutcome::Failed);
    // The fake's exit code and message reach the log, and the failed staging folder is removed.
    EXPECT_THAT(log(), HasSubstr("[STARTUP] ERROR: Font generation failed (exit code 3): bad input: cannot parse\n"));
    EXPECT_FALSE(fs::exists(root() / "fontdata.new-100-7"));

    ::unsetenv("FAKE_X2T_MODE");
    // Success outcomes are the expected value: Generated on the build, Ready once the cache
    // exists.
    EXPECT_EQ(cache().prepare_for_export(), FontCacheOutcome::Generated);
    EXPECT_THAT(log(), HasSubstr("[PDF] font cache ready: Generated\n"));
    EXPECT_EQ(cache().prepare_for_export(), FontCacheOutcome::Ready);
}

TEST_F(FontCacheTest, ExportAfterAnotherInstanceBuiltIt)
{
    auto held = FileLock::acquire(root() / "fonts.lock");
    std::expected<FontCacheOutcome, FontCacheOutcome> outcome;
    std::thread exporter([&] { outcome = cache({ .poll = std::chrono::milliseconds(20) }).prepare_for_export(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    build_valid_cache();
    held = std::unexpected(LockError {});
    exporter.join();
    // An export that waited and then found the cache built reports GeneratedByOther.
    EXPECT_EQ(outcome, FontCacheOutcome::GeneratedByOther);
    EXPECT_EQ(generations(), 0);
}

TEST_F(FontCacheTest, MissingConverterIsLoggedAndStartGoesOn)
{
    fs::remove_all(resources() / "binaries");
    cache().prepare_at_startup();
    // Start-up goes on after both errors; nothing is generated, so the cache stays not ready.
    EXPECT_EQ(log(), "[STARTUP] ERROR: bundled binaries directory is missing\n"
                     "[STARTUP] First-run font generation starting...\n"
                     "[STARTUP] ERROR: x2t executable not found, cannot generate fonts\n");
    EXPECT_FALSE(cache().is_ready());
}

TEST_F(FontCacheTest, UnusableRootDoesNotHoldTheStartBack)
{
    write_file(folder() / "file-root", "");
    // The root is a regular file, so no folder or lock can be made under it.
    FontCache unusable(folder() / "file-root", "1-1", resources());
    auto start = std::chrono::steady_clock::now();
    unusable.prepare_at_startup();
    EXPECT_EQ(unusable.prepare_for_export().error(), FontCacheOutcome::Failed);
    // Both calls must fail within a second rather than poll the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(FontCacheTest, SystemFontsCommandAnswersTheCachedList)
{
    CommandTable table;
    register_font_commands(table);
    AppState state;
    // The command reads AllFonts.js under temp_root, which is the cache root here.
    state.temp_root = root();
    test::FakeWindow window;
    test::FakeApp app;
    test::InlineExecutor inline_executor;
    Dispatcher dispatcher(table, { state, window, app }, inline_executor, inline_executor);

    auto missing = dispatcher.run({ "get_system_fonts", Json::object() });
    ASSERT_FALSE(missing);
    // The missing file's system error text is carried in the reply.
    EXPECT_EQ(missing.error(), "Cannot read AllFonts.js: No such file or directory");

    build_valid_cache();
    EXPECT_EQ(dispatcher.run({ "get_system_fonts", Json::object() }), Json("window[\"__fonts_files\"] = [];"));
}

} // namespace
} // namespace vz
