#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "file_lock.h"
#include "result.h"

namespace vz {

using std::filesystem::path;

// <system temporary folder>/velora-lite; the system folder honours TMPDIR.
path temp_root();

std::uint64_t now_ms();

std::string make_instance_id(std::uint64_t milliseconds, std::uint32_t process_id);

struct InstanceIdParts {
    std::uint64_t milliseconds;
    std::uint32_t process_id;
    auto operator<=>(InstanceIdParts const&) const = default;
};

// Digits, one hyphen, digits; the first number fits 64 bits, the second 32. Nothing else.
std::optional<InstanceIdParts> parse_instance_id(std::string_view text);

path instance_folder(path const& root, std::string_view id);
path instance_media_folder(path const& root, std::string_view id);
path previous_media_folder(path const& instance, std::uint64_t number);
path log_file(path const& root, std::string_view id);

struct Instance {
    std::string id;
    path folder;
    std::optional<FileLock> lock;
};

// Creates <root>/instances/<id> and takes its lock: two attempts 2 ms apart, then a third folder
// without a lock.
Instance create_instance_folder(path const& root);

std::optional<std::uint64_t> read_doc_seq(path const& instance);
Result<void> write_doc_seq(path const& instance, std::uint64_t value);

struct SweepCounts {
    int folders = 0;
    int logs = 0;
};

inline constexpr std::uint64_t kMinSweepAgeMs = 60'000;
inline constexpr std::uint64_t kUnlockedSweepAgeMs = 86'400'000;
inline constexpr std::size_t kKeptLogs = 10;

// Removes the folders and log files of ended instances, except those a recovery session names.
SweepCounts sweep_instances(path const& root, std::set<std::string> const& protected_ids, std::uint64_t now);

// The whole start-up sweep: protected ids from the recovery root, the sweep, its log line.
void run_startup_sweep(path const& root, path const& recovery_root);

} // namespace vz
