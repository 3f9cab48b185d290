// The anchor of the first-paint benchmark: a bare WebKitGTK window, as small as one can be, showing a page
// (its address the first argument) at 1280 × 860. It says "first frame" on standard error at the first frame
// painted after the page's load committed, as the program says its own line, and runs until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void painted(GdkFrameClock* clock, gpointer) {
    std::fputs("first frame\n", stderr);
    std::fflush(stderr);
    g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&painted), nullptr);
}

gboolean tick(GtkWidget*, GdkFrameClock* clock, gpointer) {
    g_signal_connect(clock, "after-paint", G_CALLBACK(&painted), nullptr);
    return G_SOURCE_REMOVE;
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    static bool committed = false;
    if (event != WEBKIT_LOAD_COMMITTED || committed) return;
    committed = true;
    gtk_widget_add_tick_callback(GTK_WIDGET(view), &tick, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bare_webview ADDRESS\n", stderr);
        return 2;
    }
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(&load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
