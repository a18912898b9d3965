/*
 * Turns a file into the instance's Editor.bin on open, and turns Editor.bin back into the user's
 * file on save; the converter runs in both directions. An open first resets the per-document
 * folders and bumps doc_seq. It then converts either the file itself or, for an empty office file,
 * a blank template, and updates AppState only once every step has succeeded. A save converts into
 * a hidden sibling and commits it under the document_writes mutex, which also guards every upload
 * of Editor.bin from the page, whole or in ordered parts. The handlers registered at the end map
 * page commands onto these functions.
 */
#include "file_ops.h"

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "durable_file.h"
#include "file_lock.h"
#include "file_read.h"
#include "log.h"
#include "page_document.h"
#include "platform.h"
#include "protocol.h"
#include "recovery.h"
#include "save_target.h"
#include "temp_layout.h"
#include "text_import.h"
#include "utf8.h"
#include "x2t_task.h"
#include "text.h"

namespace vz {

namespace fs = std::filesystem;

namespace {


// Whether a folder holds anything; a folder that does not exist holds nothing.
Result<bool> holds_files(path const& folder)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error == std::errc::no_such_file_or_directory)
        return false;
    if (error)
        return fail(error.message());
    // Only the first entry is read: the iterator equals the end iterator exactly when the folder
    // is empty.
    return it != fs::directory_iterator {};
}

// Reads the number in a folder name under previous/. One leading '+' is allowed. Names such as
// '+12' give 12, while '12a', '' and a value too large for 64 bits give nullopt.
std::optional<std::uint64_t> previous_number(std::string_view name)
{
    if (name.starts_with('+'))
        name.remove_prefix(1);
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (error != std::errc {})
        return std::nullopt;
    return value;
}

// The template an empty office file opens as, by its extension in lower case.
std::optional<std::string_view> blank_template_for(path const& file)
{
    auto extension = lower_ascii(file.extension().string());
    // ODF and RTF files open from the matching OOXML blank. Any other extension gives nullopt, and
    // the empty file is then converted as it is.
    if (extension == ".docx" || extension == ".odt" || extension == ".rtf")
        return "blank.docx";
    if (extension == ".xlsx" || extension == ".ods")
        return "blank.xlsx";
    if (extension == ".pptx" || extension == ".odp")
        return "blank.pptx";
    return std::nullopt;
}

// Used in log lines and messages: an empty or non-UTF-8 file name is shown as 'unknown'.
std::string display_name(path const& file)
{
    auto name = file.filename().string();
    return name.empty() || !is_valid_utf8(name) ? std::string("unknown") : name;
}

// Compares whole path strings after ASCII lower-casing, so 'A.docx' and 'a.DOCX' match. Two
// spellings of one file, such as one with '..', do not match.
bool same_path_ignoring_ascii_case(path const& a, path const& b)
{
    return lower_ascii(a.string()) == lower_ascii(b.string());
}

path templates_folder(Context const& context)
{
    return context.converter.resource_folder / "templates";
}

} // namespace

Result<void> reset_for_new_document(AppState& state)
{
    state.opened_editor_bin.set(std::nullopt);
    auto const& instance = state.instance_folder;
    auto media = instance / "media";
    // The kept folder is named after the sequence of the document being left, read once before it
    // is bumped.
    auto number = state.doc_seq.get();

    auto reset = [&]() -> Result<void> {
        std::optional<std::string> images_not_kept;
        auto before = holds_files(media);
        // When holds_files itself fails, the move is still tried, so an unreadable media folder is
        // treated as holding images.
        if (!before || *before) {
            auto kept = instance / "previous" / std::to_string(number);
            std::error_code error;
            fs::create_directories(kept, error);
            if (!error) {
                // Up to three renames, 20 ms apart after the first. If the folder cannot be made
                // or every rename fails, the media folder is deleted instead and the reason is
                // logged after doc_seq is saved.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    if (attempt > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    fs::rename(media, kept / "media", error);
                    if (!error)
                        break;
                }
            }
            if (error) {
                images_not_kept = error.message();
                std::error_code ignored;
                fs::remove_all(media, ignored);
            }
        }

        // This check decides whether to go on: the reset stops here, before doc_seq changes, when
        // media still holds files or cannot be read.
        auto after = holds_files(media);
        if (!after)
            return fail(fmt::format("cannot tell whether {} still holds the previous document's images: {}", media.string(), after.error()));
        if (*after)
            return fail(fmt::format("the previous document's images could not be cleared from {}", media.string()));

        auto next = number + 1;
        // The new sequence is saved to disk before state.doc_seq is set. If the write fails, the
        // in-memory sequence keeps its old value.
        if (auto written = write_doc_seq(instance, next); !written)
            return fail(fmt::format("cannot record the open document: {}", written.error()));

        std::error_code error;
        for (auto const& entry : fs::directory_iterator(instance / "previous", error)) {
            auto k = previous_number(entry.path().filename().string());
            // Keeps the three newest kept folders. With next = 10, folders 7, 8 and 9 stay, while
            // 6 goes because 6 + 3 < 10. Names that are not numbers are left alone. A missing
            // previous/ folder sets error and the loop does nothing.
            if (k && *k + 3 < next) {
                std::error_code ignored;
                fs::remove_all(entry.path(), ignored);
            }
        }
        if (images_not_kept)
            log_line(fmt::format("[OPEN] previous document's images not kept: {}", *images_not_kept));
        state.doc_seq.set(next);

        for (auto name : { "changes", "media", "insert_tmp", "downloads" }) {
            std::error_code ignored;
            fs::remove_all(instance / name, ignored);
        }
        for (auto const& entry : fs::directory_iterator(instance, error)) {
            auto name = entry.path().filename().string();
            std::error_code ignored;
            // Only directories are removed here, so files at the top of the instance folder stay.
            if (entry.is_directory(ignored) && (name.starts_with("asc") || name.ends_with("_unpacked")))
                fs::remove_all(entry.path(), ignored);
        }
        state.save_suggestion.set(std::nullopt);
        return {};
    };

    auto done = reset();
    if (!done)
        log_line(fmt::format("[OPEN] failed error={}", done.error()));
    return done;
}

// Converts file into instance/Editor.bin and returns those bytes base64-encoded. A special file is
// refused before anything changes. After that check the previous document is let go, even if the
// open then fails.
Result<std::string> open_document(Context& context, path const& file, RecordRecent record)
{
    // A pipe or device would hold the detector or the converter for ever: refuse it before the
    // current document is let go.
    if (auto regular = refuse_special_file(file); !regular) {
        log_line(fmt::format("[OPEN] failed file={} error={}", display_name(file), regular.error()));
        return fail(regular.error());
    }
    auto& state = context.state;
    auto const& instance = state.instance_folder;
    state.blank_origin.set(std::nullopt);
    end_active_recovery_session(state, DiscardFolder::Yes);

    remove_stray_save_copies(resolve_save_target(file));
    path source = file;
    bool blank = false;
    std::error_code error;
    // Only a file that reads as exactly 0 bytes and has a known office extension opens from a
    // template. A size error leaves source as the file itself. blank notes that the document still
    // keeps the user's path.
    if (auto size = fs::file_size(file, error); !error && size == 0) {
        if (auto name = blank_template_for(file)) {
            source = templates_folder(context) / *name;
            blank = true;
        }
    }

    // The reset runs after the source is chosen, and its failure returns before Editor.bin is
    // touched.
    if (auto reset = reset_for_new_document(state); !reset)
        return fail(reset.error());
    auto editor_bin = instance / "Editor.bin";
    // Removed so that a converter that exits without writing cannot leave the previous document's
    // Editor.bin to pass the size check below.
    fs::remove(editor_bin, error);

    auto name = display_name(file);
    auto format = format_code_for(source);

    auto kind = text_kind_of(source);
    std::optional<TextFormat> text_format;
    std::optional<path> read_copy;
    // Text files are detected first, and the converter reads a prepared copy, not the file itself.
    // The copy is removed once the conversion ends, whether it succeeded or failed.
    if (kind != TextKind::None) {
        auto detected = detect_text_format(source, kind);
        if (!detected) {
            log_line(fmt::format("[OPEN] failed file={} error=detect: {}", name, detected.error()));
            return fail(detected.error());
        }
        auto copy = make_read_copy(source, kind, *detected, instance);
        if (!copy) {
            log_line(fmt::format("[OPEN] failed file={} error=read copy: {}", name, copy.error()));
            return fail(copy.error());
        }
        text_format = *detected;
        read_copy = *copy;
    }
    log_line(fmt::format("[OPEN] start file={} format={}{}{}", name, format, blank ? " empty=blank" : "",
                         text_format ? detection_summary(*text_format) : ""));

    ConversionRequest request {
        .source = read_copy.value_or(source),
        .target = editor_bin,
        .target_format = kFormatEditorBin,
        .working_folder = instance,
    };
    if (text_format)
        request.text_options = text_options_for_open(*text_format, read_copy.has_value());
    auto converted = convert(request, context.converter);
    if (read_copy)
        fs::remove(*read_copy, error);
    if (!converted) {
        log_line(fmt::format("[OPEN] failed file={} error={}", name, converted.error()));
        return fail(converted.error());
    }

    auto size = fs::file_size(editor_bin, error);
    if (error || size == 0) {
        log_line(fmt::format("[OPEN] failed file={} error=empty Editor.bin", name));
        return fail(fmt::format("{}' could not be opened: it has no content", name));
    }
    std::size_t media_files = 0;
    // This count is only for the log line. Errors are ignored, and a missing media folder counts
    // as 0.
    for ([[maybe_unused]] auto const& entry : fs::directory_iterator(instance / "media", error))
        ++media_files;
    log_line(fmt::format("[OPEN] success editor_bin={} bytes media_files={}", size, media_files));

    auto bytes = read_regular_file(editor_bin);
    if (!bytes)
        return fail(bytes.error());
    auto encoded = base64_encode(*bytes);

    // State changes only here, after every step has succeeded, so a failed open leaves
    // current_path and text_format as they were.
    state.current_path.set(file);
    remember_disk_identity(state, file);
    state.document_modified.set(false);
    state.text_format.set(text_format);
    if (auto identity = disk_identity_of(editor_bin))
        state.opened_editor_bin.set(AppState::OpenedEditorBin { .doc_key = document_key(state), .identity = *identity });
    // A file opened from a blank template is not added to the recent list here. save_file adds it
    // when it is first saved under that same path.
    if (blank)
        state.blank_origin.set(file);
    else if (record == RecordRecent::Yes && context.record_recent)
        context.record_recent(file);
    return encoded;
}

void remember_disk_identity(AppState& state, path const& file)
{
    // The identity is taken from the resolved file but stored under the path as given. When no
    // identity can be read, nothing is stored.
    auto identity = disk_identity_of(resolve_save_target(file));
    state.disk_identity.set(identity ? std::optional(std::pair(file, *identity)) : std::nullopt);
}

Result<void> check_unchanged_on_disk(AppState& state, path const& file)
{
    auto known = state.disk_identity.get();
    // Passes when no identity is known or the known one belongs to another path.
    if (!known || known->first != file)
        return {};
    // A file that is gone has nothing to lose; the save writes it anew.
    auto now = disk_identity_of(resolve_save_target(file));
    // Fails only when both identities exist and differ.
    if (!now || *now == known->second)
        return {};
    return fail(fmt::format("{}: {} was changed on disk since it was opened or last saved", save_cause::kChangedOnDisk, file.string()));
}

Result<void> check_document_payload(std::size_t characters)
{
    // characters is a base64 length, and each 4 characters carry 3 bytes, so 4,000 characters are
    // reported as 3,000 bytes.
    if (characters > kMaxPayloadCharacters)
        return fail(fmt::format("Editor.bin is too large: about {} bytes, limit {} bytes", characters / 4 * 3, 536870912));
    return {};
}

std::string document_key(AppState& state)
{
    // Changes with every reset_for_new_document; for example, instance id 'ab' at sequence 5 gives
    // 'ab/5'.
    return fmt::format("{}/{}", state.instance_id, state.doc_seq.get());
}

std::string media_address(std::string_view key, std::string_view media_name)
{
    return fmt::format("ascdesktop://docmedia/{}/media/{}", key, media_name);
}

Result<std::string> copy_into_media(path const& source, path const& media_folder)
{
    auto bytes = read_regular_file(source);
    if (!bytes)
        return fail(bytes.error());
    // Returns the name store_unique stored the bytes under, which is the name used in media
    // addresses.
    return store_unique(media_folder, utf8_lossy(source.filename().string()), *bytes);
}

namespace {

// Combined with the process id, this gives each save copy in the process its own name.
std::atomic<std::uint64_t> g_save_counter { 0 };

enum class OpenMode { Truncate, Append };

// Writes bytes into `partial`; when `target` is given, renames the finished file over it. A full
// temporary folder gets its own cause, since the user's disk may have room.
Result<void> replace_in_temporary(path const& target, path const& partial, std::string_view bytes, OpenMode mode)
{
    auto failed = [&](int reason) -> Result<void> {
        auto text = fmt::format("Cannot keep the document in {}: {}", partial.parent_path().string(), std::strerror(reason));
        if (reason == ENOSPC || reason == EDQUOT || reason == EFBIG)
            text = fmt::format("{}: {}", save_cause::kNoSpaceTemporary, text);
        log_line(fmt::format("[SAVE] failed error={}", text));
        return fail(text);
    };
    // Truncate starts the file afresh. Append adds a part after those already written.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::Truncate ? O_TRUNC : O_APPEND);
    UniqueFd out(::open(partial.c_str(), flags, 0644));
    if (!out)
        return failed(errno);
    if (int reason = write_all(out.get(), bytes); reason != 0)
        return failed(reason);
    // Closed before the rename. An empty target leaves the partial file in place for the next
    // part.
    out.reset();
    if (target.empty())
        return {};
    if (::rename(partial.c_str(), target.c_str()) != 0)
        return failed(errno);
    return {};
}

// Converts into a hidden sibling of the real file (a link is followed) with the target's
// extension, so the format code is the same, then puts it in place: a failed or empty conversion
// leaves the user's file as it was. Runs under the instance's document-writes lock.
Result<void> convert_onto(Context& context, path const& target, std::uint32_t format)
{
    auto& state = context.state;
    auto real = resolve_save_target(target);
    // A target refused by check_save_target returns before any copy is made.
    if (auto allowed = check_save_target(real); !allowed)
        return allowed;
    remove_stray_save_copies(real);
    auto sibling = save_copy_path(real, static_cast<std::uint32_t>(::getpid()), g_save_counter.fetch_add(1));
    auto discard = [&] {
        std::error_code ignored;
        fs::remove(sibling, ignored);
    };
    ConversionRequest request {
        .source = state.instance_folder / "Editor.bin",
        .target = sibling,
        .target_format = format,
        .working_folder = state.instance_folder,
        .text_options = text_options_for_save(target, state.text_format.get()),
        .shown_target = target,
    };
    // Any failure removes the sibling, so the user's file and its folder are left as they were.
    if (auto converted = convert(request, context.converter); !converted) {
        discard();
        return fail(explain_conversion_failure(real, converted.error()));
    }
    std::error_code error;
    auto size = fs::file_size(sibling, error);
    if (error || size == 0) {
        discard();
        return fail(explain_conversion_failure(real, fmt::format("Cannot save {}: the converter wrote nothing", target.string())));
    }
    // The text restoration works on the copy, before it replaces anything.
    restore_text_format(sibling, state.text_format.get());
    return commit_save_copy(sibling, real);
}

void log_save_failure(path const& target, std::string const& error)
{
    log_line(fmt::format("[SAVE] failed file={} error={}", target.string(), error));
}

// Yes when the user chose to replace a file another window or program changed.
enum class Overwrite { No, Yes };

// Saves over the current path in that path's own format. Under document_writes it refuses a file
// changed on disk unless overwrite is Yes, converts, and stores the new identity so the next save
// compares against this one.
Result<std::string> save_file(Context& context, Overwrite overwrite)
{
    auto& state = context.state;
    // current_path is read before the mutex is taken.
    auto current = state.current_path.get();
    if (!current)
        return fail("No file is currently open");
    {
        // The recent list below takes a lock shared with other windows: it is not held with this one.
        std::lock_guard writes(state.document_writes);
        if (overwrite == Overwrite::No) {
            if (auto unchanged = check_unchanged_on_disk(state, *current); !unchanged) {
                log_save_failure(*current, unchanged.error());
                return fail(unchanged.error());
            }
        }
        if (auto saved = convert_onto(context, *current, format_code_for(*current)); !saved) {
            log_save_failure(*current, saved.error());
            return fail(saved.error());
        }
        remember_disk_identity(state, *current);
    }
    // blank_origin is swapped to nullopt inside with(), so a blank-opened file is added to the
    // recent list only once, on its first save under its own path.
    auto origin = state.blank_origin.with([&](auto& blank) -> std::optional<path> {
        if (blank && same_path_ignoring_ascii_case(*blank, *current))
            return std::exchange(blank, std::nullopt);
        return std::nullopt;
    });
    if (origin && context.record_recent)
        context.record_recent(*origin);
    state.document_modified.set(false);
    return std::string("ok");
}

// Unlike save_file, there is no changed-on-disk check.
Result<std::string> save_file_as(Context& context, path const& target)
{
    // A relative target would be resolved against the converter's folder, not anything the user chose.
    if (!target.is_absolute())
        return fail(fmt::format("Cannot save to {}: the path is not absolute", target.string()));
    auto& state = context.state;
    auto format = format_code_for(target);
    {
        // The recent list below takes a lock shared with other windows: it is not held with this one.
        std::lock_guard writes(state.document_writes);
        if (auto saved = convert_onto(context, target, format); !saved) {
            log_save_failure(target, saved.error());
            return fail(saved.error());
        }
        // A PDF is written, but the document keeps its current path, identity and modified flag,
        // and it is not added to the recent list.
        if (format == kFormatPdf)
            return std::string("ok");
        remember_disk_identity(state, target);
    }
    // The document now has a path the user chose, so no blank origin remains to record.
    state.blank_origin.set(std::nullopt);
    state.current_path.set(target);
    state.document_modified.set(false);
    if (context.record_recent)
        context.record_recent(target);
    return std::string("ok");
}

// Counts, before a save, the characters a windows-1252 text file cannot hold, so that the page can
// offer UTF-8 instead of writing them as "?". Other formats and encodings answer 0 without a run.
Result<Json> check_text_encoding(Context& context, path const& target)
{
    auto& state = context.state;
    auto format = state.text_format.get();
    auto kind = text_kind_of(target);
    // The encoding answered is the format's own for a text target with a known format, and 0
    // otherwise.
    if (!format || kind == TextKind::None || format->encoding != kEncodingWindows1252)
        return Json { { "encoding", format && kind != TextKind::None ? format->encoding : 0 }, { "replaced", 0 } };
    // Editor.bin is read whole, never while a write of it is under way.
    std::lock_guard writes(state.document_writes);
    // Editor.bin is converted to UTF-8 text in a probe file beside it. The characters that
    // windows-1252 cannot hold are then counted in that text.
    auto probe = state.instance_folder / (kind == TextKind::Csv ? "vl-encoding-check.csv" : "vl-encoding-check.txt");
    ConversionRequest request {
        .source = state.instance_folder / "Editor.bin",
        .target = probe,
        .target_format = format_code_for(probe),
        .working_folder = state.instance_folder,
        .text_options = TextOptions { kEncodingUtf8, kind == TextKind::Csv ? format->delimiter : std::nullopt },
    };
    auto converted = convert(request, context.converter);
    // A conversion failure is folded into text, so a single path below removes the probe for both
    // failures.
    auto text = converted ? read_regular_file(probe) : Result<std::string>(fail(converted.error()));
    std::error_code ignored;
    fs::remove(probe, ignored);
    if (!text)
        return fail(text.error());
    std::string_view body = *text;
    // A UTF-8 byte-order mark is skipped, so it is not counted as a character windows-1252 lacks.
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    auto replaced = windows1252_unrepresentable(body);
    if (replaced > 0)
        log_line(fmt::format("[SAVE] windows-1252 cannot hold {} characters of {}", replaced, display_name(target)));
    return Json { { "encoding", kEncodingWindows1252 }, { "replaced", replaced } };
}

// Writes the document payload (whole, or one part of it) into Editor.bin. Parts arrive in order;
// the file is replaced only when the last part is in, so a failed or abandoned upload leaves the
// previous Editor.bin whole.
Result<Json> write_editor_bin(Context& context, Json const& args)
{
    auto& state = context.state;
    // From here on Editor.bin may no longer hold the document as it was opened.
    state.opened_editor_bin.set(std::nullopt);
    auto const& data = args.at("data").get_ref<std::string const&>();
    auto editor_bin = state.instance_folder / "Editor.bin";
    auto partial = state.instance_folder / "Editor.bin.part";
    bool in_parts = args.contains("total") && !args.at("total").is_null();
    // total and offset arrive as JSON numbers and are read as doubles, then truncated. A whole
    // upload uses data's length. The limit is checked on the declared total, so an oversized
    // upload is refused at its first part.
    auto total = in_parts ? static_cast<std::uint64_t>(args.at("total").get<double>()) : data.size();
    auto offset = in_parts && args.contains("offset") && !args.at("offset").is_null() ? static_cast<std::uint64_t>(args.at("offset").get<double>()) : 0;
    if (auto allowed = check_document_payload(total); !allowed)
        return fail(allowed.error());

    std::lock_guard writes(state.document_writes);
    if (!in_parts) {
        // A whole upload cancels any upload in parts that is still under way.
        state.editor_bin_upload.set(std::nullopt);
        auto bytes = base64_decode(data);
        if (!bytes)
            return fail(bytes.error());
        if (auto written = replace_in_temporary(editor_bin, partial, *bytes, OpenMode::Truncate); !written)
            return fail(written.error());
        return Json("ok");
    }

    auto upload = state.editor_bin_upload.get();
    // A part at offset 0 starts a new upload and drops any unfinished one.
    if (offset == 0)
        upload = AppState::EditorBinUpload { .total = total, .received = 0 };
    // After parts totalling 4,000 characters, received is 4,000, so only a part at offset 4,000
    // with the same total is accepted. A rejected part leaves the upload state as it was.
    if (!upload || upload->total != total || upload->received != offset)
        return fail(fmt::format("Editor.bin arrived out of order: part at {} of {}, expected {}", offset, total,
                                upload && upload->total == total ? upload->received : 0));
    bool last = offset + data.size() == total;
    // Every part but the last must be a multiple of 4 characters, so each decodes on its own. For
    // example, a total of 10 arrives as 8 then 2.
    if (offset + data.size() > total || (!last && data.size() % 4 != 0))
        return fail(fmt::format("Editor.bin part at {} does not fit a payload of {} characters", offset, total));
    auto bytes = base64_decode(data);
    if (!bytes) {
        state.editor_bin_upload.set(std::nullopt);
        return fail(bytes.error());
    }
    // Only the last part renames Editor.bin.part over Editor.bin. The earlier parts append to it.
    auto written = replace_in_temporary(last ? editor_bin : path {}, partial, *bytes, offset == 0 ? OpenMode::Truncate : OpenMode::Append);
    if (!written) {
        state.editor_bin_upload.set(std::nullopt);
        return fail(written.error());
    }
    // received counts base64 characters, not decoded bytes, to match offset and total.
    upload->received += data.size();
    state.editor_bin_upload.set(last ? std::nullopt : upload);
    return Json("ok");
}

// Converts file into insert_tmp/Editor.bin and returns that data base64-encoded. It also returns a
// map from each picture name in the converted media to its address once copied into the document's
// own media folder.
Result<Json> convert_for_insert(Context& context, path const& file)
{
    if (auto regular = refuse_special_file(file); !regular)
        return fail(regular.error());
    auto& state = context.state;
    auto insert = state.instance_folder / "insert_tmp";
    std::error_code error;
    fs::create_directories(insert, error);
    // A converter that exits 0 without writing must not hand back the previous insert.
    fs::remove(insert / "Editor.bin", error);
    ConversionRequest request { .source = file, .target = insert / "Editor.bin", .target_format = kFormatEditorBin, .working_folder = insert };
    if (auto converted = convert(request, context.converter); !converted)
        return fail(converted.error());
    auto bytes = read_regular_file(insert / "Editor.bin");
    if (!bytes)
        return fail(bytes.error());

    auto media = state.instance_folder / "media";
    fs::create_directories(media, error);
    std::vector<path> pictures;
    for (auto const& entry : fs::directory_iterator(insert / "media", error))
        pictures.push_back(entry.path());
    // Sorted, so the pictures are copied in name order.
    std::ranges::sort(pictures);

    auto key = document_key(state);
    Json images = Json::object();
    for (auto const& picture : pictures) {
        auto stored = copy_into_media(picture, media);
        // A picture that cannot be copied is left out of the map without failing the insert.
        if (stored)
            images[utf8_lossy(picture.filename().string())] = media_address(key, *stored);
    }
    return Json { { "data", base64_encode(*bytes) }, { "images", images } };
}

// Always returns a value, which the handlers dereference directly.
std::optional<Json> path_or_null(std::optional<path> const& value)
{
    if (!value)
        return Json(nullptr);
    return Json(utf8_lossy(value->string()));
}

} // namespace

void register_file_commands(CommandTable& table)
{
    table.add({
        .name = "open_file",
        .args = { { "path", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            return open_document(context, args.at("path").get<std::string>(), RecordRecent::Yes);
        },
    });
    table.add({
        .name = "create_new",
        .args = { { "docType", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto kind = args.at("docType").get<std::string>();
            // Any docType other than 'word', 'cell' or 'slide' is refused before state is touched.
            std::string_view name = kind == "word" ? "blank.docx" : kind == "cell" ? "blank.xlsx" : kind == "slide" ? "blank.pptx" : "";
            if (name.empty())
                return fail(fmt::format("Unknown type: {}", kind));
            auto& state = context.state;
            state.current_path.set(std::nullopt);
            state.save_suggestion.set(std::nullopt);
            state.document_modified.set(false);
            auto opened = open_document(context, templates_folder(context) / name, RecordRecent::No);
            // current_path is cleared before and after the template opens, so the new document has
            // no path of its own. RecordRecent::No keeps the template off the recent list.
            state.current_path.set(std::nullopt);
            if (!opened)
                return fail(opened.error());
            return Json(*opened);
        },
    });
    table.add({
        .name = "get_current_path",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> { return *path_or_null(context.state.current_path.get()); },
    });
    table.add({
        .name = "get_save_suggestion",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> { return *path_or_null(context.state.save_suggestion.get()); },
    });
    table.add({
        .name = "write_editor_bin",
        .args = { { "data", ArgType::String }, { "offset", ArgType::Integer, Presence::Optional },
                  { "total", ArgType::Integer, Presence::Optional }, { "docKey", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // Until the new bytes are in place, Editor.bin belongs to no document a save may use.
            note_editor_bin_key(context.state, std::nullopt);
            auto written = write_editor_bin(context, args);
            // The key is recorded only when the write succeeded and no upload in parts is still
            // pending, that is, after a whole upload or the last part.
            if (written && !context.state.editor_bin_upload.get())
                note_editor_bin_key(context.state, page_document_key(args));
            return written;
        },
    });
    table.add({
        .name = "save_file",
        .args = { { "data", ArgType::String }, { "overwrite", ArgType::Boolean, Presence::Optional },
                  { "docKey", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            // save_file passes no target to the binding check, while save_file_as passes the
            // target it was given.
            if (auto bound = check_save_binding(context.state, page_document_key(args), std::nullopt); !bound)
                return fail(bound.error());
            auto overwrite = args.find("overwrite");
            // Only a boolean true overwrites. A missing value, or one of any other type, means No.
            bool replace = overwrite != args.end() && overwrite->is_boolean() && overwrite->get<bool>();
            return save_file(context, replace ? Overwrite::Yes : Overwrite::No);
        },
    });
    table.add({
        .name = "save_file_as",
        .args = { { "path", ArgType::String }, { "docKey", ArgType::String, Presence::Optional } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            path target = args.at("path").get<std::string>();
            if (auto bound = check_save_binding(context.state, page_document_key(args), target); !bound)
                return fail(bound.error());
            return save_file_as(context, target);
        },
    });
    table.add({
        .name = "check_text_encoding",
        .args = { { "path", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            return check_text_encoding(context, args.at("path").get<std::string>());
        },
    });
    table.add({
        .name = "use_utf8_for_text",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            // Switches only from windows-1252, and clears had_utf8_mark. Any other format, or none
            // at all, answers 'unchanged'.
            bool switched = context.state.text_format.with([](auto& format) {
                if (!format || format->encoding != kEncodingWindows1252)
                    return false;
                format->encoding = kEncodingUtf8;
                format->had_utf8_mark = false;
                return true;
            });
            if (switched)
                log_line("[SAVE] the text is saved as UTF-8 instead of windows-1252, as the user chose");
            return Json(switched ? "ok" : "unchanged");
        },
    });
    table.add({
        .name = "convert_for_insert",
        .args = { { "path", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            return convert_for_insert(context, args.at("path").get<std::string>());
        },
    });
    table.add({
        .name = "pick_image_files",
        .args = { { "multiple", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            if (!context.dialogs)
                return fail("Cannot show the open dialog: no window");
            FileFilter images { "Images", { "png", "jpg", "jpeg", "gif", "bmp", "webp", "svg", "tif", "tiff", "emf", "wmf" } };
            auto chosen = context.dialogs->open_files({ images }, args.at("multiple").get<bool>());
            if (!chosen)
                return fail(chosen.error());
            // No files chosen gives null rather than an empty array.
            if (!*chosen)
                return Json(nullptr);
            Json paths = Json::array();
            std::vector<path> files;
            for (auto const& file : **chosen) {
                files.push_back(file);
                paths.push_back(utf8_lossy(file.string()));
            }
            // The chosen files are appended, so the list grows across calls.
            context.state.picked_image_files.with([&](auto& picked) { picked.insert(picked.end(), files.begin(), files.end()); });
            return paths;
        },
    });
}

} // namespace vz
