/*
 * Tests for the log: startup, plain and error lines written to the published log file, the startup
 * line naming version, platform and architecture, and the js_log command. js_log echoes a page
 * message to standard output with a [JS] tag and writes it to the file without that tag. It cuts
 * the message at 16,384 bytes without splitting a UTF-8 character, and it answers even when the
 * file write fails.
 */
#include "log.h"

#include <sys/stat.h>

#include "app_state.h"
#include "commands.h"
#include "test_support.h"

namespace vz {
namespace {

namespace fs = std::filesystem;
using test::read_file;

class LogTest : public test::TempFolderTest {
protected:
    // Builds a new command table, state and dispatcher for each call, so nothing but the log file
    // carries over between calls. The inline executor fills both executor slots.
    Result<Json> js_log(std::string const& message)
    {
        CommandTable table;
        register_log_commands(table);
        AppState state;
        test::FakeWindow window;
        test::FakeApp app;
        test::InlineExecutor inline_executor;
        Dispatcher dispatcher(table, { state, window, app }, inline_executor, inline_executor);
        return dispatcher.run({ "js_log", Json { { "msg", message } } });
    }
};

TEST_F(LogTest, LinesGoToThePublishedFileOnly)
{
    log_startup("first");
    log_line("[OPEN] start file=a.docx format=65");
    log_error_line("[clipboard] nothing");
    EXPECT_EQ(read_file(folder() / "test.log"), "[STARTUP] first\n[OPEN] start file=a.docx format=65\n[clipboard] nothing\n");

    // Publishing an empty path stops file output, so the next line never reaches test.log.
    publish_log_path({});
    log_line("[OPEN] lost");
    EXPECT_EQ(read_file(folder() / "test.log").find("lost"), std::string::npos);
}

TEST_F(LogTest, FirstLineNamesVersionPlatformAndArchitecture)
{
    write_first_log_line(folder() / "first.log", "linux", "x86_64");
    EXPECT_EQ(read_file(folder() / "first.log"), "[STARTUP] Velora Zedi 0.17.44-alpha platform=linux arch=x86_64\n");
}

TEST_F(LogTest, JsLogWritesThePageLineWithoutItsTag)
{
    testing::internal::CaptureStdout();
    auto result = js_log("[VL] hello");
    auto printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->is_null());
    EXPECT_EQ(printed, "[JS] [VL] hello\n");
    EXPECT_EQ(read_file(folder() / "test.log"), "[VL] hello\n");
}

TEST_F(LogTest, JsLogCutsLongMessages)
{
    auto ascii = std::string(20000, 'a');
    ASSERT_TRUE(js_log(ascii));
    // 16,383 ASCII bytes and then a two-byte character straddling the limit.
    auto straddling = std::string(16383, 'b') + "\xC3\xA9" + "tail";
    ASSERT_TRUE(js_log(straddling));
    // The limit is 16,384 bytes, so the a's are cut to exactly that. The b line stops at 16,383
    // because a cut at 16,384 would keep only the first byte of the two-byte character, so that
    // character and the tail are dropped.
    EXPECT_EQ(read_file(folder() / "test.log"), std::string(16384, 'a') + "\n" + std::string(16383, 'b') + "\n");
}

TEST_F(LogTest, JsLogSucceedsWhenTheFileCannotBeWritten)
{
    // The folder does not exist, so the file write fails, yet the command still prints its line
    // and reports success.
    publish_log_path(folder() / "no-such-folder" / "x.log");
    testing::internal::CaptureStdout();
    auto result = js_log("still answered");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[JS] still answered\n");
    EXPECT_TRUE(result);
}

} // namespace
} // namespace vz
