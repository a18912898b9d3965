/*
 * Lays out per-process temporary storage under one shared root. Each running instance gets
 * instances/<milliseconds>-<pid> with an instance.lock, its media folder and a doc.seq counter,
 * plus a js-debug log file directly in the root. The start-up sweep removes instance folders whose
 * lock is no longer held and which are old enough. It also trims the log files of ended instances
 * to the newest kKeptLogs. Ages are read from the creation time encoded in each id, not from file
 * times.
 */
#include "temp_layout.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

#include "durable_file.h"
#include "file_read.h"
#include "log.h"
#include "recovery.h"
#include "text.h"

namespace vz {

namespace fs = std::filesystem;

path temp_root()
{
    std::error_code error;
    auto system = fs::temp_directory_path(error);
    // Falls back to /tmp when the system temporary folder cannot be determined.
    if (error)
        system = "/tmp";
    return system / "velora-lite";
}

std::uint64_t now_ms()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A clock before the epoch gives 0 instead of wrapping to a huge unsigned value.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string make_instance_id(std::uint64_t milliseconds, std::uint32_t process_id)
{
    // For 5000 ms and process 42 the id is "5000-42". parse_instance_id reads it back, and the
    // sweep ages folders by its first number.
    return fmt::format("{}-{}", milliseconds, process_id);
}

namespace {

template<typename T>
std::optional<T> parse_digits(std::string_view digits)
{
    // The digit check rejects empty text, signs and spaces before from_chars runs. from_chars then
    // rejects values too large for T, such as "4294967296" for 32 bits.
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    T value {};
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc {} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<InstanceIdParts> parse_instance_id(std::string_view text)
{
    // Splits at the first hyphen, so "1-2-3" fails because "2-3" is not digits.
    auto hyphen = text.find('-');
    if (hyphen == std::string_view::npos)
        return std::nullopt;
    auto milliseconds = parse_digits<std::uint64_t>(text.substr(0, hyphen));
    auto process_id = parse_digits<std::uint32_t>(text.substr(hyphen + 1));
    if (!milliseconds || !process_id)
        return std::nullopt;
    return InstanceIdParts { *milliseconds, *process_id };
}

path instance_folder(path const& root, std::string_view id)
{
    return root / "instances" / id;
}

path instance_media_folder(path const& root, std::string_view id)
{
    // Ids not in instance form share the root's media folder.
    if (parse_instance_id(id))
        return instance_folder(root, id) / "media";
    return root / "media";
}

path previous_media_folder(path const& instance, std::uint64_t number)
{
    return instance / "previous" / std::to_string(number) / "media";
}

path log_file(path const& root, std::string_view id)
{
    return root / fmt::format("js-debug-{}.log", id);
}

Instance create_instance_folder(path const& root)
{
    std::error_code error;
    // An error here is not reported on its own; if the root is missing, the folder creation below
    // fails too and the attempt counts as lost.
    fs::create_directories(root, error);

    auto pid = static_cast<std::uint32_t>(::getpid());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The pause moves the clock at least 2 ms on, so the retry gets a new id and a new folder
        // instead of the one whose lock failed.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto id = make_instance_id(now_ms(), pid);
        auto folder = instance_folder(root, id);
        fs::create_directories(folder, error);
        if (error)
            continue;
        auto lock = FileLock::acquire(folder / "instance.lock");
        if (lock)
            return Instance { id, folder, std::move(*lock) };
    }
    // The third folder is returned without a lock, and any error creating it is not reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto id = make_instance_id(now_ms(), pid);
    auto folder = instance_folder(root, id);
    fs::create_directories(folder, error);
    return Instance { id, folder, std::nullopt };
}

std::optional<std::uint64_t> read_doc_seq(path const& instance)
{
    auto text = read_whole_file(instance / "doc.seq");
    if (!text)
        return std::nullopt;
    auto value = trim_white_space(*text);
    // Accepts surrounding white space and one leading plus: " +17\n" reads as 17. A missing file
    // or any other text gives nothing.
    if (value.starts_with('+'))
        value.remove_prefix(1);
    return parse_digits<std::uint64_t>(value);
}

Result<void> write_doc_seq(path const& instance, std::uint64_t value)
{
    auto target = instance / "doc.seq";
    auto temporary = target;
    // "doc.seq" becomes "doc.tmp-seq" in the same folder.
    temporary.replace_extension("tmp-seq");
    // Only this instance writes its counter, so a fixed temporary name is safe.
    return replace_file(target, std::to_string(value), { .temporary = temporary });
}

namespace {

int sweep_folders(path const& root, std::set<std::string> const& protected_ids, std::uint64_t now)
{
    int removed = 0;
    std::error_code error;
    // A missing instances folder leaves the iterator at its end, so nothing is removed.
    for (auto const& entry : fs::directory_iterator(root / "instances", error)) {
        std::error_code entry_error;
        if (!entry.is_directory(entry_error))
            continue;
        auto name = entry.path().filename().string();
        auto id = parse_instance_id(name);
        if (!id)
            continue;
        // An id whose time lies in the future counts as age 0.
        auto age = now > id->milliseconds ? now - id->milliseconds : 0;
        // A folder younger than kMinSweepAgeMs stays. create_instance_folder makes the folder
        // before it takes the lock, so a fresh folder may not hold one yet.
        if (age < kMinSweepAgeMs)
            continue;
        auto lock = entry.path() / "instance.lock";
        // A folder without a lock file stays until kUnlockedSweepAgeMs has passed; one with a lock
        // file stays while that lock is held.
        if (!fs::exists(lock, entry_error)) {
            if (age < kUnlockedSweepAgeMs)
                continue;
        } else if (lock_is_held(lock)) {
            continue;
        }
        if (protected_ids.contains(name))
            continue;
        // remove_all answers -1 on failure; only a removal with no error is counted.
        if (fs::remove_all(entry.path(), entry_error) != static_cast<std::uintmax_t>(-1) && !entry_error)
            ++removed;
    }
    return removed;
}

int sweep_logs(path const& root)
{
    struct LogFile {
        InstanceIdParts id;
        path file;
    };
    std::vector<LogFile> ended;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(root, error)) {
        auto name = entry.path().filename().string();
        static constexpr std::string_view kPrefix = "js-debug-";
        static constexpr std::string_view kSuffix = ".log";
        // 13 is the length of prefix and suffix together, the shortest name that can match.
        if (name.size() < 13 || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
            continue;
        auto id_text = std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        auto id = parse_instance_id(id_text);
        // Logs whose instance lock is held are left out of the list, so they neither count towards
        // the limit nor are removed.
        if (!id || lock_is_held(instance_folder(root, id_text) / "instance.lock"))
            continue;
        ended.push_back({ *id, entry.path() });
    }
    // Sorted newest first, by id time and then process id. The first kKeptLogs stay, so of 12
    // ended logs the 2 oldest are removed.
    std::ranges::sort(ended, std::greater {}, &LogFile::id);
    int removed = 0;
    for (std::size_t i = kKeptLogs; i < ended.size(); ++i) {
        std::error_code remove_error;
        if (fs::remove(ended[i].file, remove_error))
            ++removed;
    }
    return removed;
}

} // namespace

SweepCounts sweep_instances(path const& root, std::set<std::string> const& protected_ids, std::uint64_t now)
{
    return { sweep_folders(root, protected_ids, now), sweep_logs(root) };
}

void run_startup_sweep(path const& root, path const& recovery_root)
{
    auto counts = sweep_instances(root, protected_instance_ids(recovery_root), now_ms());
    // The log line is written only when something was removed.
    if (counts.folders > 0 || counts.logs > 0)
        log_startup(fmt::format("Removed {} folders and {} logs of closed instances", counts.folders, counts.logs));
}

} // namespace vz
