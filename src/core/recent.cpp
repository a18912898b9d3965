/*
 * Keeps the list of recent documents in a JSON file under the data folder and serves it to the
 * page through three commands. Every change goes through change_store, which takes an exclusive
 * flock on a sibling lock file, reads the store, applies the change and writes it back through a
 * temporary file. Reading repairs a damaged file by setting the original aside and rewriting only
 * the parts that parsed. Plain reads skip the lock unless the file is damaged. Paths are compared
 * by a key that unifies slashes and Unicode case, so one document appears only once in the list,
 * newest first and capped at kRecentFilesLimit.
 */
#include "recent.h"

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "app_state.h"
#include "commands.h"
#include "x2t_task.h"
#include "durable_file.h"
#include "file_lock.h"
#include "file_read.h"
#include "log.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Seconds since the Unix epoch by the system clock; a clock set before the epoch gives 0, so the
// unsigned opened_at never wraps.
std::uint64_t now_seconds()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The store as far as it is well formed; damaged says something had to be left out or defaulted.
struct ParsedStore {
    RecentStore store;
    bool damaged = false;
};

// Parses leniently. Text that is not JSON, or JSON that is not an object, gives a default store
// marked damaged. Otherwise each field is checked on its own, so
// {"files":[{"path":"a","opened_at":5},3]} keeps entry "a", drops the 3 and is marked damaged.
ParsedStore parse_store(std::string const& text)
{
    ParsedStore parsed;
    Json json;
    std::istringstream in(text);
    try {
        in >> json;
    } catch (Json::exception const&) {
        return { {}, true };
    }
    in >> std::ws;
    // Trailing text after the first JSON value, as in "{}x", marks the store damaged even though
    // the object is still used.
    parsed.damaged = in.peek() != std::char_traits<char>::eof();
    if (!json.is_object())
        return { {}, true };
    auto& store = parsed.store;
    if (auto enabled = json.find("enabled"); enabled != json.end()) {
        if (enabled->is_boolean())
            store.enabled = enabled->get<bool>();
        else
            parsed.damaged = true;
    }
    if (auto files = json.find("files"); files != json.end()) {
        // A "files" value that is not an array leaves the list empty but keeps the "enabled"
        // switch already read.
        if (!files->is_array()) {
            parsed.damaged = true;
            return parsed;
        }
        for (auto const& entry : *files) {
            auto path = entry.is_object() ? entry.find("path") : entry.end();
            auto opened_at = entry.is_object() ? entry.find("opened_at") : entry.end();
            // opened_at must be an unsigned integer, so a negative or fractional number drops the
            // whole entry.
            if (!entry.is_object() || path == entry.end() || !path->is_string() || opened_at == entry.end() || !opened_at->is_number_unsigned()) {
                parsed.damaged = true;
                continue;
            }
            store.files.push_back({ path->get<std::string>(), opened_at->get<std::uint64_t>() });
        }
    }
    return parsed;
}

// Serialises the read-modify-write of the store between processes (and between threads: flock
// belongs to the open file description, and every lock opens its own). Held only for one change.
class StoreLock {
public:
    // Creates the folder first so the lock file can be made there. The flock call is retried only
    // on EINTR; any other failure leaves the change unguarded.
    explicit StoreLock(fs::path const& data_folder)
    {
        std::error_code ignored;
        fs::create_directories(data_folder, ignored);
        m_fd = UniqueFd(::open((data_folder / "recent-files.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        // Without a lock file the change goes ahead unguarded, as housekeeping must not stop.
        while (m_fd && ::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    // The lock lasts as long as this descriptor stays open, which is the lifetime of the
    // StoreLock.
    UniqueFd m_fd;
};

// Reads the store with the lock held; a damaged file is set aside as recent-files.json.bad and
// replaced by what could be kept of it, so that one bad entry costs neither the list nor the switch.
RecentStore read_store_locked(fs::path const& data_folder)
{
    auto file = recent_store_file(data_folder);
    // An unreadable or missing file reads as the default store: enabled and empty.
    auto text = read_whole_file(file);
    if (!text)
        return {};
    auto parsed = parse_store(*text);
    if (parsed.damaged) {
        // The damaged text is copied aside before the store is overwritten, so the original
        // survives the repair even if the copy's write fails only the log says so.
        auto aside = data_folder / "recent-files.json.bad";
        auto kept = write_file_with_folders(aside, *text);
        write_recent_store(data_folder, parsed.store);
        log_line(fmt::format("[RECENT] damaged {} repaired: kept {} entries enabled={}; the damaged file {}", file.string(),
                             parsed.store.files.size(), parsed.store.enabled,
                             kept ? fmt::format("is {}", aside.string()) : fmt::format("could not be kept: {}", kept.error())));
    }
    return parsed.store;
}

// One change of the store under the lock; change answers whether anything is to be written.
void change_store(fs::path const& data_folder, std::function<bool(RecentStore&)> const& change)
{
    // An empty data folder means there is nowhere to store anything; the change is not even
    // called.
    if (data_folder.empty())
        return;
    StoreLock lock(data_folder);
    auto store = read_store_locked(data_folder);
    // change returns false to skip the write, as recording does when it is switched off.
    if (change(store))
        write_recent_store(data_folder, store);
}

// ICU's lower-casing is the full mapping, including the context of a final sigma.
std::string unicode_lower(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first call only measures the UTF-16 length. Invalid UTF-8 bytes become U+FFFD, so a key
    // can differ from the stored text. Any other failure returns the text unchanged.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::string(text);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return std::string(text);

    // Sixteen spare units cover most growth. When lower-casing needs more, as with U+0130 becoming
    // two units, ICU reports the exact length and the second call uses it.
    std::u16string lower(wide.size() + 16, u'\0');
    status = U_ZERO_ERROR;
    auto lower_length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.assign(static_cast<std::size_t>(lower_length), u'\0');
        status = U_ZERO_ERROR;
        lower_length = u_strToLower(lower.data(), lower_length, wide.data(), length, "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);

    // The same measure-then-convert pattern, back to UTF-8.
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &out_length, lower.data(), lower_length, &status);
    std::string out(static_cast<std::size_t>(out_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), out_length, nullptr, lower.data(), lower_length, &status);
    return U_FAILURE(status) ? std::string(text) : out;
}

} // namespace

fs::path recent_store_file(fs::path const& data_folder)
{
    return data_folder / "recent-files.json";
}

// The fast path takes no lock. Only a damaged result rereads under the lock, so a single process
// repairs the file, and the reread may find that another process has already repaired it.
RecentStore read_recent_store(fs::path const& data_folder)
{
    if (data_folder.empty())
        return {};
    auto text = read_whole_file(recent_store_file(data_folder));
    if (!text)
        return {};
    auto parsed = parse_store(*text);
    if (!parsed.damaged)
        return parsed.store;
    StoreLock lock(data_folder);
    return read_store_locked(data_folder);
}

void write_recent_store(fs::path const& data_folder, RecentStore const& store)
{
    if (data_folder.empty())
        return;
    std::error_code error;
    fs::create_directories(data_folder, error);

    // ordered_json keeps "enabled" before "files". The dump's replace handler turns invalid UTF-8
    // in paths into U+FFFD instead of throwing.
    nlohmann::ordered_json json;
    json["enabled"] = store.enabled;
    json["files"] = nlohmann::ordered_json::array();
    for (auto const& entry : store.files) {
        nlohmann::ordered_json item;
        item["path"] = entry.path;
        item["opened_at"] = entry.opened_at;
        json["files"].push_back(std::move(item));
    }
    auto text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);

    auto target = recent_store_file(data_folder);
    // A failed write keeps the previous list; recent files are a convenience, never worth an error.
    (void)replace_file(target, text, { .temporary = data_folder / "recent-files.json.tmp" });
}

// Example: "C:\Docs\Ünï.docx" gives the key "c:/docs/ünï.docx".
std::string recent_path_key(std::string_view path)
{
    std::string slashed(path);
    for (auto& c : slashed) {
        if (c == '\\')
            c = '/';
    }
    return unicode_lower(slashed);
}

bool record_recent_file(fs::path const& data_folder, fs::path const& file)
{
    // This stays true when change_store skips the change because the data folder is empty.
    bool enabled = true;
    change_store(data_folder, [&](RecentStore& store) {
        enabled = store.enabled;
        if (!store.enabled)
            return false;
        auto text = file.string();
        auto key = recent_path_key(text);
        // Every earlier entry with the same key goes, so the file is listed once, spelled as it is
        // given now.
        std::erase_if(store.files, [&key](RecentEntry const& entry) { return recent_path_key(entry.path) == key; });
        store.files.insert(store.files.begin(), RecentEntry { text, now_seconds() });
        // A list of 10 plus the new entry makes 11, and the oldest entry at the end is dropped.
        if (store.files.size() > kRecentFilesLimit)
            store.files.resize(kRecentFilesLimit);
        return true;
    });
    return enabled;
}

// Entries whose path is not an existing regular file, or cannot be checked, are left out of the
// answer but stay in the store. The display name falls back to the full path when there is no
// filename.
Json recent_files_state(fs::path const& data_folder)
{
    auto store = read_recent_store(data_folder);
    auto files = Json::array();
    for (auto const& entry : store.files) {
        fs::path file(entry.path);
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            continue;
        auto name = file.filename().string();
        files.push_back({
            { "path", entry.path },
            { "name", name.empty() ? entry.path : name },
            { "openedAt", entry.opened_at },
            { "fileType", format_code_for(file) },
        });
    }
    return { { "enabled", store.enabled }, { "files", std::move(files) } };
}

void register_recent_commands(CommandTable& table)
{
    table.add({
        .name = "recent_files_state",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> { return recent_files_state(context.state.data_folder); },
    });
    table.add({
        .name = "clear_recent_files",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            // Clearing keeps the enabled switch as it is.
            change_store(context.state.data_folder, [](RecentStore& store) {
                store.files.clear();
                return true;
            });
            return Json(nullptr);
        },
    });
    table.add({
        .name = "set_recent_files_enabled",
        .args = { { "enabled", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            change_store(context.state.data_folder, [&](RecentStore& store) {
                // Only the switch changes; turning recording off leaves the stored list in place.
                store.enabled = args.at("enabled").get<bool>();
                return true;
            });
            return Json(nullptr);
        },
    });
}

} // namespace vz
