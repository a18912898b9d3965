/*
 * Owns the WebKit web view and the GTK top-level window that holds it. create builds the web
 * context over the data folder and registers the app and ascdesktop schemes, whose requests go to
 * answer_on_worker with the executor. It then routes the page's "ipc" messages to the dispatcher,
 * wires the window signals and loads the start page; run then enters the GTK main loop. Page
 * actions that would discard the document are held back or handed to the desktop: history
 * navigation, the built-in context menu, mouse back/forward buttons and new-window requests.
 * Title, full-screen and keep-above changes run on the main thread and wait for its answer, while
 * request_exit and send_event only post to it. m_quitting, set once on the main thread, ends the
 * loop and makes the close and crash handlers stand aside.
 */
#include "app_window.h"

#include <fmt/format.h>
#include <string>

#include "assets.h"
#include "commands.h"
#include "config.h"
#include "log.h"
#include "main_thread.h"
#include "schemes.h"

namespace vz::gtk {

namespace {


// "app://localhost/a/b?c" -> "/a/b?c".
std::string path_of(std::string_view uri)
{
    auto scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos)
        return "/";
    auto path_start = uri.find('/', scheme_end + 3);
    return path_start == std::string_view::npos ? std::string("/") : std::string(uri.substr(path_start));
}

} // namespace

// The constructor only stores its arguments. No GTK or WebKit object exists until create, so the
// destructor must handle each of them being null.
AppWindow::AppWindow(AssetTable const& assets, Executor& executor, WindowOptions options)
    : m_assets(assets)
    , m_executor(executor)
    , m_options(std::move(options))
{
}

AppWindow::~AppWindow()
{
    // The view is not released separately: it was added to the window as its child and is
    // destroyed with it.
    if (m_window)
        gtk_widget_destroy(m_window);
    if (m_content_manager)
        g_object_unref(m_content_manager);
    if (m_context)
        g_object_unref(m_context);
}

void AppWindow::register_schemes()
{
    // Both schemes get the same security treatment and must be registered before the start page
    // loads through them.
    auto* security = webkit_web_context_get_security_manager(m_context);
    // Secure and CORS-enabled, never local: a local scheme breaks same-origin fetch, workers and frames.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_security_manager_register_uri_scheme_as_secure(security, "ascdesktop");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ascdesktop");

    // The app handler maps the URI to its path and looks it up in the embedded asset table. The
    // ascdesktop handler passes the whole URI to the callback from the options. this is user data
    // with no destroy function, so the window must outlive the context it unrefs in the
    // destructor.
    webkit_web_context_register_uri_scheme(
        m_context, "app",
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* self = static_cast<AppWindow*>(data);
            answer_on_worker(self->m_executor, request, [self](std::string const& uri) { return app_scheme_response(self->m_assets, path_of(uri)); });
        },
        this, nullptr);

    webkit_web_context_register_uri_scheme(
        m_context, "ascdesktop",
        [](WebKitURISchemeRequest* request, gpointer data) {
            auto* self = static_cast<AppWindow*>(data);
            answer_on_worker(self->m_executor, request, self->m_options.desktop_scheme);
        },
        this, nullptr);
}

void AppWindow::create(Dispatcher& dispatcher, std::function<bool()> close_handler)
{
    // The dispatcher is stored before the ipc handler is connected, because on_script_message
    // dereferences it without a check.
    m_dispatcher = &dispatcher;
    m_close_handler = std::move(close_handler);

    auto data = m_options.web_data_folder.string();
    auto cache = (m_options.web_data_folder / "cache").string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                              "base-cache-directory", cache.c_str(), nullptr);
    m_context = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context keeps its own reference to the data manager, so the local one is dropped at
    // once.
    g_object_unref(data_manager);
    register_schemes();

    // Automation is allowed only when the options ask for it. Otherwise WebDriver sessions cannot
    // attach.
    if (m_options.controlled_by_automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content_manager = webkit_user_content_manager_new();
    // Registering "with reply" hands each "ipc" message a reply object, which on_script_message
    // answers later.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content_manager, "ipc", nullptr);
    g_signal_connect(m_content_manager, "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), this);

    // The context, the content manager and the automation flag are construction properties of the
    // view, so they are passed to g_object_new rather than set afterwards.
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager", m_content_manager,
                                          "is-controlled-by-automation", m_options.controlled_by_automation ? TRUE : FALSE, nullptr));
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(m_view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    // A page or WebDriver closing the view ends the program like a close of the window.
    g_signal_connect_swapped(m_view, "close", G_CALLBACK(+[](AppWindow* self) { self->request_exit(); }), this);

    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(config::kWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(m_window), config::kWindowWidth, config::kWindowHeight);
    gtk_widget_set_name(m_window, std::string(config::kWindowLabel).c_str());
    // Decorations are removed only on Wayland with no title bar requested. In every other case the
    // window keeps them.
    if (m_options.on_wayland && m_options.title_bar == TitleBarMode::None)
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    // m_window is cleared first so the destructor does not destroy it twice, and so later title,
    // full-screen or keep-above calls report the window as closed.
    g_signal_connect_swapped(m_window, "destroy", G_CALLBACK(+[](AppWindow* self) {
        self->m_window = nullptr;
        self->request_exit();
    }), this);

    gtk_widget_show_all(m_window);
    webkit_web_view_load_uri(m_view, std::string(config::kStartPage).c_str());
}

void AppWindow::run()
{
    // When m_quitting is already set, the loop is not entered and run returns at once.
    if (!m_quitting)
        gtk_main();
}

gboolean AppWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    // FALSE lets GTK destroy the window, and the destroy handler then requests exit. This is what
    // happens while quitting or when no handler was given.
    if (self->m_quitting || !self->m_close_handler)
        return FALSE;
    // TRUE holds the close back; the page decides and calls force_close.
    return self->m_close_handler() ? FALSE : TRUE;
}

gboolean AppWindow::on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    // A message that cannot be turned into JSON reaches the dispatcher as an empty string.
    char* json = jsc_value_to_json(message, 0);
    std::string text = json ? json : "";
    g_free(json);

    JSCContext* context = jsc_value_get_context(message);
    // The context and the reply are referenced because the callback may run after this handler
    // returns. The callback drops both references once it has answered.
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    self->m_dispatcher->dispatch(text, [reply, context](Result<Json> result) {
        if (result) {
            // The result is dumped compactly, and invalid UTF-8 is replaced instead of making dump
            // throw.
            auto serialized = result->dump(-1, ' ', false, Json::error_handler_t::replace);
            JSCValue* value = jsc_value_new_from_json(context, serialized.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
    // TRUE tells WebKit that the reply will be answered through the reply object.
    return TRUE;
}

void AppWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    // WebDriver clients see the executable's name and version. create-web-view always returns the
    // one existing view, so a session drives this window instead of opening another.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::kExecutableName).c_str());
    webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor, config::kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_for_automation), data);
}

GtkWidget* AppWindow::on_create_for_automation(WebKitAutomationSession*, gpointer data)
{
    return GTK_WIDGET(static_cast<AppWindow*>(data)->m_view);
}

// The page is the program, not a site: the web view's own menu would offer Back, Reload and
// Open Frame in New Window, each of which throws the document away. The editors show their own
// menus from the page, and a page that shows one keeps this signal from being raised at all.
gboolean AppWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    std::string entries;
    // The stock action numbers are gathered only for the log line. Returning TRUE suppresses the
    // menu itself.
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto action = webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        if (!entries.empty())
            entries += ',';
        entries += std::to_string(static_cast<int>(action));
    }
    log_line(fmt::format("[VL] web view menu held back: entries={}", entries.empty() ? "none" : entries));
    return TRUE;
}

// History navigation has no meaning in the program's page and would drop the document: the mouse's
// back and forward buttons never reach the web view.
gboolean AppWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer)
{
    // GDK reports the mouse's back and forward buttons as 8 and 9. TRUE stops the press from
    // propagating to the view.
    if (event->button == 8 || event->button == 9) {
        log_line(fmt::format("[VL] navigation button {} ignored", event->button));
        return TRUE;
    }
    return FALSE;
}

// The page's document lives on in its recovery session: a reload brings it back (the page resumes
// the session of this process), and the user learns why the window blinked.
void AppWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    char const* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it ran out of memory"
        : reason == WEBKIT_WEB_PROCESS_CRASHED                          ? "it crashed"
                                                                       : "it was ended";
    log_error_line(fmt::format("[VL] web process terminated: {}; reloading the page", why));
    // While quitting, the termination is only logged: nothing is reloaded and no notice is shown.
    if (self->m_quitting)
        return;
    webkit_web_view_load_uri(view, std::string(config::kStartPage).c_str());
    // The notice is not modal and destroys itself on any response.
    GtkWidget* notice = gtk_message_dialog_new(GTK_WINDOW(self->m_window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                               "The editor stopped unexpectedly (%s).", why);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(notice), "%s",
                                             "It was restarted. An open document was brought back from its recovery copy, "
                                             "with every change made before the stop.");
    gtk_window_set_title(GTK_WINDOW(notice), "Editor restarted");
    g_signal_connect(notice, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(notice);
}

gboolean AppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // Only back/forward navigations are refused. Every other navigation falls to WebKit's
        // default handling through FALSE.
        if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
            log_line("[VL] history navigation ignored");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    // Other decision types, such as responses, keep the default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* self = static_cast<AppWindow*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Web, mail and telephone links that ask for a new window open in the desktop's own handler.
    for (std::string_view scheme : { "http:", "https:", "mailto:", "tel:" }) {
        if (uri.starts_with(scheme)) {
            GError* error = nullptr;
            if (!gtk_show_uri_on_window(GTK_WINDOW(self->m_window), uri.c_str(), GDK_CURRENT_TIME, &error)) {
                log_error_line(fmt::format("[STARTUP] cannot open link {}: {}", uri, error ? error->message : "unknown error"));
                g_clear_error(&error);
            }
            break;
        }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

Result<void> AppWindow::set_title(std::string const& title)
{
    // The current title is ignored and replaced outright.
    return update_title([&title](std::string_view) { return title; });
}

Result<void> AppWindow::update_title(std::function<std::string(std::string_view)> const& rewrite)
{
    // rewrite is copied into the task because the task runs on the main thread. An empty result
    // from run_on_main_and_wait is reported as the window not answering.
    auto done = run_on_main_and_wait<Result<void>>([this, rewrite]() -> Result<void> {
        if (!m_window)
            return fail("Cannot set the window title: the window is closed");
        char const* current = gtk_window_get_title(GTK_WINDOW(m_window));
        // A window without a title gives rewrite an empty string.
        auto title = rewrite(current ? current : "");
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
        return {};
    });
    if (!done)
        return fail("Cannot set the window title: the window did not answer");
    return *done;
}

Result<void> AppWindow::set_fullscreen(bool on)
{
    // A closed window and a main thread that did not answer both produce the same failure.
    auto done = run_on_main_and_wait<bool>([this, on] {
        if (!m_window)
            return false;
        if (on)
            gtk_window_fullscreen(GTK_WINDOW(m_window));
        else
            gtk_window_unfullscreen(GTK_WINDOW(m_window));
        return true;
    });
    if (!done || !*done)
        return fail("Cannot change full screen: the window is closed");
    return {};
}

Result<void> AppWindow::set_keep_above(bool on)
{
    auto done = run_on_main_and_wait<bool>([this, on] {
        if (!m_window)
            return false;
        gtk_window_set_keep_above(GTK_WINDOW(m_window), on);
        return true;
    });
    if (!done || !*done)
        return fail("Cannot change keep above: the window is closed");
    return {};
}

// alert and confirm of the page and its frames become native dialogs parented to the window.
// The page's script stays blocked, as these calls require, until the user answers.
gboolean AppWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    // Prompt and before-unload dialogs return FALSE and keep WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    bool asks = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* native = gtk_message_dialog_new(GTK_WINDOW(self->m_window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, asks ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(native), std::string(config::kWindowTitle).c_str());
    // The extra reference keeps the script dialog alive until the response handler is
    // disconnected. The destroy notify then drops it.
    webkit_script_dialog_ref(dialog);
    g_signal_connect_data(
        native, "response",
        G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer script_dialog) {
            auto* answered = static_cast<WebKitScriptDialog*>(script_dialog);
            // Only OK confirms. Closing the dialog through the window manager sends
            // GTK_RESPONSE_DELETE_EVENT and counts as cancel.
            if (webkit_script_dialog_get_dialog_type(answered) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                webkit_script_dialog_confirm_set_confirmed(answered, response == GTK_RESPONSE_OK);
            // Closing the script dialog is what unblocks the page's script.
            webkit_script_dialog_close(answered);
            gtk_widget_destroy(GTK_WIDGET(shown));
        }),
        dialog, +[](gpointer script_dialog, GClosure*) { webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(script_dialog)); }, GConnectFlags {});
    gtk_widget_show(native);
    return TRUE;
}

void AppWindow::request_exit()
{
    // The flag is checked and set on the main thread, so repeated requests quit only once.
    // gtk_main_quit is called only inside a running loop; otherwise run sees the flag and skips
    // the loop.
    post_to_main([this] {
        if (m_quitting)
            return;
        m_quitting = true;
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

void AppWindow::send_event(std::string_view name, Json const& payload)
{
    // The name is encoded as a JSON string literal. A null payload becomes "null". The guard drops
    // events that arrive before the page defines __vlDispatchEvent.
    auto script = fmt::format("window.__vlDispatchEvent && window.__vlDispatchEvent({}, {});", Json(std::string(name)).dump(),
                              payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    post_to_main([this, script = std::move(script)] {
        // m_view is checked on the main thread just before evaluation, and no result callback is
        // given.
        if (m_view)
            webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

} // namespace vz::gtk
