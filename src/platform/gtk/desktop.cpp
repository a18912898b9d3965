/*
 * Connects the print and shell services to GTK, GIO and CUPS. choose_print shows the desktop's
 * print dialog on the main thread through a PendingAnswers question. on_print_response turns the
 * user's choice into a PrintChoice, with page ranges and paper name converted by the helpers, and
 * then answers the waiting worker. list_json reads CUPS destinations directly, open_file hands a
 * file to its default application, and add_to_desktop_recent_files records a file in GTK's
 * recent-files list.
 */
#include "desktop.h"

#include <algorithm>

#include <cups/cups.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtkunixprint.h>

namespace vz::gtk {

namespace {

// GTK counts pages from 0 and the print program from 1.
std::string page_ranges_text(GtkPrintSettings* settings)
{
    // Any mode other than explicit ranges, such as all pages, gives an empty string.
    if (gtk_print_settings_get_print_pages(settings) != GTK_PRINT_PAGES_RANGES)
        return {};
    gint count = 0;
    GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
    std::string text;
    for (gint i = 0; i < count; ++i) {
        if (!text.empty())
            text += ',';
        // Example: GTK ranges {0,0} and {2,4} become "1,3-5"; a one-page range is written as a
        // single number.
        text += ranges[i].start == ranges[i].end ? std::to_string(ranges[i].start + 1) : fmt::format("{}-{}", ranges[i].start + 1, ranges[i].end + 1);
    }
    // GTK returns a newly allocated array, freed here after reading.
    g_free(ranges);
    return text;
}

std::string paper_name(GtkPageSetup* setup)
{
    GtkPaperSize* paper = setup ? gtk_page_setup_get_paper_size(setup) : nullptr;
    // A missing setup, a missing paper size or a custom size gives an empty name.
    if (!paper || gtk_paper_size_is_custom(paper))
        return {};
    char const* ppd = gtk_paper_size_get_ppd_name(paper);
    // The PPD name is used when present and non-empty, else GTK's own paper name.
    char const* name = ppd && *ppd ? ppd : gtk_paper_size_get_name(paper);
    return name ? name : "";
}

using PrintReply = std::function<void(std::optional<PrintChoice>)>;

void on_print_response(GtkDialog* shown, gint response, gpointer data)
{
    std::optional<PrintChoice> choice;
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(shown);
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog);
    // Any other response, or no selected printer, answers with an empty optional, which callers
    // read as cancelled.
    if (response == GTK_RESPONSE_OK && printer) {
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(unix_dialog);
        choice = PrintChoice {
            .printer = gtk_printer_get_name(printer),
            .copies = std::max(1, gtk_print_settings_get_n_copies(settings)),
            .collate = gtk_print_settings_get_collate(settings) != FALSE,
            .page_ranges = page_ranges_text(settings),
            .paper = paper_name(gtk_print_unix_dialog_get_page_setup(unix_dialog)),
        };
        // gtk_print_unix_dialog_get_settings returns a new reference, released once its values are
        // copied.
        g_object_unref(settings);
    }
    (*static_cast<PrintReply*>(data))(std::move(choice));
    // The dialog is destroyed only after answering; destroying it disconnects the handler, and
    // that frees the PrintReply.
    gtk_widget_destroy(GTK_WIDGET(shown));
}

} // namespace

CupsPrinters::CupsPrinters(std::function<GtkWindow*()> parent)
    : m_parent(std::move(parent))
{
}

void CupsPrinters::cancel_all()
{
    m_answers.close();
}

Result<std::optional<PrintChoice>> CupsPrinters::choose_print(std::string const& document_name)
{
    using Choice = std::optional<PrintChoice>;
    // Example: "report.pdf" gives the title "Print report.pdf", and an empty name gives "Print".
    auto title = document_name.empty() ? std::string("Print") : fmt::format("Print {}", document_name);
    // The cancelled value is nullopt, so after cancel_all a waiting or new call reads as no choice
    // rather than an error.
    return m_answers.ask<Choice>(std::nullopt, [this, title](std::function<void(Choice)> answer) {
        GtkWidget* dialog = gtk_print_unix_dialog_new(title.c_str(), m_parent());
        auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
        // Copies and collation go to the print program; there is no preview here (the editor's
        // own print preview shows the PDF) and no "current page" the program could know.
        gtk_print_unix_dialog_set_manual_capabilities(print_dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE));
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        // The heap PrintReply belongs to the signal connection; its destroy notifier deletes it
        // when the handler is disconnected.
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_print_response), new PrintReply(std::move(answer)),
                              +[](gpointer data, GClosure*) { delete static_cast<PrintReply*>(data); }, GConnectFlags {});
        gtk_widget_show(dialog);
    });
}

Result<std::string> CupsPrinters::list_json()
{
    cups_dest_t* destinations = nullptr;
    // When no destinations come back, count is 0 and the result is an empty JSON array.
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinations);
    Json printers = Json::array();
    for (int i = 0; i < count; ++i) {
        // Entries with an instance name are skipped, so each queue appears once.
        if (destinations[i].instance)
            continue;
        printers.push_back({ { "Name", destinations[i].name }, { "IsDefault", destinations[i].is_default != 0 } });
    }
    cupsFreeDests(count, destinations);
    // The compact dump replaces invalid UTF-8 in printer names instead of throwing.
    return printers.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<void> GioShell::open_file(std::filesystem::path const& file)
{
    // The path becomes a URI through GFile because the launcher takes URIs.
    GFile* target = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(target);
    g_object_unref(target);
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!opened) {
        // Gives a fallback text when GIO reports failure without an error.
        std::string text = error ? error->message : "no application opens this file";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

void add_to_desktop_recent_files(std::filesystem::path const& file)
{
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // A path that cannot become a file URI, such as a relative one, is not recorded.
    if (!uri)
        return;
    // The type from the name alone: the file may be on a slow disk, and the main thread must not wait.
    char* content_type = g_content_type_guess(file.c_str(), nullptr, 0, nullptr);
    char* mime_type = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
    GtkRecentData data {};
    // Falls back to a generic binary type when the name maps to no MIME type.
    data.mime_type = mime_type ? mime_type : const_cast<char*>("application/octet-stream");
    data.app_name = const_cast<char*>("Velora Zedi");
    data.app_exec = const_cast<char*>("velora-lite %f");
    // The manager is given the data at the call, and the strings are freed right after.
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
    g_free(mime_type);
    g_free(content_type);
    g_free(uri);
}

} // namespace vz::gtk
