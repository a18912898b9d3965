#pragma once

#include "gtk_guard.h"

#include <filesystem>
#include <functional>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform.h"
#include "scheme_response.h"
#include "startup.h"

namespace vz {
class AssetTable;
class Dispatcher;
class Executor;
}

namespace vz::gtk {

struct WindowOptions {
    std::optional<TitleBarMode> title_bar;
    bool on_wayland = false;
    // Holds the web view's persistent storage (local storage must survive reloads and restarts).
    std::filesystem::path web_data_folder;
    // Set when a WebDriver session started the program.
    bool controlled_by_automation = false;
    // Answers an `ascdesktop` request URI; runs on a worker.
    std::function<SchemeResponse(std::string const& uri)> desktop_scheme;
};

// The one main window: a GtkWindow holding the web view, the page's origin and the command
// channel. Lives on the main thread; the interfaces it implements may be called from workers.
class AppWindow final : public WindowControl, public AppControl {
public:
    AppWindow(AssetTable const& assets, Executor& executor, WindowOptions options);
    ~AppWindow() override;

    AppWindow(AppWindow const&) = delete;
    AppWindow& operator=(AppWindow const&) = delete;

    // Creates the window and the view and starts loading the page. The dispatcher answers the
    // page's commands; close_handler decides whether a close request may go ahead.
    void create(Dispatcher& dispatcher, std::function<bool()> close_handler);

    // Runs the event loop until the application is asked to exit.
    void run();

    // The toplevel, for dialogs; null before create() and after the window is gone.
    GtkWindow* gtk_window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }

    Result<void> set_title(std::string const& title) override;
    Result<void> update_title(std::function<std::string(std::string_view)> const& rewrite) override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_keep_above(bool on) override;
    void request_exit() override;
    void send_event(std::string_view name, Json const& payload) override;

private:
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer self);
    static GtkWidget* on_create_for_automation(WebKitAutomationSession*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

    void register_schemes();

    AssetTable const& m_assets;
    Executor& m_executor;
    WindowOptions m_options;
    Dispatcher* m_dispatcher = nullptr;
    std::function<bool()> m_close_handler;

    WebKitWebContext* m_context = nullptr;
    WebKitUserContentManager* m_content_manager = nullptr;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_quitting = false;
};

} // namespace vz::gtk
