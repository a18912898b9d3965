// Stand-in for the per-document reset that the document commands own (file_ops). It is linked
// only while src/core/file_ops.cpp does not exist, so recovery loading can be built and tested
// before both areas meet on the main branch; it follows the same steps as the real one.
#include <chrono>
#include <charconv>
#include <fmt/format.h>
#include <thread>

#include "app_state.h"
#include "log.h"
#include "result.h"
#include "temp_layout.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

// Whether the folder holds anything; a folder that cannot be read counts as holding files.
Result<bool> holds_files(fs::path const& folder)
{
    // An unreadable folder reports its error code instead of throwing, and directory_iterator is
    // compared against its end value to see whether any entry exists.
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A folder that does not exist counts as empty, so a first document with no media folder
    // passes. Any other error becomes a failure, which callers treat as "holds files".
    if (error)
        return error == std::errc::no_such_file_or_directory ? Result<bool>(false) : fail(error.message());
    return entries != fs::directory_iterator {};
}

} // namespace

// Moves the current media folder into previous_media_folder for the current sequence number, or
// deletes it if the move fails. It then refuses to go on while media still holds files. It records
// number + 1 on disk before updating state.doc_seq, so a failed write leaves the old number in
// state. Finally it prunes earlier previous folders, clears the working folders and drops the save
// suggestion.
Result<void> reset_for_new_document(AppState& state)
{
    auto const& instance = state.instance_folder;
    auto media = instance / "media";
    auto number = state.doc_seq.get();
    auto failed = [](std::string text) {
        log_line(fmt::format("[OPEN] failed error={}", text));
        return fail(std::move(text));
    };

    std::optional<std::string> not_kept;
    if (holds_files(media).value_or(true)) {
        auto kept = previous_media_folder(instance, number);
        std::error_code error;
        fs::create_directories(kept.parent_path(), error);
        bool moved = false;
        // Up to three renames, 20 ms apart. The error is cleared after the first two tries only,
        // so a third failure keeps its message for not_kept. If create_directories fails, no
        // rename is tried and that error is kept instead.
        for (int attempt = 0; !error && attempt < 3 && !moved; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fs::rename(media, kept, error);
            moved = !error;
            if (!moved && attempt < 2)
                error.clear();
        }
        if (!moved) {
            not_kept = error.message();
            std::error_code ignored;
            fs::remove_all(media, ignored);
        }
    }
    // Checked again after the move or removal; an unreadable media folder is a failure here,
    // unlike the check above.
    auto still = holds_files(media);
    if (!still)
        return failed(fmt::format("cannot tell whether {} still holds the previous document's images: {}", media.string(), still.error()));
    if (*still)
        return failed(fmt::format("the previous document's images could not be cleared from {}", media.string()));

    auto next = number + 1;
    // The sequence file is written before anything else is deleted, so a failure here still leaves
    // changes, insert_tmp and the other working folders in place.
    if (auto written = write_doc_seq(instance, next); !written)
        return failed(fmt::format("cannot record the open document: {}", written.error()));
    std::error_code error;
    // Entries whose names are not plain decimals (an optional leading '+' is allowed) are left
    // alone. A numbered entry is removed when k + 3 < next. For example, next = 6 removes 1 and 2
    // and keeps 3, 4 and 5.
    for (auto const& entry : fs::directory_iterator(instance / "previous", error)) {
        auto name = entry.path().filename().string();
        std::string_view digits = name;
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        std::uint64_t k = 0;
        auto [end, parse_error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
        if (digits.empty() || parse_error != std::errc {} || end != digits.data() + digits.size())
            continue;
        if (k + 3 < next) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
    if (not_kept)
        log_line(fmt::format("[OPEN] previous document's images not kept: {}", *not_kept));
    state.doc_seq.set(next);
    for (auto const* name : { "changes", "media", "insert_tmp", "downloads" }) {
        std::error_code ignored;
        fs::remove_all(instance / name, ignored);
    }
    // Prefixes and suffixes are matched case-sensitively, so "ASC_upper" stays, and only
    // directories are removed.
    for (auto const& entry : fs::directory_iterator(instance, error)) {
        auto name = entry.path().filename().string();
        std::error_code ignored;
        if (entry.is_directory(ignored) && (name.starts_with("asc") || name.ends_with("_unpacked")))
            fs::remove_all(entry.path(), ignored);
    }
    // The suggestion belongs to the previous document; clearing it stops a later save from
    // proposing its name.
    state.save_suggestion.set(std::nullopt);
    return {};
}

} // namespace vz
