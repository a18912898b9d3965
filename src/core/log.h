#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz {

class CommandTable;

// The process's log file is published once during start-up; until then appends do nothing.
void publish_log_path(std::filesystem::path const& path);
std::filesystem::path published_log_path();

// Opens, appends the message and a line feed, closes. Every failure is ignored on purpose:
// logging must never stop the program.
void log_append(std::string_view message);

// "[STARTUP] " + text, to the file only.
void log_startup(std::string_view text);

// To standard output, then the file.
void log_line(std::string_view message);

// To standard error, then the file.
void log_error_line(std::string_view message);

// Writes the first line of a new log file directly, before the path is published.
void write_first_log_line(std::filesystem::path const& path, std::string_view platform, std::string_view arch);

inline constexpr std::size_t kJsLogMaxBytes = 16384;

void register_log_commands(CommandTable& table);

} // namespace vz
