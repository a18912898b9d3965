#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"

namespace vz::test {

// Each test gets its own folder, with TMPDIR and the XDG folders pointed inside it.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path const& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

void write_file(std::filesystem::path const& file, std::string const& content);
std::string read_file(std::filesystem::path const& file);

// Runs everything at once on the calling thread.
class InlineExecutor final : public Executor, public MainThread {
public:
    void submit(std::function<void()> work) override { work(); }
    void post(std::function<void()> work) override { work(); }
};

class FakeWindow final : public WindowControl {
public:
    std::string title = "Velora Zedi";
    std::string failure;

    Result<void> set_title(std::string const& text) override;
    Result<void> update_title(std::function<std::string(std::string_view)> const& rewrite) override;
};

class FakeApp final : public AppControl {
public:
    int exit_requests = 0;
    std::vector<std::pair<std::string, Json>> events;

    void request_exit() override { ++exit_requests; }
    void send_event(std::string_view name, Json const& payload) override { events.emplace_back(std::string(name), payload); }
};

} // namespace vz::test
