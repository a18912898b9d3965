#include "desktop.h"

#include <cups/cups.h>
#include <gio/gio.h>

namespace vz::gtk {

Result<std::string> CupsPrinters::list_json()
{
    cups_dest_t* destinations = nullptr;
    int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinations);
    Json printers = Json::array();
    for (int i = 0; i < count; ++i) {
        if (destinations[i].instance)
            continue;
        printers.push_back({ { "Name", destinations[i].name }, { "IsDefault", destinations[i].is_default != 0 } });
    }
    cupsFreeDests(count, destinations);
    return printers.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<void> GioShell::open_file(std::filesystem::path const& file)
{
    GFile* target = g_file_new_for_path(file.c_str());
    char* uri = g_file_get_uri(target);
    g_object_unref(target);
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!opened) {
        std::string text = error ? error->message : "no application opens this file";
        g_clear_error(&error);
        return fail(text);
    }
    return {};
}

} // namespace vz::gtk
