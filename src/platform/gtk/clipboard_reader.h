#pragma once

#include "gtk_guard.h"

#include "main_thread.h"
#include "platform.h"

namespace vz::gtk {

// The CLIPBOARD selection through GtkClipboard's asynchronous requests on the main thread, never
// its blocking wait calls: the main thread keeps serving the window while the owner answers.
class GtkClipboardReader final : public Clipboard {
public:
    Result<std::string> text() override;
    Result<std::string> html() override;
    Result<std::vector<std::string>> file_list() override;
    Result<ClipboardImage> image() override;

    // Answers every read still waiting, so no worker waits past the end of the program.
    void cancel_all();

private:
    PendingAnswers m_answers;
};

} // namespace vz::gtk
