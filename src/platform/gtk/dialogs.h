#pragma once

#include "gtk_guard.h"

#include <functional>

#include <gtk/gtk.h>

#include "main_thread.h"
#include "platform.h"

namespace vz::gtk {

// Native dialogs parented to the main window. Callers on workers wait for the user's answer; the
// dialog itself runs on the main thread without blocking it.
class GtkDialogs final : public Dialogs {
public:
    explicit GtkDialogs(std::function<GtkWindow*()> parent);

    Result<std::optional<std::vector<std::filesystem::path>>> open_files(std::vector<FileFilter> const& filters, bool multiple) override;
    Result<std::optional<std::filesystem::path>> save_file(std::vector<FileFilter> const& filters,
                                                           std::optional<std::filesystem::path> const& default_path) override;
    Result<void> message(std::string const& text, std::string const& title, DialogKind kind) override;
    Result<bool> confirm(std::string const& text, std::string const& title, DialogKind kind) override;
    Result<std::optional<std::size_t>> choose(std::string const& text, std::string const& title, DialogKind kind,
                                              std::vector<std::string> const& buttons) override;

    // Answers every dialog still open as cancelled, so no worker waits past the end of the program.
    void cancel_all();

private:
    std::function<GtkWindow*()> m_parent;
    PendingAnswers m_answers;
};

} // namespace vz::gtk
