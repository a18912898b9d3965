/*
 * Posts closures from any thread to the default GLib main context.
 */
#include "main_thread.h"

#include <glib.h>

namespace vz::gtk {

void post_to_main(std::function<void()> work)
{
    auto* closure = new std::function<void()>(std::move(work));
    // The closure runs once and its source is removed; the destroy notifier deletes it whether or
    // not it ran.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        closure, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

} // namespace vz::gtk
