/*
 * Provides native file choosers and message dialogs to callers on worker threads. Each public
 * method asks a PendingAnswers question whose start function builds the dialog on the main thread,
 * connects a response handler through on_response, and shows it modally without blocking the loop.
 * The handler converts the response, answers the waiting worker and then frees the dialog. The
 * cancelled values are nullopt or false, so after cancel_all every waiting or new call reads as a
 * dismissed dialog.
 */
#include "dialogs.h"

#include <cctype>

#include "main_thread.h"

namespace vz::gtk {

namespace {

using Paths = std::optional<std::vector<std::filesystem::path>>;

void add_filters(GtkFileChooser* chooser, std::vector<FileFilter> const& filters)
{
    // Each FileFilter becomes one named native filter, added in the order given.
    for (auto const& filter : filters) {
        GtkFileFilter* native = gtk_file_filter_new();
        gtk_file_filter_set_name(native, filter.name.c_str());
        for (auto const& extension : filter.extensions) {
            // "*" is added as is and matches every file.
            if (extension == "*") {
                gtk_file_filter_add_pattern(native, "*");
                continue;
            }
            // The pattern matches the extension in either case, as users name files both ways.
            std::string pattern = "*.";
            // Example: "pdf" becomes "*.[pP][dD][fF]"; a character with no case, such as a digit,
            // gives a class like "[22]" that still matches only itself.
            for (char c : extension)
                pattern += std::string("[") + static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                    + static_cast<char>(std::toupper(static_cast<unsigned char>(c))) + "]";
            gtk_file_filter_add_pattern(native, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, native);
    }
}

Paths chosen_paths(GtkFileChooser* chooser)
{
    Paths chosen;
    // The emplace makes an accepted dialog with no local files an empty list rather than nullopt,
    // so acceptance stays distinct from cancelling.
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        // Files without a local path are skipped.
        if (char* local = g_file_get_path(G_FILE(item->data))) {
            chosen->emplace_back(local);
            g_free(local);
        }
    }
    // Frees both the list and the GFile reference each item holds.
    g_slist_free_full(files, g_object_unref);
    return chosen;
}

GtkMessageType message_type(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warning:
        return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
        return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
        // Info breaks out to the shared fallback below, as would any value not named here.
        break;
    }
    return GTK_MESSAGE_INFO;
}

// Connects a response handler that owns its closure; the closure is freed with the signal.
template<typename Instance>
void on_response(Instance* instance, std::function<void(gint)> handler)
{
    using Closure = std::function<void(gint)>;
    // The heap Closure belongs to the signal; the destroy notifier deletes it when the handler
    // goes away with its instance.
    g_signal_connect_data(
        instance, "response",
        G_CALLBACK(+[](Instance*, gint response, gpointer data) { (*static_cast<Closure*>(data))(response); }),
        new Closure(std::move(handler)), +[](gpointer data, GClosure*) { delete static_cast<Closure*>(data); }, GConnectFlags {});
}

GtkWidget* message_dialog(GtkWindow* parent, std::string const& text, std::string const& title, DialogKind kind, GtkButtonsType buttons)
{
    // The text goes through "%s" so that percent signs in it are not read as format directives.
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type(kind), buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    return dialog;
}

// Where a Save dialog starts: beside the document it was given, else in the user's documents
// folder (the desktop's own setting), else at home, never in the folder the program was started from.
std::filesystem::path save_folder_for(std::optional<std::filesystem::path> const& default_path)
{
    std::error_code error;
    if (default_path) {
        auto folder = default_path->parent_path();
        // The parent of a bare file name is empty, which moves on to the documents folder; the
        // error_code overloads make a missing or unreadable folder fall through instead of
        // throwing.
        if (!folder.empty() && std::filesystem::is_directory(folder, error))
            return folder;
    }
    if (char const* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && std::filesystem::is_directory(documents, error))
        return documents;
    return g_get_home_dir();
}

} // namespace

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent)
    : m_parent(std::move(parent))
{
}

void GtkDialogs::cancel_all()
{
    m_answers.close();
}

Result<std::optional<std::vector<std::filesystem::path>>> GtkDialogs::open_files(std::vector<FileFilter> const& filters, bool multiple)
{
    return m_answers.ask<Paths>(std::nullopt, [this, filters, multiple](std::function<void(Paths)> answer) {
        // The native chooser holds its own reference, which the response handler releases after
        // reading the files.
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Open", m_parent(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
        add_filters(GTK_FILE_CHOOSER(chooser), filters);
        // The chooser is captured as a raw pointer and stays alive until the unref at the end of
        // this handler.
        on_response(chooser, [chooser, answer](gint response) {
            answer(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(chooser)) : std::nullopt);
            g_object_unref(chooser);
        });
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

Result<std::optional<std::filesystem::path>> GtkDialogs::save_file(std::vector<FileFilter> const& filters,
                                                                   std::optional<std::filesystem::path> const& default_path)
{
    using Path = std::optional<std::filesystem::path>;
    return m_answers.ask<Path>(std::nullopt, [this, filters, default_path](std::function<void(Path)> answer) {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Save", m_parent(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        // GTK asks before replacing an existing file, so an accepted path names an existing file
        // only if the user agreed to replace it.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        add_filters(GTK_FILE_CHOOSER(chooser), filters);
        // The folder is set first, then only the file-name part of the default path is offered as
        // the name.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), save_folder_for(default_path).c_str());
        if (default_path && !default_path->empty()) {
            auto name = default_path->filename().string();
            if (!name.empty())
                gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
        }
        on_response(chooser, [chooser, answer](gint response) {
            Path chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
                auto paths = chosen_paths(GTK_FILE_CHOOSER(chooser));
                // Multiple selection is off, so only the first path counts; an accepted choice
                // with no local path answers nullopt.
                if (paths && !paths->empty())
                    chosen = paths->front();
            }
            answer(chosen);
            g_object_unref(chooser);
        });
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

Result<void> GtkDialogs::message(std::string const& text, std::string const& title, DialogKind kind)
{
    // The value from ask is dropped: message waits until the dialog is closed or cancel_all runs,
    // then returns success either way.
    m_answers.ask<bool>(false, [this, text, title, kind](std::function<void(bool)> answer) {
        GtkWidget* dialog = message_dialog(m_parent(), text, title, kind, GTK_BUTTONS_OK);
        // Every response, closing the window included, counts as acknowledged.
        on_response(GTK_DIALOG(dialog), [dialog, answer](gint) {
            answer(true);
            gtk_widget_destroy(dialog);
        });
        gtk_widget_show(dialog);
    });
    return {};
}

Result<bool> GtkDialogs::confirm(std::string const& text, std::string const& title, DialogKind kind)
{
    return m_answers.ask<bool>(false, [this, text, title, kind](std::function<void(bool)> answer) {
        GtkWidget* dialog = message_dialog(m_parent(), text, title, kind, GTK_BUTTONS_YES_NO);
        // A stray Enter must not discard work: the safe answer is the default.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
        on_response(GTK_DIALOG(dialog), [dialog, answer](gint response) {
            // Only an explicit Yes gives true; No, Escape, closing the window and cancel_all all
            // give false.
            answer(response == GTK_RESPONSE_YES);
            gtk_widget_destroy(dialog);
        });
        gtk_widget_show(dialog);
    });
}

Result<std::optional<std::size_t>> GtkDialogs::choose(std::string const& text, std::string const& title, DialogKind kind,
                                                      std::vector<std::string> const& buttons)
{
    using Choice = std::optional<std::size_t>;
    return m_answers.ask<Choice>(std::nullopt, [this, text, title, kind, buttons](std::function<void(Choice)> answer) {
        GtkWidget* dialog = message_dialog(m_parent(), text, title, kind, GTK_BUTTONS_NONE);
        // Response ids are the button indexes; closing the dialog any other way is no choice.
        // Each button answers to Alt and its first letter unless its label names another.
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Example: "Save" becomes "_Save" with Alt+S as its mnemonic, while a label that
            // already holds an underscore is kept as written.
            auto label = buttons[i].find('_') == std::string::npos ? "_" + buttons[i] : buttons[i];
            gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), static_cast<gint>(i));
        }
        // The first button is the default, so Enter picks index 0.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
        on_response(GTK_DIALOG(dialog), [dialog, answer, count = buttons.size()](gint response) {
            // Closing the window gives a negative GTK response, which falls outside 0..count-1 and
            // becomes nullopt. Example: with three buttons, response 2 gives 2 and -4 gives
            // nullopt.
            answer(response >= 0 && static_cast<std::size_t>(response) < count ? Choice(static_cast<std::size_t>(response)) : std::nullopt);
            gtk_widget_destroy(dialog);
        });
        gtk_widget_show(dialog);
    });
}

} // namespace vz::gtk
