#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_lock.h"
#include "result.h"

namespace vz {

struct AppState;
class CommandTable;

// $XDG_DATA_HOME (default ~/.local/share) joined with the application identifier; empty when
// neither can be resolved.
std::filesystem::path user_data_folder();

// The recovery root inside a data folder: <data>/recover.
std::filesystem::path recovery_root(std::filesystem::path const& data_folder);

// The recovery root, created with its parents; the error is the system's text.
Result<std::filesystem::path> ensure_recovery_root(std::filesystem::path const& data_folder);

// The instance ids that some recovery folder's doc.info still names; their instance folders keep
// the document's images for a later load. An unreadable root gives an empty set.
std::set<std::string> protected_instance_ids(std::filesystem::path const& recovery_root);

// Digits, one hyphen, digits. Ids from the page are tested with this before any path is built
// from them.
bool has_recovery_id_shape(std::string_view text);

// Optional digits, ";", then one or more of A-Z a-z 0-9 + - / = _. The changes file stores change
// texts unescaped between quotes, so only this form can be read back.
bool is_accepted_change(std::string_view change);

// "word", "cell" or "slide" from the first four bytes of an Editor.bin; nothing when unrecognised.
std::optional<std::string_view> editor_kind_from_signature(std::string_view head);

// The record kept as doc.info in each recovery folder.
struct DocInfo {
    std::optional<std::string> path;
    std::optional<std::uint32_t> format;
    std::string name;
    std::string doc_type;
    std::string app_version;
    std::uint64_t saved_count = 0;
    std::uint64_t created_ms = 0;
    std::optional<std::string> instance;

    bool operator==(DocInfo const&) const = default;
};

// Two-space indentation, one member per line, members in their fixed order.
std::string doc_info_text(DocInfo const& info);

// Nothing when doc.info is missing, unreadable, not JSON, or lacks `name` or `doc_type`.
std::optional<DocInfo> read_doc_info(std::filesystem::path const& folder);

// Replaces doc.info through a temporary file, so a crash never leaves half a record.
Result<void> write_doc_info(std::filesystem::path const& folder, DocInfo const& info);

// Whether another owner (this process included) holds the folder's rec.lock. A folder without
// rec.lock is free.
bool recovery_folder_is_live(std::filesystem::path const& folder);

inline constexpr std::string_view kChangesFile = "changes/changes0.json";
inline constexpr std::uint64_t kChangesCapBytes = 64ull * 1024 * 1024;

// The changes stored in a changes file's text: the longest valid leading run. A torn last entry
// and any garbage after the last complete entry are dropped.
std::vector<std::string> parse_changes(std::string_view text);

// As parse_changes on the file's content; an unreadable file holds no changes.
std::vector<std::string> read_changes_file(std::filesystem::path const& file);

// The recovery session this process writes to.
struct RecoverySession {
    std::string id;
    std::filesystem::path folder;
    std::optional<FileLock> lock;
    // Where each recorded change starts in the changes file; its length is the number of changes.
    std::vector<std::uint64_t> offsets;
    // Changes that were in the folder when this process adopted it; the page counts without them.
    std::uint64_t base = 0;
    std::uint64_t saved_count = 0;
    // Whether the size-cap line has been logged for this session.
    bool capped = false;
    // The document key (instance id and document sequence number) of the document this session
    // records, so a second begin for the same open document can be told from a new document.
    std::string doc_key;
};

enum class DiscardFolder { No, Yes };

// Empties the active session slot, releases its lock and, when asked, deletes its folder.
// Answers whether there was a session.
bool end_active_recovery_session(AppState& state, DiscardFolder discard);

// Puts a session into the slot. A session that raced in meanwhile is ended and its folder deleted,
// as beginning always ends the previous one.
void install_recovery_session(AppState& state, RecoverySession session);

// The recording commands, callable without the channel.
Result<std::string> recovery_begin(AppState& state, std::string_view name, std::string_view doc_type, std::string_view data);
// The same with the document the instance's Editor.bin holds (sent there in parts by the page).
Result<std::string> recovery_begin_from_editor_bin(AppState& state, std::string_view name, std::string_view doc_type);
// The same right after an open, without the page sending the document back: copies the instance's
// Editor.bin only while it is still exactly the document open_document wrote, under the key the
// page presents (when it presents one). Otherwise refuses with an error that begins with
// kNotAsOpened, and the page sends the bytes instead.
Result<std::string> recovery_begin_as_opened(AppState& state, std::string_view name, std::string_view doc_type,
                                             std::optional<std::string> const& presented_key);
inline constexpr std::string_view kNotAsOpened = "not-as-opened";

// A recovery candidate's folder locked by another live window begins its load error with this.
inline constexpr std::string_view kRecoveryInUse = "recovery-in-use";

enum class SaveOutcome { Ok, Capped, NoSession };
std::string_view save_outcome_text(SaveOutcome outcome);

Result<SaveOutcome> save_changes(AppState& state, std::span<std::string const> changes, std::optional<std::int64_t> delete_index);

// False when there is no active session.
Result<bool> recovery_mark_saved(AppState& state);

// Listing, loading and discarding left-behind folders.
inline constexpr std::uint64_t kRecoveryMaxAgeMs = 1'209'600'000;

struct RecoveryCandidate {
    std::string id;
    std::string name;
    std::optional<std::string> path;
    std::string doc_type;
    std::uint64_t changes = 0;
    std::uint64_t modified_ms = 0;
};

Result<std::vector<RecoveryCandidate>> recovery_candidates(AppState& state, std::uint64_t now_ms);

struct RecoveryLoad {
    std::string id;
    std::string editor_bin;
    std::vector<std::string> changes;
    std::string name;
    std::optional<std::string> path;
    std::string doc_type;
};

Result<RecoveryLoad> recovery_load(AppState& state, std::string_view id);

// Without an id every folder that is not live; a malformed id is ignored.
Result<void> recovery_discard(AppState& state, std::optional<std::string_view> id);

void register_recovery_commands(CommandTable& table);

} // namespace vz
