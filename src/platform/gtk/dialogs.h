#pragma once

#include "gtk_guard.h"

#include <future>
#include <list>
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

    // Answers every dialog still open as cancelled, so no worker waits past the end of the program.
    void cancel_all();

private:
    using Answer = std::optional<std::vector<std::filesystem::path>>;
    struct Pending {
        std::promise<Answer> promise;
        bool answered = false;
    };

    void answer(std::shared_ptr<Pending> const& pending, Answer value);

    std::function<GtkWindow*()> m_parent;
    std::mutex m_mutex;
    std::list<std::shared_ptr<Pending>> m_pending;
};

} // namespace vz::gtk
