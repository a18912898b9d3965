#include "dialogs.h"

#include "main_thread.h"

namespace vz::gtk {

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent)
    : m_parent(std::move(parent))
{
}

void GtkDialogs::answer(std::shared_ptr<Pending> const& pending, Answer value)
{
    std::lock_guard lock(m_mutex);
    if (pending->answered)
        return;
    pending->answered = true;
    pending->promise.set_value(std::move(value));
    m_pending.remove(pending);
}

void GtkDialogs::cancel_all()
{
    std::list<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = m_pending;
    }
    for (auto const& entry : pending)
        answer(entry, std::nullopt);
}

Result<std::optional<std::vector<std::filesystem::path>>> GtkDialogs::open_files(std::vector<FileFilter> const& filters, bool multiple)
{
    auto pending = std::make_shared<Pending>();
    auto future = pending->promise.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(pending);
    }
    post_to_main([this, pending, filters, multiple] {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new("Open", m_parent(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
        for (auto const& filter : filters) {
            GtkFileFilter* native = gtk_file_filter_new();
            gtk_file_filter_set_name(native, filter.name.c_str());
            for (auto const& extension : filter.extensions) {
                // The pattern matches the extension in either case, as users name files both ways.
                std::string pattern = "*.";
                for (char c : extension)
                    pattern += extension == "*" ? std::string(1, c) : std::string("[") + static_cast<char>(std::tolower(c)) + static_cast<char>(std::toupper(c)) + "]";
                gtk_file_filter_add_pattern(native, extension == "*" ? "*" : pattern.c_str());
            }
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), native);
        }
        struct Response {
            GtkDialogs* self;
            std::shared_ptr<Pending> pending;
        };
        g_signal_connect_data(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                auto* context = static_cast<Response*>(data);
                Answer chosen;
                if (response == GTK_RESPONSE_ACCEPT) {
                    chosen.emplace();
                    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
                    for (GSList* item = files; item; item = item->next) {
                        if (char* local = g_file_get_path(G_FILE(item->data))) {
                            chosen->emplace_back(local);
                            g_free(local);
                        }
                    }
                    g_slist_free_full(files, g_object_unref);
                }
                context->self->answer(context->pending, std::move(chosen));
                g_object_unref(dialog);
            }),
            new Response { this, pending }, +[](gpointer data, GClosure*) { delete static_cast<Response*>(data); }, GConnectFlags {});
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
    return future.get();
}

} // namespace vz::gtk
