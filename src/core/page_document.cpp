/*
 * Keeps the page and the backend agreeing on which document is open, and serves the page's
 * document-level commands. A key the page presents is compared with editor_bin_key, which
 * note_editor_bin_key records when Editor.bin is written, and with document_key(state).
 * check_save_binding and check_recovery_begin use those comparisons to refuse writes from a page
 * that holds another document. recovery_resume hands a reloaded page the active session's data,
 * and close_document clears the per-document state.
 */
#include "page_document.h"

#include <fmt/format.h>

#include "app_quit.h"
#include "app_state.h"
#include "base64.h"
#include "commands.h"
#include "file_ops.h"
#include "file_read.h"
#include "log.h"
#include "platform.h"
#include "process.h"
#include "recovery.h"

namespace vz {

namespace fs = std::filesystem;

std::optional<std::string> page_document_key(Json const& args)
{
    // A docKey that is present but not a string counts as no key, so the save and recovery checks
    // let that call through unchecked.
    auto it = args.find(kDocKeyArgument);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

namespace {

std::string display_name(fs::path const& file)
{
    // A path whose filename part is empty, such as one ending in a separator, falls back to the
    // whole path, so messages never name an empty file; "/home/u/report.docx" gives "report.docx".
    auto name = file.filename().string();
    return name.empty() ? file.string() : name;
}

} // namespace

void note_editor_bin_key(AppState& state, std::optional<std::string> key)
{
    state.editor_bin_key.set(std::move(key));
}

Result<void> check_save_binding(AppState& state, std::optional<std::string> const& presented, std::optional<fs::path> const& target)
{
    if (!presented)
        return {};
    // Comparing the optionals also fails when Editor.bin was recorded with no key at all, against
    // any presented key.
    if (state.editor_bin_key.get() != presented)
        return fail(fmt::format("{}the data handed over for saving is not the editor's current document; nothing was written", kDocumentMismatch));
    if (*presented == document_key(state))
        return {};
    // The page holds a document other than the current one. Saving it to another path is still
    // allowed, but saving over the current file is refused. For example, a page presenting k1
    // after document_key moved to k2 may write /tmp/a.docx, but not the current path. It may not
    // save with no target either, because an absent target means the current file.
    auto current = state.current_path.get();
    bool over_current = !target || (current && *current == *target);
    if (!over_current)
        return {};
    auto name = current ? display_name(*current) : std::string("the open file");
    log_line(fmt::format("[SAVE] refused: the editor holds no document opened from {}", name));
    return fail(fmt::format("{}the editor holds no document opened from {}; it was not saved over", kDocumentMismatch, name));
}

Result<void> check_recovery_begin(AppState& state, std::optional<std::string> const& presented)
{
    if (!presented)
        return {};
    // Only a session of the same key that has recorded at least one change batch is protected; an
    // empty session, or one of another key, may be replaced.
    auto holds_changes = state.recovery.with([&](std::optional<RecoverySession>& session) {
        return session && session->doc_key == *presented && !session->offsets.empty();
    });
    if (!holds_changes)
        return {};
    log_line("[RECOVER] begin refused: the open document's session holds changes");
    return fail("The recovery session of the open document holds changes; it was kept");
}

Result<Json> recovery_resume(AppState& state)
{
    // Copies of the session's id, folder and batch count, so that the files below are read after
    // the with callback has returned rather than inside it.
    struct Snapshot {
        std::string id;
        fs::path folder;
        std::size_t count = 0;
    };
    // From here on the page counts its change batches after the ones it replays.
    auto snapshot = state.recovery.with([](std::optional<RecoverySession>& session) -> std::optional<Snapshot> {
        if (!session)
            return std::nullopt;
        session->base = session->offsets.size();
        return Snapshot { session->id, session->folder, session->offsets.size() };
    });
    if (!snapshot)
        return Json(nullptr);
    auto editor_bin = read_regular_file(snapshot->folder / "Editor.bin");
    if (!editor_bin)
        return fail(editor_bin.error());
    auto changes = read_changes_file(snapshot->folder / kChangesFile);
    // The offsets are the truth; a shorter read means the file lost entries the page must not
    // number past.
    if (changes.size() > snapshot->count)
        changes.resize(snapshot->count);
    auto info = read_doc_info(snapshot->folder);
    // The kind recorded in the doc info wins; otherwise it is taken from Editor.bin's signature,
    // and "word" when the signature is not recognised.
    std::string doc_type = info && !info->doc_type.empty() ? info->doc_type : std::string(editor_kind_from_signature(*editor_bin).value_or("word"));
    bool modified = state.document_modified.get();
    log_line(fmt::format("[RECOVER] resume session={} changes={} modified={}", snapshot->id, changes.size(), modified));
    return Json {
        { "id", snapshot->id },
        { "data", base64_encode(*editor_bin) },
        { "changes", changes },
        { "name", info ? info->name : snapshot->id },
        { "path", info && info->path ? Json(*info->path) : Json(nullptr) },
        { "docType", doc_type },
        { "modified", modified },
    };
}

Result<void> close_document(AppState& state, WindowControl& window)
{
    // The session ends with its folder discarded, and each per-document field is cleared before
    // the reset, so nothing of the closed document is left for a later save or resume.
    bool had_session = end_active_recovery_session(state, DiscardFolder::Yes);
    bool had_path = state.current_path.take().has_value();
    state.blank_origin.set(std::nullopt);
    state.save_suggestion.set(std::nullopt);
    state.editor_bin_key.set(std::nullopt);
    state.opened_editor_bin.set(std::nullopt);
    state.document_modified.set(false);
    std::optional<std::string> failure;
    // The reset runs only when a session or a path existed, so closing an empty page does not
    // advance anything; its error is held so the title is still reset.
    if (had_session || had_path) {
        if (auto reset = reset_for_new_document(state); !reset)
            failure = reset.error();
    }
    log_line(fmt::format("[VL] document closed session={} path={}", had_session, had_path));
    // A title failure is reported ahead of a reset failure; in both cases the state above is
    // already cleared.
    if (auto titled = window.set_title(document_title("")); !titled)
        return fail(titled.error());
    if (failure)
        return fail(*failure);
    return {};
}

std::vector<std::string> new_window_arguments(std::optional<std::string> const& path)
{
    if (!path || path->empty())
        return {};
    // A path that begins with "-" would be read as an option; "./" keeps it a path.
    if (path->starts_with("-"))
        return { "./" + *path };
    return { *path };
}

void register_page_document_commands(CommandTable& table)
{
    table.add({
        .name = "recovery_resume",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> { return recovery_resume(context.state); },
    });
    table.add({
        .name = "close_document",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            if (auto closed = close_document(context.state, context.window); !closed)
                return fail(closed.error());
            return Json("ok");
        },
    });
    table.add({
        .name = "open_new_window",
        .args = { { "path", ArgType::String, Presence::Optional, Nullable::Yes } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            std::optional<std::string> path;
            if (auto it = args.find("path"); it != args.end() && it->is_string())
                path = it->get<std::string>();
            std::error_code error;
            // With no configured program path, the running executable is found through
            // /proc/self/exe; error can only be set on that branch.
            auto program = context.self_program.empty() ? fs::read_symlink("/proc/self/exe", error) : context.self_program;
            if (error)
                return fail(fmt::format("Cannot find this program: {}", error.message()));
            if (auto started = start_detached(program, new_window_arguments(path)); !started) {
                log_line(fmt::format("[VL] new window failed: {}", started.error()));
                return fail(started.error());
            }
            log_line(fmt::format("[VL] new window started path={}", path.value_or("")));
            return Json("ok");
        },
    });
}

} // namespace vz
