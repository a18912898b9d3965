/*
 * Keeps a crash-recovery copy of the document being edited, one folder per session under the
 * per-user data folder, holding Editor.bin (the document as the session began), a changes file of
 * quoted change strings each followed by a comma, doc.info metadata, and rec.lock, which the
 * owning process holds while the folder is live. A recovery_begin variant creates the folder and
 * installs a RecoverySession in AppState. save_changes then cuts and appends entries inside
 * state.recovery.with, tracking the byte offset where each entry starts. Later,
 * recovery_candidates lists the folders no live process holds and removes those not worth
 * offering. recovery_load adopts a folder as the active session, and register_recovery_commands
 * exposes all of this to the page as channel commands.
 */
#include "recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fmt/format.h>
#include <fstream>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "config.h"
#include "durable_file.h"
#include "file_ops.h"
#include "log.h"
#include "page_document.h"
#include "temp_layout.h"
#include "x2t_task.h"
#include "file_read.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Cap on decoded document bytes (512 MiB), checked against Editor.bin's size and quoted in the
// too-large messages.
constexpr std::size_t kMaxDecodedBytes = 536'870'912;

std::string system_error_text(int error)
{
    return std::strerror(error);
}

// The first bytes of a file, enough for its signature; nothing when it cannot be read.
std::optional<std::string> read_head(path const& file, std::size_t count)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(count));
    // A file shorter than count sets eof and fail but not bad, so it still yields its shorter
    // head; gcount then trims the buffer to the bytes actually read.
    if (in.bad())
        return std::nullopt;
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// Modification time in milliseconds, or 0 when stat fails or the time lies before the epoch; for
// example tv_sec 10 and tv_nsec 250,000,000 give 10250.
std::uint64_t modified_ms(path const& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return 0;
    if (info.st_mtim.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The only characters a change body may hold; none of them needs escaping inside a JSON string,
// which is what lets changes_entry write a change between quotes as it stands.
bool is_change_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '+' || c == '-' || c == '/' || c == '='
        || c == '_';
}

// One entry of the changes file: "1;a" becomes the six characters "1;a" in quotes followed by a
// comma, hence the reserve of size plus 3.
std::string changes_entry(std::string_view change)
{
    std::string entry;
    entry.reserve(change.size() + 3);
    entry.push_back('"');
    entry.append(change);
    entry.append("\",");
    return entry;
}

// Folders directly in the recovery root, in path order. Links are not folders: whatever they
// point at lies outside the root.
std::vector<path> recovery_folders(path const& root)
{
    std::vector<path> folders;
    // With an error code, a missing or unreadable root yields an empty list instead of throwing.
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(root, error)) {
        std::error_code entry_error;
        if (entry.is_symlink(entry_error) || !entry.is_directory(entry_error))
            continue;
        folders.push_back(entry.path());
    }
    // Sorting gives callers a stable order, since directory iteration order is unspecified.
    std::ranges::sort(folders);
    return folders;
}

// Takes a folder's rec.lock for as long as the caller decides about the folder, so that no other
// process can adopt it meanwhile. Nothing when the folder is live; an empty lock when the folder
// has no rec.lock at all (it is free then).
std::optional<std::optional<FileLock>> claim_released_folder(path const& folder)
{
    auto lock_file = folder / "rec.lock";
    std::error_code error;
    // symlink_status looks at rec.lock itself, so a dangling link still counts as a lock file and
    // goes to acquire.
    if (!fs::exists(fs::symlink_status(lock_file, error)))
        return std::optional<FileLock> {};
    // Any failure to acquire, not only a lock held elsewhere, makes the folder unclaimable, so
    // callers skip it rather than remove it.
    auto lock = FileLock::acquire(lock_file);
    if (!lock)
        return std::nullopt;
    return std::optional<FileLock>(std::move(*lock));
}

// True only when remove_all reported no error; a folder that is already gone also counts as
// removed.
bool remove_folder(path const& folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
    return !error;
}

// Three outcomes: a missing or null member gives nothing and leaves valid alone; a member of
// another type gives nothing and clears valid, so a caller reads every member and checks valid
// once. Negative numbers are not unsigned and therefore clear valid.
std::optional<std::uint64_t> unsigned_member(Json const& object, char const* name, bool& valid)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_unsigned()) {
        valid = false;
        return std::nullopt;
    }
    return it->get<std::uint64_t>();
}

std::optional<std::string> string_member(Json const& object, char const* name, bool& valid)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A format code of 0 stands for no known format and becomes an empty optional.
std::optional<std::uint32_t> format_of(path const& file)
{
    auto code = format_code_for(file);
    return code == 0 ? std::nullopt : std::optional(code);
}

std::string path_text(path const& file)
{
    return file.string();
}

// A path with an empty filename, such as "/" or one ending in a separator, falls back to the whole
// path text, so a name is never empty for a non-empty path.
std::string last_component(path const& file)
{
    auto name = file.filename().string();
    return name.empty() ? file.string() : name;
}

} // namespace

// XDG_DATA_HOME counts only when it is absolute; otherwise HOME/.local/share is used, for example
// /home/u/.local/share/<app identifier>. With neither, the empty result tells callers there is no
// data folder.
fs::path user_data_folder()
{
    fs::path base;
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (char const* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    return base / config::kAppIdentifier;
}

fs::path recovery_root(fs::path const& data_folder)
{
    // An empty data folder stays empty so that ensure_recovery_root can report the missing
    // environment instead of creating a relative folder.
    return data_folder.empty() ? fs::path {} : data_folder / "recover";
}

Result<fs::path> ensure_recovery_root(fs::path const& data_folder)
{
    auto root = recovery_root(data_folder);
    if (root.empty())
        return fail("Cannot find the per-user data folder: neither XDG_DATA_HOME nor HOME is set");
    std::error_code error;
    // create_directories reports no error for a root that already exists, so this runs on every
    // call.
    fs::create_directories(root, error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", root.string(), error.message()));
    return root;
}

std::set<std::string> protected_instance_ids(fs::path const& root)
{
    std::set<std::string> ids;
    // No root means no instances to protect.
    if (root.empty())
        return ids;
    std::error_code error;
    // Deliberately lenient: any doc.info naming an instance keeps that instance's images, even one
    // a load would not read. Keeping a folder too long only costs disk space.
    for (auto const& entry : fs::directory_iterator(root, error)) {
        // Plain files in the root are visited too; reading doc.info below them fails and they are
        // skipped.
        auto text = read_whole_file(entry.path() / "doc.info");
        if (!text)
            continue;
        auto info = Json::parse(*text, nullptr, false);
        if (info.is_discarded() || !info.is_object())
            continue;
        // Only a string instance is kept; null or other types protect nothing.
        auto instance = info.find("instance");
        if (instance != info.end() && instance->is_string())
            ids.insert(instance->get<std::string>());
    }
    return ids;
}

// Accepts digits, one hyphen, digits: "12-34" passes, while "12-3-4", "-5" and "12-" fail. With no
// separator or dot allowed, an id joined to the root can only name a direct child folder.
bool has_recovery_id_shape(std::string_view text)
{
    auto hyphen = text.find('-');
    if (hyphen == std::string_view::npos)
        return false;
    auto before = text.substr(0, hyphen);
    auto after = text.substr(hyphen + 1);
    return !before.empty() && !after.empty() && std::ranges::all_of(before, is_ascii_digit) && std::ranges::all_of(after, is_ascii_digit);
}

// A change is an optional run of digits, a semicolon, and a non-empty body of change characters:
// "12;AbC=" and ";x" pass, while "12;", "x;a" and "12;a b" fail.
bool is_accepted_change(std::string_view change)
{
    auto semicolon = change.find(';');
    if (semicolon == std::string_view::npos)
        return false;
    auto prefix = change.substr(0, semicolon);
    auto body = change.substr(semicolon + 1);
    return std::ranges::all_of(prefix, is_ascii_digit) && !body.empty() && std::ranges::all_of(body, is_change_character);
}

// The first four bytes of Editor.bin pick the editor kind; read_head asks for exactly four.
std::optional<std::string_view> editor_kind_from_signature(std::string_view head)
{
    if (head.starts_with("DOCY"))
        return "word";
    if (head.starts_with("XLSY"))
        return "cell";
    if (head.starts_with("PPTY"))
        return "slide";
    return std::nullopt;
}

// ordered_json keeps the members in the order written, and empty optionals are stored as null. The
// replace handler substitutes invalid UTF-8 in a name or path instead of throwing during dump.
std::string doc_info_text(DocInfo const& info)
{
    nlohmann::ordered_json json;
    json["path"] = info.path ? nlohmann::ordered_json(*info.path) : nlohmann::ordered_json(nullptr);
    json["format"] = info.format ? nlohmann::ordered_json(*info.format) : nlohmann::ordered_json(nullptr);
    json["name"] = info.name;
    json["doc_type"] = info.doc_type;
    json["app_version"] = info.app_version;
    json["saved_count"] = info.saved_count;
    json["created_ms"] = info.created_ms;
    json["instance"] = info.instance ? nlohmann::ordered_json(*info.instance) : nlohmann::ordered_json(nullptr);
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// name and doc_type are required. Every other member may be missing or null, but any member of the
// wrong type, or a format above the 32-bit range, rejects the whole file.
std::optional<DocInfo> read_doc_info(fs::path const& folder)
{
    auto text = read_whole_file(folder / "doc.info");
    if (!text)
        return std::nullopt;
    auto json = Json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    bool valid = true;
    DocInfo info;
    auto name = string_member(json, "name", valid);
    auto doc_type = string_member(json, "doc_type", valid);
    if (!name || !doc_type)
        return std::nullopt;
    info.name = std::move(*name);
    info.doc_type = std::move(*doc_type);
    info.path = string_member(json, "path", valid);
    if (auto format = unsigned_member(json, "format", valid)) {
        if (*format > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        info.format = static_cast<std::uint32_t>(*format);
    }
    info.app_version = string_member(json, "app_version", valid).value_or("");
    info.saved_count = unsigned_member(json, "saved_count", valid).value_or(0);
    info.created_ms = unsigned_member(json, "created_ms", valid).value_or(0);
    info.instance = string_member(json, "instance", valid);
    if (!valid)
        return std::nullopt;
    return info;
}

Result<void> write_doc_info(fs::path const& folder, DocInfo const& info)
{
    // The text goes through doc.info.tmp, so a reader meets either the old or the new doc.info,
    // never one half written.
    return replace_file(folder / "doc.info", doc_info_text(info), { .temporary = folder / "doc.info.tmp" });
}

// Live means another holder has rec.lock at this moment; the folder's files are not consulted.
bool recovery_folder_is_live(fs::path const& folder)
{
    return lock_is_held(folder / "rec.lock");
}

// The changes file may end in a torn entry after a crash. Parsing wraps everything up to the last
// quote-comma in brackets and parses it as a JSON array; if that fails, it backs off to the
// previous quote-comma, at most four times. For "1;a","2;b","3;c the last quote-comma sits at 10,
// so the brackets wrap "1;a","2;b" and give two changes.
std::vector<std::string> parse_changes(std::string_view text)
{
    static constexpr std::string_view kEntryEnd = "\",";
    std::vector<std::string> changes;
    auto end = text.rfind(kEntryEnd);
    for (int attempt = 0; attempt < 4 && end != std::string_view::npos; ++attempt) {
        std::string array;
        // The bracket, end+1 characters of text and the closing bracket make end+3.
        array.reserve(end + 3);
        array.push_back('[');
        array.append(text.substr(0, end + 1));
        array.push_back(']');
        auto json = Json::parse(array, nullptr, false);
        bool all_strings = !json.is_discarded() && json.is_array()
            && std::ranges::all_of(json, [](Json const& element) { return element.is_string(); });
        if (all_strings) {
            // Changes are taken in order up to the first one that is not accepted; that one and
            // all after it are dropped, matching what save_changes would have refused.
            for (auto& element : json) {
                auto& change = element.get_ref<std::string&>();
                if (!is_accepted_change(change))
                    break;
                changes.push_back(std::move(change));
            }
            return changes;
        }
        // Stops before end-1 would wrap below zero.
        if (end == 0)
            break;
        end = text.rfind(kEntryEnd, end - 1);
    }
    // No quote-comma, or four failed attempts, yields no changes, which callers treat like an
    // empty file.
    return changes;
}

std::vector<std::string> read_changes_file(fs::path const& file)
{
    auto text = read_whole_file(file);
    // An unreadable file reads as no changes.
    return text ? parse_changes(*text) : std::vector<std::string> {};
}

bool end_active_recovery_session(AppState& state, DiscardFolder discard)
{
    // take empties the slot, so a second call finds no session and returns false.
    auto session = state.recovery.take();
    if (!session)
        return false;
    // Releasing the lock first makes the folder not live; when it is kept, a later
    // recovery_candidates can claim and offer it.
    session->lock.reset();
    if (discard == DiscardFolder::Yes) {
        std::error_code error;
        fs::remove_all(session->folder, error);
    }
    return true;
}

void install_recovery_session(AppState& state, RecoverySession session)
{
    // The swap happens inside the slot's with, while the previous session's lock is released and
    // its folder deleted afterwards, outside it. The replaced folder is always deleted, never kept
    // for recovery.
    auto previous = state.recovery.with([&session](std::optional<RecoverySession>& slot) { return std::exchange(slot, std::move(session)); });
    if (previous) {
        previous->lock.reset();
        std::error_code error;
        fs::remove_all(previous->folder, error);
    }
}

namespace {

Result<std::string> begin_with_document(AppState& state, std::string_view name, std::string_view doc_type,
                                        std::function<Result<std::string>()> const& document)
{
    // Any current session ends first and its folder is discarded, before the new folder exists.
    end_active_recovery_session(state, DiscardFolder::Yes);

    auto root = ensure_recovery_root(state.data_folder);
    if (!root)
        return fail(root.error());
    auto id = make_instance_id(now_ms(), static_cast<std::uint32_t>(::getpid()));
    auto folder = *root / id;

    std::error_code error;
    // Creating the changes subfolder also creates the session folder itself.
    fs::create_directories(folder / "changes", error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", (folder / "changes").string(), error.message()));
    // The lock is held before any content is written, so another process scanning candidates sees
    // this folder as live rather than as an empty folder to remove.
    auto lock = FileLock::acquire(folder / "rec.lock");
    if (!lock)
        return fail(lock.error().text);

    // The document is produced only now, inside the locked folder.
    auto bytes = document();
    if (!bytes) {
        // A refused begin leaves no empty session behind to be offered for recovery.
        fs::remove_all(folder, error);
        return fail(bytes.error());
    }
    if (auto written = replace_file(folder / "Editor.bin", *bytes); !written)
        return fail(written.error());
    if (auto created = replace_file(folder / kChangesFile, {}); !created)
        return fail(created.error());

    DocInfo info;
    // With a file open, the path, format and displayed name come from that file; otherwise the
    // page's name is used and path and format stay null.
    if (auto current = state.current_path.get()) {
        info.path = path_text(*current);
        info.format = format_of(*current);
        info.name = last_component(*current);
    } else {
        info.name = std::string(name);
    }
    info.doc_type = std::string(doc_type);
    info.app_version = std::string(config::kVersion);
    // created_ms is the reference for the age limit in recovery_candidates.
    info.created_ms = now_ms();
    // Recording this instance keeps its images from cleanup, since protected_instance_ids reads
    // this member.
    info.instance = state.instance_id;
    if (auto written = write_doc_info(folder, info); !written)
        return fail(written.error());
    // The new entries must still be named after a power loss, not only their contents kept.
    sync_folder(folder / "changes");
    sync_folder(folder);
    sync_folder(*root);

    log_line(fmt::format("[RECOVER] begin session={} bytes={}", id, bytes->size()));
    // The session is installed only after every write succeeded; doc_key records which document
    // the session belongs to.
    install_recovery_session(state, RecoverySession { .id = id, .folder = folder, .lock = std::move(*lock), .doc_key = document_key(state) });
    return id;
}

} // namespace

Result<std::string> recovery_begin(AppState& state, std::string_view name, std::string_view doc_type, std::string_view data)
{
    // The estimate treats the text as base64, where 4 characters carry 3 bytes: 800 characters
    // report about 600 bytes. The check runs before anything is decoded.
    if (data.size() > kMaxPayloadCharacters)
        return fail(fmt::format("Recovery document is too large: about {} bytes, limit {} bytes", data.size() / 4 * 3, kMaxDecodedBytes));
    return begin_with_document(state, name, doc_type, [data] { return base64_decode(data); });
}

Result<std::string> recovery_begin_from_editor_bin(AppState& state, std::string_view name, std::string_view doc_type)
{
    // A document too large for one channel message reaches Editor.bin in parts first.
    return begin_with_document(state, name, doc_type, [&state]() -> Result<std::string> {
        // document_writes is held so that no part write changes Editor.bin while its size is
        // checked and it is read.
        std::lock_guard writes(state.document_writes);
        auto editor_bin = state.instance_folder / "Editor.bin";
        std::error_code error;
        auto size = fs::file_size(editor_bin, error);
        // When file_size fails, for example because Editor.bin is missing, the check is skipped
        // and read_regular_file reports the failure.
        if (!error && size > kMaxDecodedBytes)
            return fail(fmt::format("Recovery document is too large: about {} bytes, limit {} bytes", size, kMaxDecodedBytes));
        return read_regular_file(editor_bin);
    });
}

Result<std::string> recovery_begin_as_opened(AppState& state, std::string_view name, std::string_view doc_type,
                                             std::optional<std::string> const& presented_key)
{
    // Three checks must pass before the file as opened is used; each refusal names kNotAsOpened so
    // the page can fall back to sending the document itself.
    return begin_with_document(state, name, doc_type, [&]() -> Result<std::string> {
        std::lock_guard writes(state.document_writes);
        auto editor_bin = state.instance_folder / "Editor.bin";
        auto opened = state.opened_editor_bin.get();
        auto refuse = [](std::string_view why) -> Result<std::string> {
            log_line(fmt::format("[RECOVER] begin as opened refused: {}", why));
            return fail(fmt::format("{}: {}; the page must send the document", kNotAsOpened, why));
        };
        if (!opened)
            return refuse("Editor.bin does not hold a document as it was opened");
        // Without a key from the page, this check is skipped and only the record and the disk
        // identity are compared.
        if (presented_key && *presented_key != opened->doc_key)
            return refuse("the page holds another document than the one opened into Editor.bin");
        // Belt and braces: a write that bypassed the record still shows on the file itself.
        if (disk_identity_of(editor_bin) != opened->identity)
            return refuse("Editor.bin changed since it was opened");
        return read_regular_file(editor_bin);
    });
}

std::string_view save_outcome_text(SaveOutcome outcome)
{
    switch (outcome) {
    case SaveOutcome::Ok:
        return "ok";
    case SaveOutcome::Capped:
        return "capped";
    case SaveOutcome::NoSession:
        return "no-session";
    }
    // Reached only by a value outside the enumerators, which is reported as ok.
    return "ok";
}

namespace {

Result<void> truncate_changes(RecoverySession& session, std::int64_t delete_index, std::vector<std::string>& queued)
{
    // deleteIndex counts from session.base, the number of changes loaded before this session's
    // page began. Negative values clamp to 0 and the sum saturates instead of wrapping. With base
    // 5 and deleteIndex 2, entry 7 is the first one cut.
    auto from_page = static_cast<std::uint64_t>(std::max<std::int64_t>(delete_index, 0));
    auto index = from_page > std::numeric_limits<std::uint64_t>::max() - session.base ? std::numeric_limits<std::uint64_t>::max()
                                                                                       : from_page + session.base;
    // An index at or past the recorded entries leaves nothing to cut and succeeds.
    if (index >= session.offsets.size())
        return {};
    auto file = session.folder / kChangesFile;
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd)
        return fail(fmt::format("Cannot open {}: {}", file.string(), system_error_text(errno)));
    // offsets[index] is the byte where that entry begins, so the file keeps exactly the first
    // index entries.
    if (::ftruncate(fd.get(), static_cast<off_t>(session.offsets[index])) != 0)
        return fail(fmt::format("Cannot truncate {}: {}", file.string(), system_error_text(errno)));
    if (::fdatasync(fd.get()) != 0)
        return fail(fmt::format("Cannot flush {}: {}", file.string(), system_error_text(errno)));
    // The offsets now describe only the entries left in the file, matching it again.
    session.offsets.resize(index);
    queued.push_back(fmt::format("[RECOVER] truncate deleteIndex={} kept={}", delete_index, index));
    return {};
}

// Appends one batch and records the start offset of each new entry; nothing is appended once the
// file has reached kChangesCapBytes.
Result<SaveOutcome> append_changes(RecoverySession& session, std::span<std::string const> changes, std::vector<std::string>& queued)
{
    auto file = session.folder / kChangesFile;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", file.parent_path().string(), error.message()));
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return fail(fmt::format("Cannot open {}: {}", file.string(), system_error_text(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return fail(fmt::format("Cannot read the size of {}: {}", file.string(), system_error_text(errno)));
    // The size is read through the same descriptor that writes, so the offsets below start at the
    // real end of the file.
    auto size = static_cast<std::uint64_t>(info.st_size);
    // The cap is checked before the write, so the batch that crosses it is still written in full;
    // only the following batches are refused.
    if (size >= kChangesCapBytes) {
        // The log line is queued once per session, not on every refused batch.
        if (!session.capped) {
            session.capped = true;
            queued.emplace_back("[RECOVER] size cap reached: changes are no longer recorded for this session");
        }
        return SaveOutcome::Capped;
    }

    // One write for the whole batch; the offsets only count once the batch is on disk.
    std::string batch;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(changes.size());
    // From a size of 100, the changes "1;a" and "2;bc" become entries of 6 and 7 bytes, giving
    // offsets 100 and 106 and an end at 113.
    auto end = size;
    for (auto const& change : changes) {
        offsets.push_back(end);
        auto entry = changes_entry(change);
        end += entry.size();
        batch += entry;
    }
    Result<void> written;
    if (int reason = write_all(fd.get(), batch); reason != 0)
        written = fail(fmt::format("Cannot write {}: {}", file.string(), system_error_text(reason)));
    else if (::fdatasync(fd.get()) != 0)
        written = fail(fmt::format("Cannot flush {}: {}", file.string(), system_error_text(errno)));
    if (!written) {
        // A partial entry left in the middle of the file would hide every later batch from the
        // reader, so the file goes back to where this batch began.
        if (::ftruncate(fd.get(), static_cast<off_t>(size)) == 0)
            ::fdatasync(fd.get());
        return fail(written.error());
    }
    // The new offsets are recorded only after the batch is flushed, so a failed write leaves
    // offsets and file in step.
    session.offsets.insert(session.offsets.end(), offsets.begin(), offsets.end());
    return SaveOutcome::Ok;
}

} // namespace

// Cuts at delete_index first and then appends, all inside the session slot. An empty batch with an
// index only truncates, and no session gives NoSession without an error.
Result<SaveOutcome> save_changes(AppState& state, std::span<std::string const> changes, std::optional<std::int64_t> delete_index)
{
    std::vector<std::string> queued;
    auto result = state.recovery.with([&](std::optional<RecoverySession>& slot) -> Result<SaveOutcome> {
        if (!slot)
            return SaveOutcome::NoSession;
        // A change the reader cannot take back would cut off every change after it at recovery,
        // so such a batch is refused whole, before anything is written.
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!is_accepted_change(changes[i]))
                return fail(fmt::format("Cannot record change {} of the batch: it is not a change text", i));
        }
        if (delete_index) {
            if (auto cut = truncate_changes(*slot, *delete_index, queued); !cut)
                return fail(cut.error());
        }
        if (changes.empty())
            return SaveOutcome::Ok;
        return append_changes(*slot, changes, queued);
    });
    // Log lines wait for the lock: the log file is slow compared with recording.
    for (auto const& line : queued)
        log_line(line);
    return result;
}

// Marks every recorded entry as saved; recovery_candidates later removes a folder whose saved
// count equals its number of changes, since nothing unsaved remains in it.
Result<bool> recovery_mark_saved(AppState& state)
{
    auto marked = state.recovery.with([](std::optional<RecoverySession>& slot) -> std::optional<std::pair<fs::path, std::uint64_t>> {
        if (!slot)
            return std::nullopt;
        // offsets also counts the entries loaded from an earlier session, so the count is in file
        // entries, the same unit recovery_candidates compares against.
        slot->saved_count = slot->offsets.size();
        return std::pair { slot->folder, slot->saved_count };
    });
    if (!marked)
        return false;
    auto const& [folder, count] = *marked;
    auto current = state.current_path.get();
    // When doc.info cannot be read, only the session's count changes and the call still reports
    // true.
    if (auto info = read_doc_info(folder)) {
        if (current) {
            info->path = path_text(*current);
            info->format = format_of(*current);
            info->name = last_component(*current);
        }
        info->saved_count = count;
        if (auto written = write_doc_info(folder, *info); !written)
            return fail(written.error());
    }
    log_line(fmt::format("[RECOVER] saved changes={}", count));
    return true;
}

Result<std::vector<RecoveryCandidate>> recovery_candidates(AppState& state, std::uint64_t now)
{
    auto root = ensure_recovery_root(state.data_folder);
    if (!root)
        return fail(root.error());
    std::vector<RecoveryCandidate> candidates;
    for (auto const& folder : recovery_folders(*root)) {
        // The claim lives until the end of this iteration, so every removal below happens while
        // this process holds rec.lock.
        auto claim = claim_released_folder(folder);
        if (!claim)
            continue;
        auto changes_file = folder / kChangesFile;
        auto changes = read_changes_file(changes_file);
        // Empty changes, an unrecognized Editor.bin signature, all changes already saved, or an
        // age past kRecoveryMaxAgeMs each remove the folder instead of offering it.
        if (changes.empty()) {
            remove_folder(folder);
            continue;
        }
        auto head = read_head(folder / "Editor.bin", 4);
        auto signature_kind = head ? editor_kind_from_signature(*head) : std::nullopt;
        if (!signature_kind) {
            remove_folder(folder);
            continue;
        }
        auto info = read_doc_info(folder);
        if (info && info->saved_count == changes.size()) {
            remove_folder(folder);
            continue;
        }
        auto changes_modified = modified_ms(changes_file);
        // Age counts from created_ms, or from the changes file's modification time when doc.info
        // is missing or holds 0. A reference later than now gives age 0.
        auto reference = info && info->created_ms != 0 ? info->created_ms : changes_modified;
        auto age = now > reference ? now - reference : 0;
        if (age > kRecoveryMaxAgeMs) {
            remove_folder(folder);
            continue;
        }
        auto id = folder.filename().string();
        // Without doc.info the folder name serves as the name and the signature supplies the
        // document type.
        candidates.push_back({
            .id = id,
            .name = info ? info->name : id,
            .path = info ? info->path : std::nullopt,
            .doc_type = info && !info->doc_type.empty() ? info->doc_type : std::string(*signature_kind),
            .changes = changes.size(),
            .modified_ms = changes_modified,
        });
    }
    log_line(fmt::format("[RECOVER] candidates={}", candidates.size()));
    return candidates;
}

namespace {

// Every plain file directly in the source; links and subfolders are left out.
Result<std::size_t> copy_images(fs::path const& source, fs::path const& target)
{
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", target.string(), error.message()));
    // A missing source folder means there are no images and counts as zero copied.
    fs::directory_iterator entries(source, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory)
            return 0;
        return fail(fmt::format("Cannot read {}: {}", source.string(), error.message()));
    }
    std::size_t copied = 0;
    for (auto const& entry : entries) {
        std::error_code entry_error;
        // is_regular_file follows links, so the symlink test is what keeps links to files out.
        if (!entry.is_regular_file(entry_error) || entry.is_symlink(entry_error))
            continue;
        if (auto done = vz::copy_file(entry.path(), target / entry.path().filename()); !done)
            return fail(done.error());
        ++copied;
    }
    return copied;
}

// Writes the parsed changes back as the whole file and answers their offsets. The new file
// replaces the old one by a rename, so a kill during a load cannot lose the stored changes.
Result<std::vector<std::uint64_t>> rewrite_changes(fs::path const& folder, std::span<std::string const> changes)
{
    auto file = folder / kChangesFile;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return fail(fmt::format("Cannot create {}: {}", file.parent_path().string(), error.message()));
    std::string text;
    std::vector<std::uint64_t> offsets;
    offsets.reserve(changes.size());
    for (auto const& change : changes) {
        // Offsets start at 0 because the file is written whole; the first entry always begins
        // there.
        offsets.push_back(text.size());
        text += changes_entry(change);
    }
    auto temporary = file;
    temporary += ".tmp";
    if (auto written = replace_file(file, text, { .temporary = temporary }); !written)
        return fail(written.error());
    return offsets;
}

} // namespace

Result<RecoveryLoad> recovery_load(AppState& state, std::string_view id)
{
    // Only an id of the accepted shape reaches the file system, so it can name nothing but a
    // direct child of the root.
    if (!has_recovery_id_shape(id))
        return fail(fmt::format("Not a recovery session id: {}", id));
    auto root = ensure_recovery_root(state.data_folder);
    if (!root)
        return fail(root.error());
    auto folder = *root / id;
    std::error_code error;
    // symlink_status keeps a link that carries a session's name from being followed.
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return fail(fmt::format("No recovery session named {}", id));

    // Claimed before the active session ends: a candidate another window is loading must leave
    // this window's own document as it is.
    auto lock = FileLock::acquire(folder / "rec.lock");
    // A busy lock means another window holds the session; other lock failures pass their own text
    // on.
    if (!lock && lock.error().busy)
        return fail(fmt::format("{}: {} is open in another window", kRecoveryInUse, id));
    if (!lock)
        return fail(lock.error().text);
    // The current session ends only after this folder is secured, so a refused load leaves the
    // window's own session untouched.
    end_active_recovery_session(state, DiscardFolder::Yes);

    auto editor_bin = read_regular_file(folder / "Editor.bin");
    if (!editor_bin)
        return fail(editor_bin.error());
    auto changes = read_changes_file(folder / kChangesFile);
    // Rewriting drops any torn or refused tail, so later appends follow the last accepted entry
    // and the offsets match the file.
    auto offsets = rewrite_changes(folder, changes);
    if (!offsets)
        return fail(offsets.error());

    auto info = read_doc_info(folder);
    std::string name = info ? info->name : std::string(id);
    std::optional<std::string> document_path = info ? info->path : std::nullopt;
    std::string doc_type;
    if (info && !info->doc_type.empty())
        doc_type = info->doc_type;
    else
        doc_type = editor_kind_from_signature(*editor_bin).value_or("word");

    if (auto reset = reset_for_new_document(state); !reset)
        return fail(reset.error());
    // The recovered document is tied to no file; its former path survives only as the save
    // suggestion.
    state.current_path.set(std::nullopt);
    state.save_suggestion.set(document_path ? std::optional<fs::path>(*document_path) : std::nullopt);

    // Images come from the media folder of the instance named in doc.info; without one, an empty
    // instance name is passed. A failed copy is logged and does not stop the load.
    auto source = instance_media_folder(state.temp_root, info && info->instance ? *info->instance : std::string {});
    if (auto copied = copy_images(source, state.instance_folder / "media"))
        log_line(fmt::format("[RECOVER] images copied={}", *copied));
    else
        log_line(fmt::format("[RECOVER] images not copied: {}", copied.error()));

    if (info) {
        // Naming this instance protects its images from cleanup. A failure to write is ignored
        // because the load has already succeeded.
        info->instance = state.instance_id;
        (void)write_doc_info(folder, *info);
    }
    log_line(fmt::format("[RECOVER] load session={} changes={} bytes={}", id, changes.size(), editor_bin->size()));

    // base is the number of loaded changes, so the page's deleteIndex values count from after
    // them, as truncate_changes expects.
    install_recovery_session(state, RecoverySession {
                                        .id = std::string(id),
                                        .folder = folder,
                                        .lock = std::move(*lock),
                                        .offsets = std::move(*offsets),
                                        .base = changes.size(),
                                        .saved_count = info ? info->saved_count : 0,
                                        .capped = false,
                                        .doc_key = document_key(state),
                                    });
    return RecoveryLoad {
        .id = std::string(id),
        .editor_bin = std::move(*editor_bin),
        .changes = std::move(changes),
        .name = std::move(name),
        .path = std::move(document_path),
        .doc_type = std::move(doc_type),
    };
}

Result<void> recovery_discard(AppState& state, std::optional<std::string_view> id)
{
    // Without an id, every folder this process can claim is removed; live folders are skipped and
    // only successful removals are counted.
    if (!id) {
        auto root = ensure_recovery_root(state.data_folder);
        if (!root)
            return fail(root.error());
        int removed = 0;
        for (auto const& folder : recovery_folders(*root)) {
            auto claim = claim_released_folder(folder);
            if (claim && remove_folder(folder))
                ++removed;
        }
        log_line(fmt::format("[RECOVER] discard all={}", removed));
        return {};
    }
    // An id of the wrong shape is logged and reported as success, with nothing touched.
    if (!has_recovery_id_shape(*id)) {
        log_line(fmt::format("[RECOVER] discard ignored id={}", *id));
        return {};
    }
    auto root = ensure_recovery_root(state.data_folder);
    if (!root)
        return fail(root.error());
    auto folder = *root / *id;
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        // A live folder is left in place without an error; only a claimed or lock-free folder is
        // deleted.
        if (auto claim = claim_released_folder(folder)) {
            fs::remove_all(folder, error);
            if (error)
                return fail(fmt::format("Cannot delete {}: {}", folder.string(), error.message()));
        }
    }
    log_line(fmt::format("[RECOVER] discard session={}", *id));
    return {};
}

namespace {

// The channel's JSON keeps members by name, so the page reads them by name; the order of the
// members is not part of what the page relies on.
Json candidate_json(RecoveryCandidate const& candidate)
{
    return Json {
        { "id", candidate.id },
        { "name", candidate.name },
        { "path", candidate.path ? Json(*candidate.path) : Json(nullptr) },
        { "docType", candidate.doc_type },
        { "changes", candidate.changes },
        { "modifiedMs", candidate.modified_ms },
    };
}

// Out-of-range values saturate instead of overflowing: an unsigned value above the int64 maximum
// becomes that maximum.
std::optional<std::int64_t> delete_index_argument(Json const& args)
{
    auto it = args.find("deleteIndex");
    if (it == args.end() || it->is_null())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        auto value = it->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                          : static_cast<std::int64_t>(value);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    // The page's numbers are doubles; the channel has already checked that this one is whole.
    auto value = it->get<double>();
    // Doubles at or beyond 9.2e18 in either direction saturate, since the conversion below is only
    // defined for values inside the int64 range.
    if (value >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

void register_recovery_commands(CommandTable& table)
{
    table.add({
        .name = "recovery_begin",
        .args = { { "name", ArgType::String }, { "docType", ArgType::String }, { "data", ArgType::String, Presence::Optional },
                  { "fromEditorBin", ArgType::Boolean, Presence::Optional }, { "asOpened", ArgType::Boolean, Presence::Optional },
                  { "docKey", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // The begin request must first pass check_recovery_begin, which is given the page's
            // document key.
            if (auto allowed = check_recovery_begin(context.state, page_document_key(args)); !allowed)
                return fail(allowed.error());
            auto const& name = args.at("name").get_ref<std::string const&>();
            auto const& doc_type = args.at("docType").get_ref<std::string const&>();
            auto flag = [&args](std::string_view key) {
                auto it = args.find(key);
                return it != args.end() && it->is_boolean() && it->get<bool>();
            };
            auto data = args.find("data");
            // asOpened takes priority over fromEditorBin, and either one makes data unnecessary;
            // otherwise data must be a string.
            if (!flag("asOpened") && !flag("fromEditorBin") && (data == args.end() || !data->is_string()))
                return fail("recovery_begin needs data unless it begins from Editor.bin");
            auto id = flag("asOpened")        ? recovery_begin_as_opened(context.state, name, doc_type, page_document_key(args))
                      : flag("fromEditorBin") ? recovery_begin_from_editor_bin(context.state, name, doc_type)
                                              : recovery_begin(context.state, name, doc_type, data->get_ref<std::string const&>());
            if (!id)
                return fail(id.error());
            return Json(*id);
        },
    });
    table.add({
        .name = "save_changes",
        .args = { { "changes", ArgType::Array }, { "deleteIndex", ArgType::Integer, Presence::Required, Nullable::Yes },
                  { "count", ArgType::Integer } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto const& list = args.at("changes");
            std::vector<std::string> changes;
            changes.reserve(list.size());
            // Every element must be a string; the first one that is not fails the whole command
            // before anything is recorded.
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (!list[i].is_string())
                    return fail(fmt::format("argument `changes` of command `save_changes` must hold only strings; element {} is not one", i));
                changes.push_back(list[i].get<std::string>());
            }
            auto outcome = save_changes(context.state, changes, delete_index_argument(args));
            if (!outcome)
                return fail(outcome.error());
            return Json(save_outcome_text(*outcome));
        },
    });
    table.add({
        .name = "recovery_mark_saved",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            auto marked = recovery_mark_saved(context.state);
            if (!marked)
                return fail(marked.error());
            return Json(*marked ? "ok" : "no-session");
        },
    });
    table.add({
        .name = "recovery_end",
        .args = { { "discard", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // discard true deletes the folder; false releases the lock and keeps the folder as a
            // later candidate.
            bool discard = args.at("discard").get<bool>();
            if (!end_active_recovery_session(context.state, discard ? DiscardFolder::Yes : DiscardFolder::No))
                return Json("no-session");
            log_line(fmt::format("[RECOVER] end discard={}", discard));
            return Json("ok");
        },
    });
    table.add({
        .name = "recovery_candidates",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            auto candidates = recovery_candidates(context.state, now_ms());
            if (!candidates)
                return fail(candidates.error());
            auto list = Json::array();
            for (auto const& candidate : *candidates)
                list.push_back(candidate_json(candidate));
            return list;
        },
    });
    table.add({
        .name = "recovery_load",
        .args = { { "id", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto loaded = recovery_load(context.state, args.at("id").get_ref<std::string const&>());
            if (!loaded)
                return fail(loaded.error());
            return Json {
                { "id", loaded->id },
                { "data", base64_encode(loaded->editor_bin) },
                { "changes", loaded->changes },
                { "name", loaded->name },
                { "path", loaded->path ? Json(*loaded->path) : Json(nullptr) },
                { "docType", loaded->doc_type },
            };
        },
    });
    table.add({
        .name = "recovery_discard",
        .args = { { "id", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            std::optional<std::string_view> id;
            // An id that is missing or not a string discards every claimable session.
            if (auto it = args.find("id"); it != args.end() && it->is_string())
                id = it->get_ref<std::string const&>();
            if (auto discarded = recovery_discard(context.state, id); !discarded)
                return fail(discarded.error());
            return Json("ok");
        },
    });
}

} // namespace vz
