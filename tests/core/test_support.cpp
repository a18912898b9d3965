/*
 * Implements the shared test helpers: a per-test folder that the environment and the log are
 * pointed into, raw whole-file reading and writing, and fakes for the window and dialogs. When a
 * failure message is set, the fakes return it; otherwise they apply or record their arguments and
 * return the answers the test put in.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "log.h"

namespace vz::test {

namespace fs = std::filesystem;

void TempFolderTest::SetUp()
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Tests point TMPDIR elsewhere, so the real one is read once.
    static fs::path const base = fs::temp_directory_path() / "velora-core-tests";
    // The suite and test names make the folder unique to each test.
    m_folder = base / (std::string(info->test_suite_name()) + "." + info->name());
    // Clears whatever an earlier failed run left here.
    fs::remove_all(m_folder);
    // Only tmp is created; the XDG folders are left for the code under test to make.
    fs::create_directories(m_folder / "tmp");
    ::setenv("TMPDIR", (m_folder / "tmp").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_folder / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (m_folder / "cache").c_str(), 1);
    // Log output of the code under test goes to test.log, which tests read back.
    publish_log_path(m_folder / "test.log");
}

void TempFolderTest::TearDown()
{
    // The log is detached before the folder may be removed.
    publish_log_path({});
    // Keep the folder of a failed test for a look afterwards.
    if (!HasFailure()) {
        std::error_code error;
        // The error_code overload keeps teardown from throwing.
        fs::remove_all(m_folder, error);
    }
}

void write_file(fs::path const& file, std::string const& content)
{
    fs::create_directories(file.parent_path());
    // Binary and truncating, so the file holds exactly content, zero bytes included, and nothing
    // of an earlier version.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string read_file(fs::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    // Returns every byte unchanged; a file that cannot be opened gives an empty string.
    return { std::istreambuf_iterator<char>(in), {} };
}

Result<void> FakeWindow::set_title(std::string const& text)
{
    // Delegates to update_title so both share the failure check.
    return update_title([&text](std::string_view) { return text; });
}

Result<void> FakeWindow::update_title(std::function<std::string(std::string_view)> const& rewrite)
{
    // A set failure returns that message and leaves title unchanged.
    if (!failure.empty())
        return fail(failure);
    title = rewrite(title);
    return {};
}

Result<void> FakeWindow::set_fullscreen(bool on)
{
    if (!failure.empty())
        return fail(failure);
    fullscreen = on;
    return {};
}

Result<void> FakeWindow::set_keep_above(bool on)
{
    if (!failure.empty())
        return fail(failure);
    keep_above = on;
    return {};
}

Result<std::optional<std::vector<fs::path>>> FakeDialogs::open_files(std::vector<FileFilter> const& given, bool allow_multiple)
{
    // Arguments are recorded before the failure check, so a test can inspect them even when the
    // call fails.
    filters = given;
    multiple = allow_multiple;
    if (!failure.empty())
        return fail(failure);
    return answer;
}

Result<std::optional<fs::path>> FakeDialogs::save_file(std::vector<FileFilter> const& given, std::optional<fs::path> const& start)
{
    filters = given;
    default_path = start;
    if (!failure.empty())
        return fail(failure);
    return save_answer;
}

Result<void> FakeDialogs::message(std::string const& text, std::string const& title, DialogKind kind)
{
    // Every dialog is recorded, including those that then fail.
    shown.push_back({ text, title, kind });
    if (!failure.empty())
        return fail(failure);
    return {};
}

Result<bool> FakeDialogs::confirm(std::string const& text, std::string const& title, DialogKind kind)
{
    shown.push_back({ text, title, kind });
    if (!failure.empty())
        return fail(failure);
    return confirm_answer;
}

Result<std::optional<std::size_t>> FakeDialogs::choose(std::string const& text, std::string const& title, DialogKind kind,
                                                       std::vector<std::string> const& given)
{
    shown.push_back({ text, title, kind });
    buttons = given;
    if (!failure.empty())
        return fail(failure);
    return choose_answer;
}

} // namespace vz::test
