#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vz {

struct AppState;
class CommandTable;
class WindowControl;

// Which document the page holds. The page presents the document key it loaded its document
// under (`docKey`) with the data it hands over for saving; an empty key says that the editor
// holds a document that did not come from the backend. Callers that present no key are not
// checked.
inline constexpr std::string_view kDocKeyArgument = "docKey";

// Error texts that begin with this tell the page that nothing was written because the editor
// does not hold the document being saved over.
inline constexpr std::string_view kDocumentMismatch = "document-mismatch: ";

// The key the page presented in a command's arguments, if any.
std::optional<std::string> page_document_key(Json const& args);

// Remembers which document the bytes just written to Editor.bin belong to.
void note_editor_bin_key(AppState& state, std::optional<std::string> key);

// Before Editor.bin is converted onto a user file: refuses when the page presented a key and
// either Editor.bin holds another document's bytes, or the target is the current document's
// file (save_file passes no target) while the editor holds another document than the current one.
Result<void> check_save_binding(AppState& state, std::optional<std::string> const& presented,
                                std::optional<std::filesystem::path> const& target);

// Refuses a recovery begin that would replace the folder of a session that records changes of
// the same open document: a page whose editor restarted must resume that session instead.
Result<void> check_recovery_begin(AppState& state, std::optional<std::string> const& presented);

// The document the active recovery session holds, for a page that was reloaded while its document
// was open: Editor.bin as base64, the recorded changes, its name, path and kind, and whether it
// was modified. Null without an active session. From then on the page numbers its change
// batches after the resumed ones.
Result<Json> recovery_resume(AppState& state);

// The page left its document (Home, Close, switching to another file): ends the recovery
// session with its folder, forgets the document's path and modified state, resets the window
// title and, when there was a document, advances the document sequence number so that no page
// still holding the old key can save over a file again.
Result<void> close_document(AppState& state, WindowControl& window);

// The arguments of a new process of the program that opens `path`, as the command line takes it.
std::vector<std::string> new_window_arguments(std::optional<std::string> const& path);

void register_page_document_commands(CommandTable& table);

} // namespace vz
