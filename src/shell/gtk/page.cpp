// Pictures of web pages (mac/linux/gtk.hpp's `DrawPage`): a web view of its own, in a window drawn off the
// screen, loads the page's bytes and, once they are in, its top is taken as a picture. The page is loaded as
// from a place of its own (`kPageScheme`), so what it names beside itself is asked of that scheme, whose
// every answer is what the program hands over from the page's folder (`PageFiles`); no other file of the
// computer may be shown by it (file: addresses are not the page's to load). Its scripts do not run, media and
// WebGL are off, and what it names on the network goes to a proxy that is nowhere, in a context of its own
// that keeps nothing and shares nothing with the program's pages. What it named and could not load is noted,
// to be told. A drawing past its limit is stopped with its web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "mac/linux/gtk.hpp"

namespace shell::gtk {
namespace {

using mac::gtk::Drawn;

// Every request the page names goes here, to a host no resolver knows.
constexpr const char* kNowhere = "http://proxy.invalid:9";
// The page's own place: it is loaded as `kPageBase` followed by its name, and what it names beside itself
// comes through the scheme's handler.
constexpr const char* kPageScheme = "wenlox-page";
constexpr std::string_view kPageBase = "wenlox-page://page/";
// What is noted of what was left out: this many things, each address cut to this many bytes.
constexpr std::size_t kMostNoted = 64;
constexpr std::size_t kLongestNoted = 200;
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
    bool ended = false;  // under mutex, and the four below with it
    Drawn drawn = Drawn::not_drawn;
    std::string why;
    // The program's files of the page's folder, until the caller stops waiting (then none: it is gone).
    const mac::gtk::PageFiles* files = nullptr;
    std::vector<std::string> left_out;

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

// On the main thread: notes what the page named and could not load, by its name in the page's folder or by
// its address, once each.
void noted(Drawing& drawing, std::string_view uri) {
    std::string what{uri.substr(0, std::min(uri.size(), kLongestNoted))};
    if (uri.starts_with(kPageBase)) {
        char* name = g_uri_unescape_string(std::string{uri.substr(kPageBase.size())}.c_str(), nullptr);
        if (name) what = std::string{name}.substr(0, kLongestNoted);
        g_free(name);
    }
    std::lock_guard hold{drawing.mutex};
    if (drawing.left_out.size() < kMostNoted && std::ranges::find(drawing.left_out, what) == drawing.left_out.end())
        drawing.left_out.push_back(std::move(what));
}

void resource_failed(WebKitWebResource* resource, GError*, gpointer data) {
    auto& drawing = **static_cast<Held*>(data);
    if (drawing.over) return;
    if (const char* uri = webkit_web_resource_get_uri(resource)) noted(drawing, uri);
}

void resource_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
    auto& drawing = *static_cast<Drawing*>(data);
    if (drawing.over) return;
    g_signal_connect_data(resource, "failed", G_CALLBACK(&resource_failed), new Held(drawing.keep),
                          [](gpointer held, GClosure*) { delete static_cast<Held*>(held); }, GConnectFlags{});
}

// A file the page names beside itself: asked of the program, and answered with its bytes, else as not
// there. The path as the page's address has it, decoded.
void page_file(WebKitURISchemeRequest* request, gpointer data) {
    auto& drawing = **static_cast<Held*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Nothing where it does not decode, or decodes to a NUL byte.
    char* decoded = path ? g_uri_unescape_string(path, nullptr) : nullptr;
    const bool read = decoded != nullptr;
    std::string relative = read ? decoded : "";
    g_free(decoded);
    while (relative.starts_with('/'))
        relative.erase(0, 1);
    std::string bytes;
    bool given = false;
    if (!drawing.over && read) {
        // Under the lock: the caller, giving up, takes the program's side away only between two asks.
        std::lock_guard hold{drawing.mutex};
        given = drawing.files && drawing.files->fetch(drawing.files->context, &relative, &bytes);
    }
    if (!given) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not among the page's files");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    gboolean uncertain = FALSE;
    char* type = g_content_type_guess(relative.c_str(), reinterpret_cast<const guchar*>(bytes.data()),
                                      bytes.size(), &uncertain);
    char* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    const gsize size = bytes.size();
    GBytes* held = g_bytes_new_take(g_memdup2(bytes.data(), size), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(held);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime);
    g_object_unref(stream);
    g_bytes_unref(held);
    g_free(mime);
    g_free(type);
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
    webkit_web_context_register_uri_scheme(drawing.context, kPageScheme, &page_file, new Held(drawing.keep),
                                           [](gpointer held) { delete static_cast<Held*>(held); });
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
    g_signal_connect(drawing.view, "resource-load-started", G_CALLBACK(&resource_started), &drawing);
    drawing.timer = g_timeout_add(drawing.limit_ms, &too_long, &drawing);

    GBytes* bytes = g_bytes_new(drawing.bytes.data(), drawing.bytes.size());
    const std::string base = std::string{kPageBase} + "page";
    webkit_web_view_load_bytes(drawing.view, bytes, drawing.mime.c_str(), nullptr, base.c_str());
    g_bytes_unref(bytes);
    return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) mac::gtk::Drawn wenlox_draw_page(
    const std::string* bytes, const char* mime, const char* png, int width, int height, long long limit_ms,
    const mac::gtk::PageFiles* files, std::vector<std::string>* left_out, std::string* why) {
    using namespace shell::gtk;
    // Only a program that opened its display with this module draws on it.
    if (!gdk_display_get_default()) return Drawn::no_display;
    auto drawing = std::make_shared<Drawing>();
    drawing->bytes = *bytes;
    drawing->mime = mime;
    drawing->png = png;
    drawing->files = files;
    drawing->width = width;
    drawing->height = height;
    drawing->limit_ms = static_cast<guint>(limit_ms > 0 ? limit_ms : 1);
    g_idle_add_full(G_PRIORITY_DEFAULT, &begin, new Held(drawing),
                    [](gpointer held) { delete static_cast<Held*>(held); });

    std::unique_lock lock{drawing->mutex};
    const bool ended = drawing->ended_cv.wait_for(lock, std::chrono::milliseconds(limit_ms) + kStopGrace,
                                                  [&] { return drawing->ended; });
    // Whatever the main thread does later, the program's side is no longer there to ask.
    drawing->files = nullptr;
    if (left_out) *left_out = drawing->left_out;
    // The main thread did not come to it: the drawing, were it ever begun, is stopped by its own time.
    if (!ended) {
        if (why) *why = "the display did not draw it in time";
        return Drawn::too_long;
    }
    if (why) *why = drawing->why;
    return drawing->drawn;
}
static_assert(std::is_same_v<decltype(&wenlox_draw_page), mac::gtk::DrawPage>);
