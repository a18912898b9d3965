// Start-up: claims the instance folder, opens the log, reads the options, builds the application
// and runs the window until exit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/utsname.h>

#include "app_quit.h"
#include "app_state.h"
#include "app_window.h"
#include "assets.h"
#include "clipboard.h"
#include "clipboard_reader.h"
#include "commands.h"
#include "config.h"
#include "desktop.h"
#include "dialog_commands.h"
#include "dialogs.h"
#include "file_ops.h"
#include "converter.h"
#include "dictionaries.h"
#include "log.h"
#include "printing.h"
#include "main_thread.h"
#include "note_separator.h"
#include "page_document.h"
#include "protocol.h"
#include "recent.h"
#include "recovery.h"
#include "resource_mirror.h"
#include "startup.h"
#include "temp_layout.h"
#include "utf8.h"
#include "worker_pool.h"

namespace {

namespace fs = std::filesystem;

// Returns the kernel's machine name from uname, such as x86_64 or aarch64, for the first log line,
// or "unknown" when the call fails.
std::string machine_architecture()
{
    utsname names {};
    return ::uname(&names) == 0 ? names.machine : "unknown";
}

// Returns true only when WAYLAND_DISPLAY is set and non-empty, and GDK_BACKEND is either unset or
// contains "wayland". With GDK_BACKEND=x11 on a Wayland session, the result is false.
bool on_wayland_display()
{
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    char const* backend = std::getenv("GDK_BACKEND");
    bool backend_allows = !backend || std::string_view(backend).find("wayland") != std::string_view::npos;
    return wayland && *wayland && backend_allows;
}

// An unset variable and a value that is not valid UTF-8 both count as no setting.
std::optional<std::string_view> title_bar_variable()
{
    char const* value = std::getenv(std::string(vz::kTitleBarVariable).c_str());
    if (!value || !vz::is_valid_utf8(value))
        return std::nullopt;
    return std::string_view(value);
}

// Gives the folder of the running executable, read through /proc/self/exe. If the link cannot be
// read, it falls back to the working folder. If that also fails, current_path with an error code
// yields an empty path.
fs::path resource_folder()
{
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : executable.parent_path();
}

int run(int argc, char** argv)
{
    // The instance folder comes first because the log file's name is built from its id, and every
    // later step logs through the published path.
    auto temp_root = vz::temp_root();
    auto instance = vz::create_instance_folder(temp_root);
    (void)vz::write_doc_seq(instance.folder, 1);

    auto log_path = vz::log_file(temp_root, instance.id);
    vz::write_first_log_line(log_path, "linux", machine_architecture());
    vz::publish_log_path(log_path);
    // A failed lock is only logged, and start-up goes on without it.
    if (!instance.lock)
        vz::log_startup(fmt::format("WARNING: could not lock the instance folder {}", instance.folder.string()));

    std::vector<std::string> arguments(argv, argv + argc);
    auto parsed = vz::parse_arguments(arguments);
    // The title bar choice weighs the parsed arguments against the environment variable. Any
    // conflicts come back as warnings, which are logged.
    auto title_bar = vz::decide_title_bar(parsed, title_bar_variable());
    for (auto const& warning : title_bar.warnings)
        vz::log_startup(warning);
    bool on_wayland = on_wayland_display();
    // A title bar mode takes effect only on Wayland, where the window may drop its decorations. On
    // X it is logged as ignored.
    if (title_bar.mode && !on_wayland)
        vz::log_startup(vz::kTitleBarIgnored);

    std::error_code cwd_error;
    auto cwd = fs::current_path(cwd_error);
    // The working folder is handed over only when it could be read.
    auto associated = vz::associated_file(parsed.candidate_path, cwd_error ? std::nullopt : std::optional(cwd));
    if (associated)
        vz::log_startup(fmt::format("Opening associated file: {}", *associated));

    // The desktop matches the window to its launcher and icon by the application identifier.
    g_set_prgname(std::string(vz::config::kAppIdentifier).c_str());
    // Both names are set before gtk_init and before any window exists.
    gdk_set_program_class(std::string(vz::config::kAppIdentifier).c_str());
    gtk_init(&argc, &argv);
    g_set_application_name(std::string(vz::config::kWindowTitle).c_str());
    gtk_window_set_default_icon_name(std::string(vz::config::kAppIdentifier).c_str());

    vz::AppState state;
    state.temp_root = temp_root;
    state.data_folder = vz::user_data_folder();
    state.instance_id = instance.id;
    state.instance_folder = instance.folder;
    state.instance_lock.set(std::move(instance.lock));
    state.pending_open_file.set(associated);
    // A document given at start wins over a new one.
    if (parsed.new_document_kind && !associated)
        state.pending_new_document.set(parsed.new_document_kind);

    // Every command group registers into this one table before the dispatcher is built over it.
    vz::CommandTable commands;
    vz::register_log_commands(commands);
    vz::register_startup_commands(commands);
    vz::register_app_quit_commands(commands);
    vz::register_font_commands(commands);
    vz::register_dictionaries_commands(commands);
    vz::register_file_commands(commands);
    vz::register_printing_commands(commands);
    vz::register_recovery_commands(commands);
    vz::register_recent_commands(commands);
    vz::register_note_separator_commands(commands);
    vz::register_dialog_commands(commands);
    vz::register_clipboard_commands(commands);
    vz::register_page_document_commands(commands);

    auto resources = resource_folder();
    vz::FontCache font_cache(state.temp_root, state.instance_id, resources);

    vz::ProtocolHandler desktop_scheme(state, vz::embedded_assets(), resources);

    // Worker count is clamped to between 4 and 8. Two hardware threads give 4, sixteen give 8, and
    // 0 (unknown) gives 4.
    vz::WorkerPool workers(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
    vz::gtk::GlibMainThread main_thread;
    // desktop_scheme is declared before window, so it is destroyed after it. The reference
    // captured for the ascdesktop scheme therefore stays valid as long as the window can serve
    // requests.
    vz::gtk::AppWindow window(vz::embedded_assets(), workers,
                              {
                                  .title_bar = title_bar.mode,
                                  .on_wayland = on_wayland,
                                  .web_data_folder = state.data_folder / "webview",
                                  .controlled_by_automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr,
                                  .desktop_scheme = [&desktop_scheme](std::string const& uri) { return desktop_scheme.respond(uri); },
                              });
    // Dialogs and printers fetch the GTK window through a callback on each use, because create has
    // not made the window yet at this point.
    vz::gtk::GtkDialogs dialogs([&window] { return window.gtk_window(); });
    vz::gtk::CupsPrinters printers([&window] { return window.gtk_window(); });
    vz::gtk::GioShell shell;
    vz::gtk::GtkClipboardReader clipboard;
    // The converter gets the resource folder, the font cache, a time limit from the environment
    // (five minutes when unset or invalid) and the mirror folder for read-only installs.
    vz::Dispatcher dispatcher(commands,
                              { .state = state,
                                .window = window,
                                .app = window,
                                .converter = { resources, &font_cache,
                                               vz::conversion_time_limit_from(std::getenv("VELORA_ZEDI_CONVERSION_TIME_LIMIT")),
                                               vz::user_converter_mirror_folder() },
                                .dialogs = &dialogs,
                                .printers = &printers,
                                .shell = &shell,
                                .clipboard = &clipboard,
                                .record_recent =
                                    [&state, &main_thread](fs::path const& file) {
                                        // The desktop's recent list is updated on the main thread,
                                        // and only when the file was recorded in the program's own
                                        // list.
                                        if (vz::record_recent_file(state.data_folder, file))
                                            main_thread.post([file] { vz::gtk::add_to_desktop_recent_files(file); });
                                    } },
                              workers, main_thread);

    // The close handler lets the close proceed when decide_close allows it. Otherwise it asks the
    // page to confirm and holds the close back.
    window.create(dispatcher, [&state, &window] {
        if (vz::decide_close(state) == vz::CloseDecision::Proceed)
            return true;
        window.send_event(vz::kConfirmCloseEvent, nullptr);
        return false;
    });

    // One-time setup, once the window exists and before the first event is handled. The first
    // start on a machine waits here for the font cache.
    font_cache.prepare_at_startup();
    // The sweep works on copies of the two folders, so it never reads state while the window runs.
    // The jthread joins when run returns, so returning waits for an unfinished sweep.
    std::jthread sweep([root = state.temp_root, recover = vz::recovery_root(state.data_folder)] { vz::run_startup_sweep(root, recover); });

    window.run();
    // No handler may outlive the objects it works on.
    dialogs.cancel_all();
    printers.cancel_all();
    clipboard.cancel_all();
    // Workers stop after the cancels and before the exit steps, so run_exit_steps runs last.
    workers.shutdown();
    vz::run_exit_steps(state);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Any std::exception escaping run prints a fixed message and aborts instead of returning an
    // exit code.
    try {
        return run(argc, argv);
    } catch (std::exception const&) {
        std::fputs("error running Velora Zedi\n", stderr);
        std::abort();
    }
}
