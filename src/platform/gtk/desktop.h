#pragma once

#include "gtk_guard.h"

#include <functional>

#include <gtk/gtk.h>

#include "main_thread.h"
#include "platform.h"

namespace vz::gtk {

// Printers as CUPS lists them, as JSON objects with `Name` and `IsDefault`; the print dialog is
// the desktop's own, parented to the main window.
class CupsPrinters final : public Printers {
public:
    explicit CupsPrinters(std::function<GtkWindow*()> parent);

    Result<std::string> list_json() override;
    Result<std::optional<PrintChoice>> choose_print(std::string const& document_name) override;

    // Answers a print dialog still open as cancelled, so no worker waits past the end of the program.
    void cancel_all();

private:
    std::function<GtkWindow*()> m_parent;
    PendingAnswers m_answers;
};

// Files open in the application the desktop associates with their type.
class GioShell final : public Shell {
public:
    Result<void> open_file(std::filesystem::path const& file) override;
};

// Puts a file on the desktop's list of recently used files, which file choosers and launchers
// show. Runs on the main thread.
void add_to_desktop_recent_files(std::filesystem::path const& file);

} // namespace vz::gtk
