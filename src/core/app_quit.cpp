/*
 * Names the window after the document, marks it as modified, decides whether a close may go ahead,
 * and tidies the instance up on exit. The commands registered here let the page set the title and
 * the modified flag, and force an exit. decide_close reads the same document_modified flag that
 * set_document_modified writes.
 */
#include "app_quit.h"

#include <fmt/format.h>

#include "app_state.h"
#include "commands.h"
#include "config.h"
#include "platform.h"
#include "recovery.h"

namespace vz {

std::string document_title(std::string_view name)
{
    if (name.empty())
        return std::string(config::kWindowTitle);
    return fmt::format("{} — {}", name, config::kWindowTitle);
}

// Every leading mark is stripped, however many there are, so repeated calls never stack marks: "●
// ● Notes" becomes "Notes" when not modified and "● Notes" when modified.
std::string mark_title(std::string_view title, bool modified)
{
    while (title.starts_with(kModifiedMark))
        title.remove_prefix(kModifiedMark.size());
    return modified ? fmt::format("{}{}", kModifiedMark, title) : std::string(title);
}

CloseDecision decide_close(AppState& state)
{
    return state.document_modified.get() ? CloseDecision::HoldAndConfirm : CloseDecision::Proceed;
}

// Order matters: the recovery session is ended and its folder discarded first. take() then moves
// the lock out of the state and destroys it at the end of the statement. remove_all uses an error
// code, so a folder that cannot be deleted is left without an error.
void run_exit_steps(AppState& state)
{
    end_active_recovery_session(state, DiscardFolder::Yes);
    state.instance_lock.take();
    std::error_code error;
    std::filesystem::remove_all(state.instance_folder, error);
}

void register_app_quit_commands(CommandTable& table)
{
    table.add({
        .name = "set_window_title",
        .args = { { "name", ArgType::String } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            auto set = context.window.set_title(document_title(args.at("name").get<std::string>()));
            if (!set)
                return fail(set.error());
            return Json(nullptr);
        },
    });
    table.add({
        .name = "set_document_modified",
        .args = { { "modified", ArgType::Boolean } },
        .handler = [](Json const& args, Context& context) -> Result<Json> {
            bool modified = args.at("modified").get<bool>();
            // The flag is stored before the title is touched, so decide_close sees the new state
            // even when updating the title fails.
            context.state.document_modified.set(modified);
            auto updated = context.window.update_title([modified](std::string_view title) { return mark_title(title, modified); });
            if (!updated)
                return fail(updated.error());
            return Json(nullptr);
        },
    });
    table.add({
        .name = "force_close",
        .args = {},
        .handler = [](Json const&, Context& context) -> Result<Json> {
            // Asks the app to exit directly, without consulting decide_close.
            context.app.request_exit();
            return Json(nullptr);
        },
    });
}

} // namespace vz
