/* Reference program for the start-up and memory benchmarks: a GTK window with a web view that
 * loads one inline page and prints a line when the page's first script runs. */
#include <stdio.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void)manager, (void)result, (void)data;
    printf("first script\n");
    fflush(stdout);
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(manager, "ipc");
    g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!DOCTYPE html><html><body><h1>bare</h1>"
                              "<script>window.webkit.messageHandlers.ipc.postMessage('started');</script></body></html>",
                              "about:blank");
    gtk_main();
    return 0;
}
