/*
 * Sends log lines to standard output or standard error and to one log file whose path is published
 * at start-up. The path is held in an atomic shared pointer, so any thread can load it while
 * another publishes it, and the loaded copy stays valid for the whole append. Each append opens
 * the file, writes the line with a single write call and closes it, so no descriptor is kept open
 * between lines. The js_log command routes messages through the same path after cutting them to a
 * byte limit.
 */
#include "log.h"

#include <atomic>
#include <cstdio>
#include <fmt/format.h>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "commands.h"
#include "config.h"
#include "utf8.h"

namespace vz {

namespace {

std::atomic<std::shared_ptr<std::filesystem::path const>> g_log_path;

void append_to(std::filesystem::path const& path, std::string_view message)
{
    // O_APPEND puts each write at the current end of the file, even with several writers, and
    // O_CREAT lets the first append create the file with mode 0644.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write per line keeps lines of concurrent writers whole.
    std::string line;
    line.reserve(message.size() + 1);
    line.append(message);
    line.push_back('\n');
    [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void print_to(std::FILE* stream, std::string_view message)
{
    std::fwrite(message.data(), 1, message.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void publish_log_path(std::filesystem::path const& path)
{
    g_log_path.store(std::make_shared<std::filesystem::path const>(path));
}

std::filesystem::path published_log_path()
{
    auto path = g_log_path.load();
    return path ? *path : std::filesystem::path {};
}

void log_append(std::string_view message)
{
    // Until publish_log_path runs, the pointer is null and the message is dropped; an empty
    // published path is treated the same way.
    auto path = g_log_path.load();
    if (path && !path->empty())
        append_to(*path, message);
}

void log_startup(std::string_view text)
{
    log_append(fmt::format("[STARTUP] {}", text));
}

void log_line(std::string_view message)
{
    print_to(stdout, message);
    log_append(message);
}

void log_error_line(std::string_view message)
{
    print_to(stderr, message);
    log_append(message);
}

void write_first_log_line(std::filesystem::path const& path, std::string_view platform, std::string_view arch)
{
    // This calls append_to directly because log_append would drop the line while no path is
    // published.
    append_to(path, fmt::format("[STARTUP] Velora Zedi {} platform={} arch={}", config::kVersion, platform, arch));
}

void register_log_commands(CommandTable& table)
{
    table.add({
        .name = "js_log",
        .args = { { "msg", ArgType::String } },
        .handler = [](Json const& args, Context&) -> Result<Json> {
            auto const& msg = args.at("msg").get_ref<std::string const&>();
            // The message is limited to kJsLogMaxBytes (16384). Standard output shows it with a
            // "[JS] " prefix, while the file gets the bare text.
            auto cut = cut_utf8(msg, kJsLogMaxBytes);
            print_to(stdout, fmt::format("[JS] {}", cut));
            log_append(cut);
            return Json(nullptr);
        },
    });
}

} // namespace vz
