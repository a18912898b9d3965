#pragma once

#include <string>
#include <string_view>

namespace vz {

struct AppState;
class CommandTable;

inline constexpr std::string_view kModifiedMark = "● ";

// "<name> — Velora Zedi": the document first, so that a task bar that cuts long titles still
// shows which document it is; "Velora Zedi" alone without a name.
std::string document_title(std::string_view name);

// The title with every leading modified mark removed, and one added back when modified.
std::string mark_title(std::string_view title, bool modified);

enum class CloseDecision { Proceed, HoldAndConfirm };

// A close request or a quit is held back while the document has unsaved changes.
CloseDecision decide_close(AppState& state);

inline constexpr std::string_view kConfirmCloseEvent = "confirm-close";

// Runs once after the event loop ends: ends the recovery session with its folder, releases the
// instance lock and deletes the instance folder. Failures are ignored.
void run_exit_steps(AppState& state);

void register_app_quit_commands(CommandTable& table);

} // namespace vz
