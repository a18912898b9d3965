/*
 * Reads the system CLIPBOARD selection for callers on worker threads. Each read becomes a
 * PendingAnswers question whose start function runs on the main thread and fires one asynchronous
 * GtkClipboard request. The request's C callback takes back the heap-held answer function, turns
 * what the owner sent (text, raw target bytes or a pixbuf) into a Result and answers, which wakes
 * the waiting worker. HTML and file lists go through request_target and are then decoded here.
 * cancel_all closes the shared PendingAnswers, so waiting reads and later ones get the closing
 * failure.
 */
#include "clipboard_reader.h"

#include <cstring>

#include <gtk/gtk.h>

namespace vz::gtk {

namespace {

// The cancelled value handed to PendingAnswers: every read still waiting, or started after
// cancel_all, fails with this text.
constexpr char const* kClosed = "the program is ending";

GtkClipboard* system_clipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The bytes of one target, or an error naming it.
Result<std::string> request_target(PendingAnswers& answers, char const* target)
{
    using Answer = Result<std::string>;
    return answers.ask<Answer>(fail(kClosed), [target](std::function<void(Answer)> answer) {
        // GTK calls back after this lambda has returned, so the answer goes to the heap as raw
        // user data; the callback's unique_ptr deletes it after answering once.
        auto* callback = new std::function<void(Answer)>(std::move(answer));
        gtk_clipboard_request_contents(
            system_clipboard(), gdk_atom_intern(target, FALSE),
            [](GtkClipboard*, GtkSelectionData* data, gpointer user) {
                std::unique_ptr<std::function<void(Answer)>> done(static_cast<std::function<void(Answer)>*>(user));
                // A null data or a negative length means the owner could not supply this target; a
                // zero length is still answered as an empty string.
                int length = data ? gtk_selection_data_get_length(data) : -1;
                if (length < 0) {
                    (*done)(fail("the clipboard holds no such data"));
                    return;
                }
                // The length is passed explicitly, so embedded zero bytes are kept.
                auto const* bytes = reinterpret_cast<char const*>(gtk_selection_data_get_data(data));
                (*done)(std::string(bytes, static_cast<std::size_t>(length)));
            },
            callback);
    });
}

// HTML from some programs comes as UTF-16 with a byte order mark.
std::string html_as_utf8(std::string bytes)
{
    // The first two bytes pick the byte order: FF FE means little-endian and FE FF means
    // big-endian.
    bool little = bytes.starts_with("\xff\xfe");
    bool big = bytes.starts_with("\xfe\xff");
    if (!little && !big)
        return bytes.starts_with("\xef\xbb\xbf") ? bytes.substr(3) : bytes;
    gsize written = 0;
    // The two mark bytes are skipped, so both the start pointer and the size move by two.
    char* converted = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", little ? "UTF-16LE" : "UTF-16BE", nullptr,
                                &written, nullptr);
    // A failed conversion yields an empty string, which html() still returns as success.
    if (!converted)
        return {};
    std::string out(converted, written);
    g_free(converted);
    return out;
}

// "copy\nfile:///a\nfile:///b" or a text/uri-list: the local paths of its file addresses.
std::vector<std::string> local_paths(std::string_view listing)
{
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = std::min(listing.find('\n', start), listing.size());
        std::string line(listing.substr(start, end - start));
        start = end + 1;
        // Strips the CR of CRLF line ends and any trailing NUL bytes before the line is parsed.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.pop_back();
        // Blank lines and '#' comment lines of a text/uri-list are skipped.
        if (line.empty() || line.front() == '#')
            continue;
        // Only local file URIs convert; the "copy" verb line and non-file URIs give null and are
        // dropped.
        if (char* file = g_filename_from_uri(line.c_str(), nullptr, nullptr)) {
            paths.emplace_back(file);
            g_free(file);
        }
    }
    return paths;
}

} // namespace

Result<std::string> GtkClipboardReader::text()
{
    using Answer = Result<std::string>;
    return m_answers.ask<Answer>(fail(kClosed), [](std::function<void(Answer)> answer) {
        auto* callback = new std::function<void(Answer)>(std::move(answer));
        gtk_clipboard_request_text(
            system_clipboard(),
            [](GtkClipboard*, gchar const* text, gpointer user) {
                // gtk_clipboard_request_text hands back UTF-8 text or null when no text target
                // could be read.
                std::unique_ptr<std::function<void(Answer)>> done(static_cast<std::function<void(Answer)>*>(user));
                (*done)(text ? Answer(text) : Answer(fail("the clipboard holds no text")));
            },
            callback);
    });
}

Result<std::string> GtkClipboardReader::html()
{
    // Any failure of the raw request, the closing failure included, is reported as no HTML.
    auto bytes = request_target(m_answers, "text/html");
    if (!bytes)
        return fail("the clipboard holds no HTML");
    return html_as_utf8(std::move(*bytes));
}

Result<std::vector<std::string>> GtkClipboardReader::file_list()
{
    // The uri-list target is tried first; a target that answers but yields no local paths falls
    // through to the next one.
    for (auto const* target : { "text/uri-list", "x-special/gnome-copied-files" }) {
        if (auto listing = request_target(m_answers, target)) {
            auto paths = local_paths(*listing);
            if (!paths.empty())
                return paths;
        }
    }
    return fail("the clipboard holds no file list");
}

Result<ClipboardImage> GtkClipboardReader::image()
{
    using Answer = Result<ClipboardImage>;
    return m_answers.ask<Answer>(fail(kClosed), [](std::function<void(Answer)> answer) {
        auto* callback = new std::function<void(Answer)>(std::move(answer));
        gtk_clipboard_request_image(
            system_clipboard(),
            [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
                std::unique_ptr<std::function<void(Answer)>> done(static_cast<std::function<void(Answer)>*>(user));
                if (!pixbuf) {
                    (*done)(fail("the clipboard holds no image"));
                    return;
                }
                // Pixel data as four bytes per pixel, whatever the picture's own layout.
                GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
                // The row copy below assumes exactly four 8-bit samples per pixel, so any other
                // layout is refused.
                if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
                    if (rgba)
                        g_object_unref(rgba);
                    (*done)(fail("the clipboard image has an unknown pixel layout"));
                    return;
                }
                ClipboardImage image;
                image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
                image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
                // The rowstride may pad each row past width * 4, so rows are copied one by one
                // into a tightly packed buffer. Example: width 3 gives a 12-byte row; with a
                // stride of 16, four padding bytes per row are skipped.
                auto row = std::size_t(image.width) * 4;
                auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
                guint8 const* pixels = gdk_pixbuf_read_pixels(rgba);
                image.rgba.resize(row * image.height);
                for (std::uint32_t y = 0; y < image.height; ++y)
                    std::memcpy(image.rgba.data() + y * row, pixels + y * stride, row);
                // Releases the four-channel copy made by gdk_pixbuf_add_alpha.
                g_object_unref(rgba);
                (*done)(std::move(image));
            },
            callback);
    });
}

void GtkClipboardReader::cancel_all()
{
    // Answers every waiting read with kClosed and makes later reads fail at once, without touching
    // the clipboard.
    m_answers.close();
}

} // namespace vz::gtk
