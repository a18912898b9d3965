#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "file_lock.h"

namespace vz {

struct AppState;

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier; empty when
// neither can be resolved.
std::filesystem::path user_data_folder();

// The recovery root inside a data folder: <data>/recover.
std::filesystem::path recovery_root(std::filesystem::path const& data_folder);

// The instance ids that some recovery folder's doc.info still names; their instance folders keep
// the document's images for a later load. An unreadable root gives an empty set.
std::set<std::string> protected_instance_ids(std::filesystem::path const& recovery_root);

// The recovery session this process writes to.
struct RecoverySession {
    std::string id;
    std::filesystem::path folder;
    std::optional<FileLock> lock;
};

enum class DiscardFolder { No, Yes };

// Empties the active session slot, releases its lock and, when asked, deletes its folder.
// Answers whether there was a session.
bool end_active_recovery_session(AppState& state, DiscardFolder discard);

} // namespace vz
