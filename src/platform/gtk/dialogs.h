#pragma once

#include "gtk_guard.h"

#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>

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

    // Answers every dialog still open as cancelled, so no worker waits past the end of the program.
    void cancel_all();

private:
    struct Pending {
        std::function<void()> cancel;
    };

    // Shows a dialog on the main thread and waits for the answer it hands to `answer`; a dialog
    // still open at the end of the program answers `cancelled`.
    template<typename T>
    T ask(T cancelled, std::function<void(std::function<void(T)> answer)> show);

    std::function<GtkWindow*()> m_parent;
    std::mutex m_mutex;
    std::list<std::shared_ptr<Pending>> m_pending;
};

} // namespace vz::gtk
