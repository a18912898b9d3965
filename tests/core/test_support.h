/*
 * Declares the shared test support. TempFolderTest gives each test a fresh folder with TMPDIR and
 * the XDG variables pointed inside it, the file helpers read and write raw bytes, and the fakes
 * stand in for the executors, window, dialogs and app. The fakes expose public fields: a test sets
 * the answers or a failure message first, then inspects what was recorded.
 */
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"

namespace vz::test {

// Each test gets its own folder, with TMPDIR and the XDG folders pointed inside it.
class TempFolderTest : public ::testing::Test {
protected:
    // Sets up the folder, the environment and the log path. TearDown detaches the log and removes
    // the folder only when the test passed.
    void SetUp() override;
    void TearDown() override;

    // Valid only after SetUp.
    std::filesystem::path const& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// Creates missing parent folders first.
void write_file(std::filesystem::path const& file, std::string const& content);
std::string read_file(std::filesystem::path const& file);

// Runs everything at once on the calling thread.
class InlineExecutor final : public Executor, public MainThread {
public:
    // work runs before submit or post returns, so its effects are in place when the caller's call
    // ends.
    void submit(std::function<void()> work) override { work(); }
    void post(std::function<void()> work) override { work(); }
};

class FakeWindow final : public WindowControl {
public:
    // Starting title that tests compare against.
    std::string title = "Velora Zedi";
    // Empty means calls succeed; any text makes every method fail with it.
    std::string failure;

    Result<void> set_title(std::string const& text) override;
    Result<void> update_title(std::function<std::string(std::string_view)> const& rewrite) override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_keep_above(bool on) override;

    bool fullscreen = false;
    bool keep_above = false;
};

// Answers every dialog at once with what the test put in; remembers what was shown.
class FakeDialogs final : public Dialogs {
public:
    // Returned by open_files as set; save_answer, confirm_answer and choose_answer serve the other
    // calls.
    std::optional<std::vector<std::filesystem::path>> answer;
    std::optional<std::filesystem::path> save_answer;
    bool confirm_answer = false;
    std::optional<std::size_t> choose_answer;
    // Filled by choose with the labels it was offered.
    std::vector<std::string> buttons;
    std::string failure;

    // Last filters, multiple flag and start path passed in.
    std::vector<FileFilter> filters;
    bool multiple = false;
    std::optional<std::filesystem::path> default_path;
    struct Shown {
        std::string text;
        std::string title;
        DialogKind kind;
    };
    std::vector<Shown> shown;

    Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::vector<FileFilter> const& given, bool allow_multiple) override;
    Result<std::optional<std::filesystem::path>> save_file(std::vector<FileFilter> const& given, std::optional<std::filesystem::path> const& start) override;
    Result<void> message(std::string const& text, std::string const& title, DialogKind kind) override;
    Result<bool> confirm(std::string const& text, std::string const& title, DialogKind kind) override;
    Result<std::optional<std::size_t>> choose(std::string const& text, std::string const& title, DialogKind kind,
                                              std::vector<std::string> const& given) override;
};

// Counts exit requests and keeps sent events in order.
class FakeApp final : public AppControl {
public:
    int exit_requests = 0;
    std::vector<std::pair<std::string, Json>> events;

    void request_exit() override { ++exit_requests; }
    void send_event(std::string_view name, Json const& payload) override { events.emplace_back(std::string(name), payload); }
};

} // namespace vz::test
