#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace vz {

// Runs work on the thread that owns the window. Safe to call from any thread.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Runs blocking work off the main thread.
class Executor {
public:
    virtual ~Executor() = default;
    virtual void submit(std::function<void()> work) = 0;
};

// The main window as the commands see it. Implementations marshal to the main thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual Result<void> set_title(std::string const& title) = 0;
    // Reads and rewrites the title in one step on the main thread, so that a concurrent
    // set_title cannot be overwritten with a stale text.
    virtual Result<void> update_title(std::function<std::string(std::string_view current)> const& rewrite) = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    virtual Result<void> set_keep_above(bool on) = 0;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot; "*" means any
};

enum class DialogKind { Info, Warning, Error };

// Native dialogs, parented to the main window. Implementations marshal to the main thread and
// wait for the user, however long that takes.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen paths, or nothing when the user cancels.
    virtual Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::vector<FileFilter> const& filters, bool multiple) = 0;
    // The chosen target path, or nothing when the user cancels. The dialog starts at
    // default_path (its folder and name) when one is given and asks before overwriting.
    virtual Result<std::optional<std::filesystem::path>> save_file(std::vector<FileFilter> const& filters,
                                                                   std::optional<std::filesystem::path> const& default_path) = 0;
    // Returns once the user has closed the message.
    virtual Result<void> message(std::string const& text, std::string const& title, DialogKind kind) = 0;
    // True when the user accepts.
    virtual Result<bool> confirm(std::string const& text, std::string const& title, DialogKind kind) = 0;
    // The index of the button the user pressed, or nothing when the dialog was closed without
    // one. The first button is the default.
    virtual Result<std::optional<std::size_t>> choose(std::string const& text, std::string const& title, DialogKind kind,
                                                      std::vector<std::string> const& buttons) = 0;
};

// What the user chose in the desktop's print dialog, in the terms the print program takes.
struct PrintChoice {
    std::string printer;
    int copies = 1;
    bool collate = true;
    // Page ranges as "1-3,5"; empty means every page.
    std::string page_ranges;
    // The paper's name as the print system knows it (for example "iso_a4_210x297mm"); empty leaves
    // the printer's default.
    std::string paper;
};

// The system's printers and its way of showing a file to the user.
class Printers {
public:
    virtual ~Printers() = default;
    // A JSON array of printer objects with `Name` (and `IsDefault`), or one such object.
    virtual Result<std::string> list_json() = 0;
    // Shows the desktop's print dialog for a document; nothing when the user cancels.
    virtual Result<std::optional<PrintChoice>> choose_print(std::string const& document_name) = 0;
};

struct ClipboardImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // four bytes per pixel, rows top to bottom
};

// The system clipboard. A read can block for seconds (a slow or hung owner), so callers run it off
// the main thread; implementations do their toolkit work on the main thread and wait for it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Result<std::string> text() = 0;
    virtual Result<std::string> html() = 0;
    // The local paths a file manager put on the clipboard, as the system's bytes.
    virtual Result<std::vector<std::string>> file_list() = 0;
    virtual Result<ClipboardImage> image() = 0;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Opens a file in the desktop's default application without waiting for it.
    virtual Result<void> open_file(std::filesystem::path const& file) = 0;
};

// The application as the commands see it.
class AppControl {
public:
    virtual ~AppControl() = default;
    // Ends the event loop; the exit steps run after it.
    virtual void request_exit() = 0;
    // Sends a named event with a JSON payload to every listener of the page.
    virtual void send_event(std::string_view name, Json const& payload) = 0;
};

} // namespace vz
