// The display over GTK 3 and WebKitGTK 4.1: the desktop module (wenlox-gtk.so) that the program loads only
// when a display is named. Each window is a GtkWindow holding one WebKitWebView; the bridge's handler lives
// in a script world of the module's own, in the top frame alone, so no frame of another origin can reach it;
// the built-in pages come from a URI scheme of the module's, registered as secure.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <gio/gdesktopappinfo.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/say.hpp"
#include "mac/linux/gtk.hpp"
#include "shell/acl.hpp"
#include "shell/display.hpp"
#include "shell/download_names.hpp"
#include "shell/gtk/icon.hpp"

namespace shell::gtk {
namespace {

// Whether pages are drawn in their dark appearance: as WebKit tells them, from the toolkit's settings (a dark
// theme preferred, or a theme named as a dark one) and the theme the environment names.
bool dark_appearance() {
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &theme, nullptr);
    const bool dark_theme = theme != nullptr && g_str_has_suffix(theme, "-dark");
    g_free(theme);
    if (prefer_dark || dark_theme) return true;
    const char* named = g_getenv("GTK_THEME");
    return named != nullptr && g_str_has_suffix(named, ":dark");
}

// What a download's hidden file ends with while it comes.
constexpr std::string_view kPartSuffix = ".part";
// The most numbers tried for a download's name before it fails.
constexpr unsigned kMostNumbered = 9999;

// Another hold on a GObject, as its own type.
template <class T>
T* held(T* object) {
    return static_cast<T*>(g_object_ref(object));
}

// The scheme of the built-in pages, from their address "<scheme>://localhost/".
std::string built_in_scheme() {
    const std::string_view address = kBuiltInPages;
    return std::string(address.substr(0, address.find(':')));
}

std::string_view type_of(std::string_view path) {
    const auto ends = [&](std::string_view tail) { return path.ends_with(tail); };
    if (ends(".html")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    if (ends(".woff2")) return "font/woff2";
    if (ends(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

// Served with no content security policy of the shell's: the start page's own probe of the web app and its
// move there must work.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& pages = *static_cast<const Pages*>(data);
    const char* asked = webkit_uri_scheme_request_get_path(request);
    std::string path = asked ? asked : "";
    if (path.empty() || path == "/") path = "/index.html";
    const auto page = pages ? pages(path) : std::nullopt;
    if (!page) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(page->data(), page->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page->size()),
                                     std::string(type_of(path)).c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

class GtkSurface final : public Surface {
public:
    GtkSurface(WebKitWebContext* context, const WindowSettings& settings, SurfaceHooks hooks)
        : hooks_(std::move(hooks)),
          context_(context),
          on_new_window_(settings.on_new_window),
          on_navigate_(settings.on_navigate),
          on_download_(settings.on_download),
          most_download_(settings.most_download),
          label_(settings.label) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        const auto add = [&](std::string_view source, const char* world) {
            const std::string text(source);
            WebKitUserScript* script =
                world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                         nullptr, nullptr)
                      : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        };
        add(kBridgeWorldScript, kBridgeWorld);
        add(kBridgePageScript, nullptr);
        for (const auto& script : settings.init_scripts)
            add(script, nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler,
                                                                               kBridgeWorld);
        g_signal_connect(content, "script-message-with-reply-received::wenlox",
                         G_CALLBACK(&GtkSurface::message), this);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", content, nullptr));
        g_object_unref(content);
        content_ = content;
        WebKitSettings* web = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(web, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(web, FALSE);

        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        g_object_ref_sink(window_);
        // Where a drag of files out of the window finds it (drag.cpp).
        g_object_set_data_full(G_OBJECT(window_), mac::gtk::kWindowLabel, g_strdup(settings.label.c_str()),
                               g_free);
        gtk_window_set_title(window_, settings.title.c_str());
        gtk_window_set_default_size(window_, static_cast<int>(settings.width),
                                    static_cast<int>(settings.height));
        gtk_window_set_resizable(window_, settings.resizable);
        gtk_window_set_decorated(window_, settings.decorations);
        gtk_window_set_keep_above(window_, settings.always_on_top);
        // Not focused when it is first mapped, yet it takes the focus when it is given it: a window that took
        // none would never lose it either, and the glance panel hides when it loses the focus.
        gtk_window_set_focus_on_map(window_, settings.focused);
        if (settings.utility) {
            gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_UTILITY);
            gtk_window_set_skip_taskbar_hint(window_, TRUE);
            gtk_window_set_skip_pager_hint(window_, TRUE);
            g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkSurface::key_pressed), this);
        }
        // Until the page's first frame the web view shows its own background: the page's, where it is known.
        const auto& background = dark_appearance() ? settings.background_dark : settings.background_light;
        if (GdkRGBA colour{}; background && gdk_rgba_parse(&colour, background->c_str()))
            webkit_web_view_set_background_color(view_, &colour);
        if (settings.min_width > 0 || settings.min_height > 0) {
            GdkGeometry least{};
            least.min_width = static_cast<int>(settings.min_width);
            least.min_height = static_cast<int>(settings.min_height);
            gtk_window_set_geometry_hints(window_, nullptr, &least, GDK_HINT_MIN_SIZE);
        }
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkSurface::policy), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkSurface::load_changed), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkSurface::load_failed), this);
        g_signal_connect(view_, "create", G_CALLBACK(&GtkSurface::create), this);
        g_signal_connect(context_, "download-started", G_CALLBACK(&GtkSurface::download_started), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkSurface::closing), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkSurface::focus_in), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkSurface::focus_out), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkSurface::state_changed), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&GtkSurface::configured), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(&GtkSurface::mapped), this);
        g_signal_connect(window_, "unmap-event", G_CALLBACK(&GtkSurface::mapped), this);
        // The last press, where a drag the page asks for starts; the web view's own handlers run after.
        gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK);
        g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkSurface::pressed), this);
        keep_above_ = settings.always_on_top;
        gtk_widget_show(GTK_WIDGET(view_));
        address_ = settings.address;
        if (settings.visible || !settings.load_when_shown) load();
        if (settings.visible) show();
    }

    ~GtkSurface() override {
        drop_downloads();
        stop_listening_for_paint();
        g_signal_handlers_disconnect_by_data(context_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }

    void show() override {
        load();
        gtk_widget_show(GTK_WIDGET(window_));
    }
    void hide() override { gtk_widget_hide(GTK_WIDGET(window_)); }
    void unminimise() override { gtk_window_deiconify(window_); }
    void focus() override { gtk_window_present(window_); }
    void set_inner_size(Size size) override {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        gtk_window_resize(window_, static_cast<int>(size.width) / scale,
                          static_cast<int>(size.height) / scale);
    }
    void set_outer_position(Position position) override {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
        gtk_window_move(window_, position.x / scale, position.y / scale);
    }
    void set_always_on_top(bool on) override {
        keep_above_ = on;
        gtk_window_set_keep_above(window_, on);
    }

    void evaluate(std::string script) override {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                            kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
    }

    std::string address() const override {
        const char* uri = webkit_web_view_get_uri(view_);
        return uri ? uri : "";
    }

    std::string query(std::string_view command, std::string_view arguments) override {
        GtkWidget* widget = GTK_WIDGET(window_);
        GdkWindow* drawn = gtk_widget_get_window(widget);
        const GdkWindowState state = drawn ? gdk_window_get_state(drawn) : GdkWindowState{};
        const int scale = gtk_widget_get_scale_factor(widget);
        const auto is = [&](GdkWindowState flag) { return base::Json((state & flag) != 0); };
        const auto size = [&](int width, int height) {
            return base::Json{{"width", width * scale}, {"height", height * scale}};
        };
        const auto place = [&](int x, int y) { return base::Json{{"x", x * scale}, {"y", y * scale}}; };
        GdkDisplay* display = gtk_widget_get_display(widget);
        base::Json answer;
        if (command == "inner_size") {
            answer = size(gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                          gtk_widget_get_allocated_height(GTK_WIDGET(view_)));
        } else if (command == "outer_size") {
            GdkRectangle frame{};
            if (drawn) gdk_window_get_frame_extents(drawn, &frame);
            answer = size(frame.width, frame.height);
        } else if (command == "inner_position") {
            int x = 0;
            int y = 0;
            if (drawn) gdk_window_get_origin(drawn, &x, &y);
            answer = place(x, y);
        } else if (command == "outer_position") {
            GdkRectangle frame{};
            if (drawn) gdk_window_get_frame_extents(drawn, &frame);
            answer = place(frame.x, frame.y);
        } else if (command == "scale_factor") {
            answer = scale;
        } else if (command == "title") {
            const char* title = gtk_window_get_title(window_);
            answer = title ? title : "";
        } else if (command == "is_visible") {
            answer = static_cast<bool>(gtk_widget_get_visible(widget));
        } else if (command == "is_focused") {
            answer = static_cast<bool>(gtk_window_is_active(window_));
        } else if (command == "is_minimized") {
            answer = is(GDK_WINDOW_STATE_ICONIFIED);
        } else if (command == "is_maximized") {
            answer = is(GDK_WINDOW_STATE_MAXIMIZED);
        } else if (command == "is_fullscreen") {
            answer = is(GDK_WINDOW_STATE_FULLSCREEN);
        } else if (command == "is_always_on_top") {
            answer = static_cast<bool>(keep_above_);
        } else if (command == "is_decorated") {
            answer = static_cast<bool>(gtk_window_get_decorated(window_));
        } else if (command == "is_resizable" || command == "is_maximizable") {
            answer = static_cast<bool>(gtk_window_get_resizable(window_));
        } else if (command == "is_minimizable") {
            answer = true;
        } else if (command == "is_closable") {
            answer = static_cast<bool>(gtk_window_get_deletable(window_));
        } else if (command == "is_enabled") {
            answer = static_cast<bool>(gtk_widget_is_sensitive(widget));
        } else if (command == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            answer = dark ? "dark" : "light";
        } else if (command == "current_monitor") {
            answer = drawn ? monitor(gdk_display_get_monitor_at_window(display, drawn)) : nullptr;
        } else if (command == "primary_monitor") {
            GdkMonitor* primary = gdk_display_get_primary_monitor(display);
            answer = monitor(primary ? primary : gdk_display_get_monitor(display, 0));
        } else if (command == "available_monitors") {
            answer = base::Json::array();
            for (int at = 0; at < gdk_display_get_n_monitors(display); ++at)
                answer.push_back(monitor(gdk_display_get_monitor(display, at)));
        } else if (command == "monitor_from_point") {
            const auto given = base::Json::parse(arguments, nullptr, false);
            const double x = given.is_object() ? given.value("x", 0.0) : 0.0;
            const double y = given.is_object() ? given.value("y", 0.0) : 0.0;
            answer = nullptr;
            for (int at = 0; at < gdk_display_get_n_monitors(display); ++at) {
                GdkMonitor* each = gdk_display_get_monitor(display, at);
                GdkRectangle area{};
                gdk_monitor_get_geometry(each, &area);
                const int factor = gdk_monitor_get_scale_factor(each);
                if (x >= area.x * factor && x < (area.x + area.width) * factor && y >= area.y * factor &&
                    y < (area.y + area.height) * factor) {
                    answer = monitor(each);
                    break;
                }
            }
        } else if (command == "cursor_position") {
            int x = 0;
            int y = 0;
            GdkSeat* seat = gdk_display_get_default_seat(display);
            if (seat) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            answer = place(x, y);
        } else if (command == "activity_name" || command == "scene_identifier") {
            // Android's activity and iOS's scene: nothing on a desktop.
            answer = nullptr;
        } else if (command == "internal_toggle_maximize") {
            if (gtk_window_get_resizable(window_)) {
                if (state & GDK_WINDOW_STATE_MAXIMIZED)
                    gtk_window_unmaximize(window_);
                else
                    gtk_window_maximize(window_);
            }
            answer = nullptr;
        } else if (command == "start_dragging") {
            // A move that starts from the last press in the window, with its button.
            if (pressed_.button != 0)
                gtk_window_begin_move_drag(window_, static_cast<int>(pressed_.button),
                                           static_cast<int>(pressed_.x_root),
                                           static_cast<int>(pressed_.y_root), pressed_.time);
            answer = nullptr;
        } else {
            return "";
        }
        return answer.dump();
    }

private:
    static base::Json monitor(GdkMonitor* monitor) {
        if (!monitor) return nullptr;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const char* model = gdk_monitor_get_model(monitor);
        return {{"name", model ? base::Json(model) : base::Json(nullptr)},
                {"size", {{"width", area.width * scale}, {"height", area.height * scale}}},
                {"position", {{"x", area.x * scale}, {"y", area.y * scale}}},
                {"scaleFactor", scale}};
    }

    void load() {
        if (loaded_) return;
        loaded_ = true;
        webkit_web_view_load_uri(view_, address_.c_str());
    }

    // The first frame after the first page's load committed is told once.
    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (event != WEBKIT_LOAD_COMMITTED || surface.committed_) return;
        surface.committed_ = true;
        // The next frame's tick; the frame is told once it is painted.
        gtk_widget_add_tick_callback(
            GTK_WIDGET(view),
            +[](GtkWidget*, GdkFrameClock* clock, gpointer data) {
                auto& drawn = *static_cast<GtkSurface*>(data);
                drawn.clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
                drawn.painted_ =
                    g_signal_connect(clock, "after-paint", G_CALLBACK(&GtkSurface::painted), data);
                return G_SOURCE_REMOVE;
            },
            self, nullptr);
    }
    // A web page that cannot be reached: the start page in its place. A load cancelled, refused by a policy
    // (a navigation kept off the window, a download) or by a plug-in failed to reach nothing, and a built-in
    // page that fails has nothing to give way to. A page the window may not show, which never came to a
    // response the window's handler could turn down, goes to that handler now, and the page shown stays.
    static gboolean load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                                gpointer self) {
        if (!error || error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
            error->domain == WEBKIT_DOWNLOAD_ERROR ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return FALSE;
        const auto& surface = *static_cast<GtkSurface*>(self);
        if (uri && surface.on_navigate_ && !surface.on_navigate_(uri)) return TRUE;
        if (!uri || !(g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://"))) return FALSE;
        char* escaped = g_uri_escape_string(uri, nullptr, FALSE);
        const std::string page = std::string(kBuiltInPages) + std::string(kUnreachedPage) + escaped;
        g_free(escaped);
        webkit_web_view_load_uri(view, page.c_str());
        return TRUE;
    }
    static void painted(GdkFrameClock*, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        base::say(fmt::runtime(kFirstFrame), surface.label_);
        std::fflush(stderr);
        surface.stop_listening_for_paint();
    }
    void stop_listening_for_paint() {
        if (!clock_) return;
        g_signal_handler_disconnect(clock_, painted_);
        g_object_unref(std::exchange(clock_, nullptr));
    }

    // Escape hides a utility panel, before its page hears of it.
    static gboolean key_pressed(GtkWidget*, GdkEventKey* event, gpointer self) {
        if (event->keyval != GDK_KEY_Escape) return FALSE;
        static_cast<GtkSurface*>(self)->hide();
        return TRUE;
    }

    static gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        surface.pressed_ = *event;
        return FALSE;
    }
    static gboolean state_changed(GtkWidget*, GdkEventWindowState* event, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        surface.keep_above_ = (event->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
        surface.tell_state();
        return FALSE;
    }
    static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkSurface*>(self)->tell_state();
        return FALSE;
    }
    static gboolean configured(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (!surface.hooks_.on_placed) return FALSE;
        const int scale = gtk_widget_get_scale_factor(widget);
        GdkRectangle frame{.x = event->x, .y = event->y, .width = 0, .height = 0};
        if (GdkWindow* drawn = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(drawn, &frame);
        surface.hooks_.on_placed(Size{static_cast<std::uint32_t>(event->width * scale),
                                      static_cast<std::uint32_t>(event->height * scale)},
                                 Position{frame.x * scale, frame.y * scale});
        return FALSE;
    }
    void tell_state() {
        if (!hooks_.on_state) return;
        GtkWidget* widget = GTK_WIDGET(window_);
        GdkWindow* drawn = gtk_widget_get_window(widget);
        const bool minimised = drawn && (gdk_window_get_state(drawn) & GDK_WINDOW_STATE_ICONIFIED) != 0;
        hooks_.on_state(gtk_widget_get_mapped(widget) != 0, minimised);
    }

    static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        webkit_script_message_reply_ref(reply);
        // A message that is no text is answered as a garbled one.
        std::string text;
        if (jsc_value_is_string(value)) {
            char* given = jsc_value_to_string(value);
            text = given;
            g_free(given);
        }
        JSCContext* context = jsc_value_get_context(value);
        g_object_ref(context);
        std::shared_ptr<bool> once = std::make_shared<bool>(false);
        auto answer = [reply, context, once](bool ok, std::string said) {
            if (*once) return;
            *once = true;
            if (ok) {
                JSCValue* back = jsc_value_new_string(context, said.c_str());
                webkit_script_message_reply_return_value(reply, back);
                g_object_unref(back);
            } else {
                webkit_script_message_reply_return_error_message(reply, said.c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (!surface.hooks_.on_message) {
            answer(false, std::string(kMessageGarbled));
            return TRUE;
        }
        surface.hooks_.on_message(std::move(text), std::move(answer));
        return TRUE;
    }

    // A page that asks for a new window is never given one: the address goes to the window's handler. A page
    // the window is about to show is known for the top frame only once its response comes (after any
    // redirect): the window's handler decides then whether it is shown (or once it failed, load_failed).
    static gboolean policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!surface.on_navigate_ ||
                !webkit_response_policy_decision_is_main_frame_main_resource(response))
                return FALSE;
            const char* uri =
                webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
            if (uri && surface.on_navigate_(uri)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        if (uri && surface.on_new_window_) (void)surface.on_new_window_(uri);
        return TRUE;
    }
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && surface.on_new_window_) (void)surface.on_new_window_(uri);
        return nullptr;
    }

    // ---- Downloads
    // A download the window's handler let go ahead comes to a hidden file of its own in the member's
    // downloads folder, made anew so that nothing of the member's is ever at that path; once it has come
    // whole it takes the first free name of the suggested one, never replacing a file. A download that fails,
    // grows past the bound or outlives its window leaves nothing behind.
    struct Coming {
        std::filesystem::path folder;
        std::string name;                                          // the safe name it is to have
        std::optional<std::filesystem::path> part = std::nullopt;  // its hidden file, once made
        bool failed = false;
    };

    static void download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (webkit_download_get_web_view(download) != surface.view_) return;
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        const char* page = webkit_web_view_get_uri(surface.view_);
        const Download asked{
            .stage = Download::Stage::requested, .url = uri ? uri : "", .page = page ? page : ""};
        if (!surface.on_download_ || !surface.on_download_(asked)) {
            webkit_download_cancel(download);
            return;
        }
        surface.downloads_.emplace(held(download), Coming{});
        g_signal_connect(download, "decide-destination", G_CALLBACK(&GtkSurface::download_named), self);
        g_signal_connect(download, "received-data", G_CALLBACK(&GtkSurface::download_grew), self);
        g_signal_connect(download, "failed", G_CALLBACK(&GtkSurface::download_failed), self);
        g_signal_connect(download, "finished", G_CALLBACK(&GtkSurface::download_ended), self);
    }

    static gboolean download_named(WebKitDownload* download, gchar* suggested, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        const auto found = surface.downloads_.find(download);
        if (found == surface.downloads_.end()) return FALSE;
        Coming& coming = found->second;
        WebKitURIResponse* response = webkit_download_get_response(download);
        if (response && webkit_uri_response_get_content_length(response) > surface.most_download_) {
            webkit_download_cancel(download);
            return TRUE;
        }
        coming.folder = downloads_folder();
        coming.name = safe_name(suggested ? suggested : "");
        coming.part = reserve_part(coming.folder, coming.name);
        if (!coming.part) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // The hidden file is the download's own, made just now. This API version takes the destination as a
        // file URI.
        char* uri = g_filename_to_uri(coming.part->c_str(), nullptr, nullptr);
        if (!uri) {
            ::unlink(coming.part->c_str());
            coming.part.reset();
            webkit_download_cancel(download);
            return TRUE;
        }
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        return TRUE;
    }

    static void download_grew(WebKitDownload* download, guint64, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (webkit_download_get_received_data_length(download) > surface.most_download_)
            webkit_download_cancel(download);
    }

    static void download_failed(WebKitDownload* download, GError*, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (const auto found = surface.downloads_.find(download); found != surface.downloads_.end())
            found->second.failed = true;
    }

    // Comes after a failure too, which it reports as not succeeded.
    static void download_ended(WebKitDownload* download, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        const auto found = surface.downloads_.find(download);
        if (found == surface.downloads_.end()) return;
        Coming coming = std::move(found->second);
        surface.forget(found);
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        Download ended{.stage = Download::Stage::finished, .url = uri ? uri : "", .succeeded = false};
        if (!coming.failed && coming.part) ended.file = settle(coming);
        if (coming.part && !ended.file) ::unlink(coming.part->c_str());
        ended.succeeded = ended.file.has_value();
        (void)surface.on_download_(ended);
    }

    // The member's downloads folder, made when it is not there yet.
    static std::filesystem::path downloads_folder() {
        const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        std::filesystem::path folder =
            named ? std::filesystem::path(named) : std::filesystem::path(g_get_home_dir()) / "Downloads";
        g_mkdir_with_parents(folder.c_str(), 0755);
        return folder;
    }

    // A hidden file made anew for the download in the folder; nothing when none can be made.
    static std::optional<std::filesystem::path> reserve_part(const std::filesystem::path& folder,
                                                             const std::string& name) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path part =
                folder / fmt::format(".{}.{:08x}{}", name, g_random_int(), kPartSuffix);
            const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return part;
            }
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

    // The whole download put under the first free name; nothing when it cannot be.
    static std::optional<std::filesystem::path> settle(const Coming& coming) {
        for (unsigned n = 0; n <= kMostNumbered; ++n) {
            const std::filesystem::path name = coming.folder / numbered_name(coming.name, n);
            if (::renameat2(AT_FDCWD, coming.part->c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
                return name;
            if (errno != EEXIST) return std::nullopt;
        }
        return std::nullopt;
    }

    // Lets go of a download: its handlers no longer point at this window.
    void forget(std::map<WebKitDownload*, Coming>::iterator found) {
        WebKitDownload* download = found->first;
        downloads_.erase(found);
        g_signal_handlers_disconnect_by_data(download, this);
        g_object_unref(download);
    }

    // The window goes: its downloads still coming are stopped and what came of them removed.
    void drop_downloads() {
        while (!downloads_.empty()) {
            const auto first = downloads_.begin();
            WebKitDownload* download = held(first->first);
            const std::optional<std::filesystem::path> part = first->second.part;
            forget(first);
            webkit_download_cancel(download);
            g_object_unref(download);
            if (part) ::unlink(part->c_str());
        }
    }

    static gboolean closing(GtkWidget*, GdkEvent*, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        // The window is ended by the application, never by GTK: the surface goes with its window.
        if (surface.hooks_.on_close && !surface.hooks_.on_close())
            gtk_widget_hide(GTK_WIDGET(surface.window_));
        return TRUE;
    }
    static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (surface.hooks_.on_focus) surface.hooks_.on_focus(true);
        return FALSE;
    }
    static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer self) {
        auto& surface = *static_cast<GtkSurface*>(self);
        if (surface.hooks_.on_focus) surface.hooks_.on_focus(false);
        return FALSE;
    }

    SurfaceHooks hooks_;
    WebKitWebContext* context_ = nullptr;
    std::function<bool(std::string_view address)> on_new_window_;
    std::function<bool(std::string_view address)> on_navigate_;
    std::function<bool(const Download& download)> on_download_;
    std::uint64_t most_download_;
    std::map<WebKitDownload*, Coming> downloads_;  // each held, with its handlers, until it ends
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWindow* window_ = nullptr;
    std::string label_;
    std::string address_;
    bool loaded_ = false;
    bool committed_ = false;
    GdkFrameClock* clock_ = nullptr;  // while the first frame is awaited
    gulong painted_ = 0;
    GdkEventButton pressed_{};
    // Asked of the window system, which may not tell (no window manager): what was last asked or told.
    bool keep_above_ = false;
};

// The menu-bar icon over an AppIndicator (a StatusNotifierItem on the session bus). Its picture is a PNG in a
// folder of the program's own that only the member reads, named anew at each change so the bar reloads it.
// Only what changed is sent: every change is a signal the bar acts on (a new picture it reads from the file,
// a menu it reads whole), so the same icon is never sent twice. An icon the bar has not taken while a bar is
// there (its registration failed) is made anew until the bar takes it, which is said once.
class GtkIndicator final : public Indicator {
public:
    GtkIndicator(const TraySettings& settings, IndicatorHooks hooks) : hooks_(std::move(hooks)) {
        const char* runtime = g_get_user_runtime_dir();
        folder_ = std::string(runtime ? runtime : g_get_tmp_dir()) + "/com.wenlox.desktop-icons";
        g_mkdir_with_parents(folder_.c_str(), 0700);
        g_chmod(folder_.c_str(), 0700);
        // The middle click's target: Ayatana activates it only while it is shown and lies in the icon's menu,
        // following attached menus up; a menu of our own attached to the menu's first row, never popped up,
        // holds it, so the bar's menu has no row for it.
        secondary_menu_ = GTK_MENU(g_object_ref_sink(gtk_menu_new()));
        secondary_ = gtk_menu_item_new();
        g_signal_connect(secondary_, "activate", G_CALLBACK(&GtkIndicator::secondary), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(secondary_menu_), secondary_);
        gtk_widget_show(secondary_);
        id_ = settings.id;
        make();
        update(settings);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        checking_ = g_timeout_add_seconds(kIconRegisterWait, &GtkIndicator::check, this);
    }

    ~GtkIndicator() override {
        if (checking_ != 0) g_source_remove(checking_);
        unmake();
        g_signal_handlers_disconnect_by_data(secondary_, this);
        if (gtk_menu_get_attach_widget(secondary_menu_)) gtk_menu_detach(secondary_menu_);
        gtk_widget_destroy(GTK_WIDGET(secondary_menu_));
        g_object_unref(secondary_menu_);
        if (!picture_.empty()) g_remove(picture_.c_str());
    }

    void update(const TraySettings& settings) override {
        const bool all = !shown_;
        if (all || settings.icon != shown_->icon) draw(settings.icon, settings.tooltip);
        const std::string title = settings.title.value_or("");
        if (all || settings.title != shown_->title)
            app_indicator_set_label(indicator_, title.c_str(), title.c_str());
        if (all || settings.tooltip != shown_->tooltip)
            app_indicator_set_title(indicator_, settings.tooltip.c_str());
        if (all || settings.menu != shown_->menu) show_menu(settings.menu);
        shown_ = Shown{settings.icon, settings.title, settings.tooltip, settings.menu};
    }

private:
    // What the bar was last sent.
    struct Shown {
        Image icon;
        std::optional<std::string> title;
        std::string tooltip;
        Menu menu;
    };

    // The bus path of an icon follows from its id: while an icon given up still holds its path (the library
    // keeps a reference of its own to one whose connection to the bar failed half way), the next is made under
    // the id with a number added, which no icon holds.
    void make() {
        const std::string id = held_ == 0 ? id_ : fmt::format("{}_{}", id_, held_);
        indicator_ = app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_icon_theme_path(indicator_, folder_.c_str());
        g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&GtkIndicator::connection), this);
    }

    void unmake() {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        app_indicator_set_secondary_activate_target(indicator_, nullptr);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        gpointer left = indicator_;
        g_object_add_weak_pointer(G_OBJECT(indicator_), &left);
        g_object_unref(indicator_);
        if (left) {
            g_object_remove_weak_pointer(G_OBJECT(left), &left);
            ++held_;
        }
        indicator_ = nullptr;
    }

    void show_menu(const Menu& items) {
        // The old menu goes: its middle-click target's hold on it first.
        app_indicator_set_secondary_activate_target(indicator_, nullptr);
        if (gtk_menu_get_attach_widget(secondary_menu_)) gtk_menu_detach(secondary_menu_);
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : items) {
            GtkWidget* widget = nullptr;
            if (item.kind == MenuItem::Kind::separator) {
                widget = gtk_separator_menu_item_new();
            } else if (item.kind == MenuItem::Kind::check) {
                widget = gtk_check_menu_item_new_with_label(item.title.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
            } else {
                widget = gtk_menu_item_new_with_label(item.title.c_str());
            }
            gtk_widget_set_sensitive(widget, item.enabled);
            if (item.kind != MenuItem::Kind::separator) {
                g_object_set_data_full(G_OBJECT(widget), "wenlox-item", g_strdup(item.id.c_str()), g_free);
                g_signal_connect(widget, "activate", G_CALLBACK(&GtkIndicator::chosen), this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            gtk_widget_show(widget);
        }
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        GList* rows = gtk_container_get_children(GTK_CONTAINER(menu));
        if (rows) {
            gtk_menu_attach_to_widget(secondary_menu_, GTK_WIDGET(rows->data), nullptr);
            app_indicator_set_secondary_activate_target(indicator_, secondary_);
        }
        g_list_free(rows);
    }

    void draw(const Image& icon, const std::string& tooltip) {
        if (!icon.whole() || icon.width == 0) return;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
        const std::string name = "icon-" + std::to_string(++drawn_);
        const std::string file = folder_ + "/" + name + ".png";
        if (gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr)) {
            app_indicator_set_icon_full(indicator_, name.c_str(), tooltip.c_str());
            if (!picture_.empty()) g_remove(picture_.c_str());
            picture_ = file;
        }
        g_object_unref(pixbuf);
    }

    // Whether a bar is on the session bus to take an icon.
    static bool bar_there() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (!reply) return false;
        gboolean there = FALSE;
        g_variant_get(reply, "(b)", &there);
        g_variant_unref(reply);
        return there;
    }

    // While the bar has not taken the icon though a bar is there, the icon is made anew, with all it shows.
    static gboolean check(gpointer self) {
        auto& indicator = *static_cast<GtkIndicator*>(self);
        if (indicator.connected_ || !bar_there()) return G_SOURCE_CONTINUE;
        if (!indicator.retried_) base::say(fmt::runtime(kIconOfferedAgain), kIconRegisterWait);
        indicator.retried_ = true;
        indicator.unmake();
        indicator.make();
        const Shown all = std::move(*indicator.shown_);
        indicator.shown_.reset();
        TraySettings again{.id = indicator.id_,
                           .icon = all.icon,
                           .title = all.title,
                           .tooltip = all.tooltip,
                           .menu = all.menu};
        indicator.update(again);
        app_indicator_set_status(indicator.indicator_, APP_INDICATOR_STATUS_ACTIVE);
        return G_SOURCE_CONTINUE;
    }

    static void chosen(GtkMenuItem* item, gpointer self) {
        auto& indicator = *static_cast<GtkIndicator*>(self);
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "wenlox-item"));
        if (id && indicator.hooks_.on_menu) indicator.hooks_.on_menu(id);
    }

    // A middle click (SecondaryActivate) is handed on as a left click: no icon rectangle is known, so it
    // stands at the top right of the pointer's monitor.
    static void secondary(GtkMenuItem*, gpointer self) {
        auto& indicator = *static_cast<GtkIndicator*>(self);
        if (!indicator.hooks_.on_click) return;
        IconClick click{
            .button = IconClick::Button::left, .kind = IconClick::Kind::released, .position = {}, .size = {}};
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        if (seat) {
            int x = 0;
            int y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            click.position = Position{(area.x + area.width) * scale - 1, area.y * scale};
        }
        indicator.hooks_.on_click(click);
    }

    static void connection(AppIndicator*, gboolean connected, gpointer self) {
        auto& indicator = *static_cast<GtkIndicator*>(self);
        indicator.connected_ = connected;
        if (indicator.hooks_.on_screen) indicator.hooks_.on_screen(connected);
    }

    IndicatorHooks hooks_;
    std::string id_;
    AppIndicator* indicator_ = nullptr;
    GtkMenu* secondary_menu_ = nullptr;  // attached to the icon's menu, never shown
    GtkWidget* secondary_ = nullptr;     // its one item, the middle click's target
    std::string folder_;
    std::string picture_;
    unsigned drawn_ = 0;
    std::optional<Shown> shown_;  // nothing before the first update of an icon made anew
    bool connected_ = false;      // whether the bar holds the icon now
    bool retried_ = false;        // whether making it anew was said
    unsigned held_ = 0;           // icons given up that live on, holding their bus paths
    guint checking_ = 0;          // the look at whether the bar took it
};

// An X server without DRI3 (Xvfb, a remote display) cannot show the DMA-BUF buffers WebKit draws its pages
// into by default: WebKit then paints a page only where the page changed, so a window uncovered by a dialog
// or a panel keeps what covered it until the page next changes, or stays blank. Its pages are then drawn in
// memory the server is shown, before the first web view, unless the member chose for themselves.
void draw_without_buffers_it_cannot_show() {
    if (g_getenv(kNoDmabufVariable)) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "DRI3", &opcode, &event, &error)) return;
    g_setenv(kNoDmabufVariable, "1", TRUE);
    base::say(fmt::runtime(kNoDmabuf), "the X server has no DRI3");
}

class GtkDisplay final : public Display {
public:
    explicit GtkDisplay(bool sandbox) {
        context_ = webkit_web_context_new();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_web_context_set_sandbox_enabled(context_, sandbox);
        G_GNUC_END_IGNORE_DEPRECATIONS
        const std::string scheme = built_in_scheme();
        webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &serve_asset, &pages_, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
    ~GtkDisplay() override { g_object_unref(context_); }

    void serve(Pages pages) override { pages_ = std::move(pages); }

    void set_icon(const std::vector<std::filesystem::path>& pictures) override { set_default_icon(pictures); }

    void trust(const std::filesystem::path& certificate, const std::vector<std::string>& hosts) override {
        GError* error = nullptr;
        GTlsCertificate* trusted = g_tls_certificate_new_from_file(certificate.c_str(), &error);
        if (!trusted) {
            std::fprintf(stderr, "[shell] the test certificate cannot be read: %s\n",
                         error ? error->message : "no reason given");
            if (error) g_error_free(error);
            return;
        }
        for (const auto& host : hosts)
            webkit_web_context_allow_tls_certificate_for_host(context_, trusted, host.c_str());
        g_object_unref(trusted);
    }

    std::unique_ptr<Surface> make_window(const WindowSettings& settings, SurfaceHooks hooks) override {
        return std::make_unique<GtkSurface>(context_, settings, std::move(hooks));
    }

    std::unique_ptr<Indicator> make_indicator(const TraySettings& settings, IndicatorHooks hooks) override {
        return std::make_unique<GtkIndicator>(settings, std::move(hooks));
    }

    std::vector<Screen> screens() const override {
        std::vector<Screen> screens;
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return screens;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int scale = gdk_monitor_get_scale_factor(monitor);
            screens.push_back(Screen{.size = Size{static_cast<std::uint32_t>(area.width * scale),
                                                  static_cast<std::uint32_t>(area.height * scale)},
                                     .position = Position{area.x * scale, area.y * scale},
                                     .scale = static_cast<double>(scale)});
        }
        return screens;
    }

    void question(const Question& question, std::function<void(bool yes)> answered) override {
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                   GTK_BUTTONS_NONE, "%s", question.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.no.c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), question.yes.c_str(), GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        auto* held = new std::function<void(bool)>(std::move(answered));
        g_signal_connect_data(
            dialog, "response", G_CALLBACK(+[](GtkDialog* shown, gint response, gpointer data) {
                auto& answer = *static_cast<std::function<void(bool)>*>(data);
                // Yes and no answer; a dialog closed another way leaves the answer unsent.
                if (response == GTK_RESPONSE_YES || response == GTK_RESPONSE_NO)
                    answer(response == GTK_RESPONSE_YES);
                gtk_widget_destroy(GTK_WIDGET(shown));
            }),
            held, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
            GConnectFlags{});
        gtk_widget_show(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
    }

    void message(const Message& message) override {
        const GtkMessageType type = message.kind == Message::Kind::error     ? GTK_MESSAGE_ERROR
                                    : message.kind == Message::Kind::warning ? GTK_MESSAGE_WARNING
                                                                             : GTK_MESSAGE_INFO;
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, type, GTK_BUTTONS_OK, "%s",
                                                   message.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show(dialog);
    }

    std::optional<std::filesystem::path> choose_folder() override {
        return choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, FileChoice{});
    }
    std::optional<std::filesystem::path> choose_file(const FileChoice& choice) override {
        return choose(GTK_FILE_CHOOSER_ACTION_OPEN, choice);
    }

    Result<void> make_default_handler(const std::filesystem::path& entry, std::string_view scheme) override {
        const std::string type = "x-scheme-handler/" + std::string(scheme);
        const std::string scheme_text(scheme);
        if (GAppInfo* current = g_app_info_get_default_for_uri_scheme(scheme_text.c_str())) {
            g_object_unref(current);
            return {};
        }
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        if (!info) return std::unexpected(std::string("the entry cannot be read"));
        GError* error = nullptr;
        const bool set = g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error);
        g_object_unref(info);
        if (set) return {};
        std::string why = error ? error->message : "GIO said no";
        if (error) g_error_free(error);
        return std::unexpected(why);
    }

private:
    static std::optional<std::filesystem::path> choose(GtkFileChooserAction action,
                                                       const FileChoice& choice) {
        const char* title = choice.title ? choice.title->c_str() : nullptr;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(title, nullptr, action, nullptr, nullptr);
        if (choice.start)
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), choice.start->c_str());
        if (choice.filter) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, choice.filter->name.c_str());
            for (const auto& extension : choice.filter->extensions)
                gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        }
        std::optional<std::filesystem::path> chosen;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            if (file) chosen = std::filesystem::path(file);
            g_free(file);
        }
        g_object_unref(chooser);
        return chosen;
    }

    WebKitWebContext* context_ = nullptr;
    Pages pages_;
};

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) shell::Display* wenlox_open_display(bool sandbox,
                                                                                      std::string* why) {
    if (!gtk_init_check(nullptr, nullptr)) {
        if (why) *why = "GTK could not open the display";
        return nullptr;
    }
    // Where no sandbox can be made, WebKit would end the program at its first page rather than run the page
    // unsandboxed unless told so before its first web process.
    if (!sandbox) g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
    shell::gtk::draw_without_buffers_it_cannot_show();
    return new shell::gtk::GtkDisplay(sandbox);
}
