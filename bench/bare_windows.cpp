// The anchor of the window-memory benchmark: bare GTK windows, each holding a WebKitGTK web view that shows
// the page given (its HTML the first argument), made and ended one after another as many times as the second
// argument says. Each is ended once its page has loaded, and the process's resident size is printed after
// each, in KiB, one line each: what GTK and WebKit themselves keep of a window once it is gone.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "peak_memory.hpp"

namespace {

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer done) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: bare_windows HTML COUNT\n", stderr);
        return 2;
    }
    gtk_init(nullptr, nullptr);
    const int count = std::atoi(argv[2]);
    for (int made = 0; made < count; ++made) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "window");
        gtk_window_set_default_size(GTK_WINDOW(window), 380, 540);
        GtkWidget* view = webkit_web_view_new();
        bool done = false;
        g_signal_connect(view, "load-changed", G_CALLBACK(&loaded), &done);
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), argv[1], nullptr);
        gtk_widget_show_all(window);
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        gtk_widget_destroy(window);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::printf("%ld\n", bench::resident_kib());
        std::fflush(stdout);
    }
    return 0;
}
