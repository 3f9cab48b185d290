// Pictures of web pages (mac/linux/gtk.hpp's `DrawPage`): a web view of its own, in a window drawn off the
// screen, loads the page's bytes and, once they are in, its top is taken as a picture. The page is the bytes
// alone, loaded as from nowhere (about:blank), so nothing beside it is named relative to it and no file of
// the computer may be shown by it; its scripts do not run, media and WebGL are off, and what it names on the
// network goes to a proxy that is nowhere, in a context of its own that keeps nothing and shares nothing with
// the program's pages. A drawing past its limit is stopped with its web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "mac/linux/gtk.hpp"

namespace shell::gtk {
namespace {

using mac::gtk::Drawn;

// Every request the page names goes here, to a host no resolver knows.
constexpr const char* kNowhere = "http://proxy.invalid:9";
// How long past its limit the caller waits for the main thread to say the drawing stopped.
constexpr auto kStopGrace = std::chrono::seconds(5);
// The variable the display sets where the program's web pages run without WebKit's sandbox.
constexpr const char* kNoSandbox = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

// One drawing, shared by the caller that waits for it and the main thread that draws it.
struct Drawing {
    std::string bytes;
    std::string mime;
    std::string png;
    int width = 0;
    int height = 0;
    guint limit_ms = 0;

    std::mutex mutex;
    std::condition_variable ended_cv;
    bool ended = false;  // under mutex, and the two below with it
    Drawn drawn = Drawn::not_drawn;
    std::string why;

    // The main thread's own: what it made, and its hold on the drawing until it ends.
    std::shared_ptr<Drawing> keep;
    bool over = false;
    bool loaded = false;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancel = nullptr;
    guint timer = 0;
};

using Held = std::shared_ptr<Drawing>;

// On the main thread: takes the drawing down and tells the caller how it ended; only the first end counts.
void finish(Drawing& drawing, Drawn drawn, std::string why) {
    if (drawing.over) return;
    drawing.over = true;
    if (drawing.timer) g_source_remove(drawing.timer);
    drawing.timer = 0;
    if (drawing.cancel) g_cancellable_cancel(drawing.cancel);
    if (drawing.view) g_signal_handlers_disconnect_by_data(drawing.view, &drawing);
    if (drawing.window) gtk_widget_destroy(drawing.window);
    drawing.window = nullptr;
    drawing.view = nullptr;
    if (drawing.context) g_object_unref(drawing.context);
    drawing.context = nullptr;
    if (drawing.cancel) g_object_unref(drawing.cancel);
    drawing.cancel = nullptr;
    {
        std::lock_guard hold{drawing.mutex};
        drawing.ended = true;
        drawing.drawn = drawn;
        drawing.why = std::move(why);
        drawing.ended_cv.notify_all();
    }
    // The last thing it does: this may let the drawing go.
    const Held last = std::move(drawing.keep);
}

void snapped(GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Held> held{static_cast<Held*>(data)};
    Drawing& drawing = **held;
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!surface) {
        std::string why = error ? error->message : "the page gave no picture";
        if (error) g_error_free(error);
        finish(drawing, Drawn::not_drawn, std::move(why));
        return;
    }
    const cairo_status_t written = cairo_surface_write_to_png(surface, drawing.png.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS)
        finish(drawing, Drawn::not_drawn, cairo_status_to_string(written));
    else
        finish(drawing, Drawn::drawn, {});
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& drawing = *static_cast<Drawing*>(data);
    if (event != WEBKIT_LOAD_FINISHED || drawing.loaded || drawing.over) return;
    drawing.loaded = true;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 drawing.cancel, &snapped, new Held(drawing.keep));
}

gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto& drawing = *static_cast<Drawing*>(data);
    finish(drawing, Drawn::not_drawn, error ? error->message : "the page did not load");
    return TRUE;
}

void process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    finish(*static_cast<Drawing*>(data), Drawn::not_drawn, "the page's process ended");
}

gboolean too_long(gpointer data) {
    auto& drawing = *static_cast<Drawing*>(data);
    drawing.timer = 0;
    if (drawing.view) {
        g_signal_handlers_disconnect_by_data(drawing.view, &drawing);
        webkit_web_view_terminate_web_process(drawing.view);
    }
    finish(drawing, Drawn::too_long, "the page took too long to draw");
    return G_SOURCE_REMOVE;
}

WebKitSettings* quiet_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_html5_local_storage(settings, FALSE);
    webkit_settings_set_enable_html5_database(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    webkit_settings_set_enable_dns_prefetching(settings, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return settings;
}

// On the main thread: the drawing begins.
gboolean begin(gpointer data) {
    const Held& held = *static_cast<Held*>(data);
    Drawing& drawing = *held;
    drawing.keep = held;

    drawing.context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(drawing.context, g_getenv(kNoSandbox) == nullptr);
    webkit_web_context_set_cache_model(drawing.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(kNowhere, nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(drawing.context), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        proxy);
    webkit_network_proxy_settings_free(proxy);

    WebKitSettings* settings = quiet_settings();
    drawing.view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", drawing.context, "settings", settings, nullptr));
    g_object_unref(settings);
    drawing.window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(drawing.window), drawing.width, drawing.height);
    gtk_widget_set_size_request(GTK_WIDGET(drawing.view), drawing.width, drawing.height);
    gtk_container_add(GTK_CONTAINER(drawing.window), GTK_WIDGET(drawing.view));
    gtk_widget_show_all(drawing.window);

    drawing.cancel = g_cancellable_new();
    g_signal_connect(drawing.view, "load-changed", G_CALLBACK(&load_changed), &drawing);
    g_signal_connect(drawing.view, "load-failed", G_CALLBACK(&load_failed), &drawing);
    g_signal_connect(drawing.view, "web-process-terminated", G_CALLBACK(&process_ended), &drawing);
    drawing.timer = g_timeout_add(drawing.limit_ms, &too_long, &drawing);

    GBytes* bytes = g_bytes_new(drawing.bytes.data(), drawing.bytes.size());
    webkit_web_view_load_bytes(drawing.view, bytes, drawing.mime.c_str(), nullptr, nullptr);
    g_bytes_unref(bytes);
    return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) mac::gtk::Drawn wenlox_draw_page(
    const std::string* bytes, const char* mime, const char* png, int width, int height, long long limit_ms,
    std::string* why) {
    using namespace shell::gtk;
    // Only a program that opened its display with this module draws on it.
    if (!gdk_display_get_default()) return Drawn::no_display;
    auto drawing = std::make_shared<Drawing>();
    drawing->bytes = *bytes;
    drawing->mime = mime;
    drawing->png = png;
    drawing->width = width;
    drawing->height = height;
    drawing->limit_ms = static_cast<guint>(limit_ms > 0 ? limit_ms : 1);
    g_idle_add_full(G_PRIORITY_DEFAULT, &begin, new Held(drawing),
                    [](gpointer held) { delete static_cast<Held*>(held); });

    std::unique_lock lock{drawing->mutex};
    const bool ended = drawing->ended_cv.wait_for(lock, std::chrono::milliseconds(limit_ms) + kStopGrace,
                                                  [&] { return drawing->ended; });
    // The main thread did not come to it: the drawing, were it ever begun, is stopped by its own time.
    if (!ended) {
        if (why) *why = "the display did not draw it in time";
        return Drawn::too_long;
    }
    if (why) *why = drawing->why;
    return drawing->drawn;
}
static_assert(std::is_same_v<decltype(&wenlox_draw_page), mac::gtk::DrawPage>);
