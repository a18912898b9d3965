#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vz {

class CommandTable;

struct RecentEntry {
    std::string path;
    std::uint64_t opened_at = 0;

    bool operator==(RecentEntry const&) const = default;
};

// The list of recently opened or saved documents, most recent first, kept in
// <data folder>/recent-files.json.
struct RecentStore {
    bool enabled = true;
    std::vector<RecentEntry> files;

    bool operator==(RecentStore const&) const = default;
};

inline constexpr std::size_t kRecentFilesLimit = 10;

std::filesystem::path recent_store_file(std::filesystem::path const& data_folder);

// A missing or unreadable store reads as an empty, recording list. A damaged one keeps what is well
// formed of it (the switch, the valid entries): the damaged file is set aside as
// recent-files.json.bad, logged, and replaced by the repaired store.
RecentStore read_recent_store(std::filesystem::path const& data_folder);

// Replaces the store through a temporary file; every failure is silent and leaves the old file.
// Changes made by the commands and by recording read, change and write the store under a flock on
// recent-files.json.lock, so that no process loses another's change or writes back a stale switch.
void write_recent_store(std::filesystem::path const& data_folder, RecentStore const& store);

// Two paths name the same document when their keys are equal: backslashes made forward slashes,
// then full Unicode lower-casing.
std::string recent_path_key(std::string_view path);

// Puts the file at the front of the list (unless recording is switched off). Never fails from the
// caller's point of view; answers whether recording is switched on, so that the desktop's own list
// of recent files follows the same switch.
bool record_recent_file(std::filesystem::path const& data_folder, std::filesystem::path const& file);

// The answer of recent_files_state: entries whose files exist, with display name and format code.
Json recent_files_state(std::filesystem::path const& data_folder);

void register_recent_commands(CommandTable& table);

} // namespace vz
