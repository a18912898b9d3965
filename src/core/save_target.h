#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "result.h"

namespace vz {

using std::filesystem::path;

// What a file on disk is, as far as telling "still the one we opened or wrote" goes.
struct DiskIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(DiskIdentity const&, DiskIdentity const&) = default;
};

// Follows links; nothing when the file cannot be looked at.
std::optional<DiskIdentity> disk_identity_of(path const& file);

// Error texts of failed saves begin with one of these words and a colon, so that the page can
// tell the user the cause in the user's language; the rest is the English detail for the log.
namespace save_cause {
inline constexpr std::string_view kReadOnly = "save-read-only";
inline constexpr std::string_view kNoPermission = "save-no-permission";
inline constexpr std::string_view kNotAFile = "save-not-a-file";
inline constexpr std::string_view kNoFolder = "save-no-folder";
inline constexpr std::string_view kNoSpace = "save-no-space";
inline constexpr std::string_view kNoSpaceTemporary = "save-no-space-temp";
inline constexpr std::string_view kChangedOnDisk = "save-changed-on-disk";
} // namespace save_cause

// The file a save must write: a symbolic link is followed to the file it names (also when that
// file does not exist yet), so the link stays a link and its target gets the document.
path resolve_save_target(path const& target);

// Refuses what a save cannot or must not replace: a folder or special file, a read-only file
// (no write permission for this user, or no write bit at all, which even an administrator keeps),
// a missing folder or one this user may not write in.
Result<void> check_save_target(path const& real_target);

// ".<stem>.vl-save-<pid>-<n><extension>" beside the target: where the converter writes first.
path save_copy_path(path const& real_target, std::uint32_t pid, std::uint64_t number);

// Removes the hidden copies of the same document left beside it by saves of processes that have
// ended (their process id is not alive). Copies of live processes, this one included, stay.
// Answers how many were removed.
std::size_t remove_stray_save_copies(path const& document);

// The text of a failed save for a file-system error, with its cause word.
std::string save_error_text(path const& target, std::error_code error);

// The text of a failed conversion onto the target: a full disk says so, whatever the converter
// made of it; otherwise the converter's own text.
std::string explain_conversion_failure(path const& real_target, std::string const& converter_error);

enum class LinkCount { One, Many };
LinkCount link_count_of(path const& file);

// Puts a finished copy in place of the target. A file with one name is replaced by a rename; a
// file with several hard links gets the copy's bytes written into it, so every name sees them
// (space is reserved first: a full disk leaves the file as it was). The copy is gone afterwards.
Result<void> commit_save_copy(path const& copy, path const& real_target);

} // namespace vz
