// The working frame's panels over GTK 3 on an X display, in the desktop module. Both windows are pop-ups
// (override-redirect: the window manager neither decorates, moves nor focuses them), stacked right above the
// framed window's top-level window, so that whatever covers that window covers its frame too. The border lets
// every click through (an empty input shape); where no compositor blends, it is cut to its outline (a
// bounding shape), and the pill to its capsule. The pill's buttons never take the keyboard. App activations
// are read from the window manager's _NET_ACTIVE_WINDOW on the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "mac/linux/gtk.hpp"
#include "mac/panels.hpp"

namespace shell::gtk {
namespace {

using Window = mac::FramePanels::Window;
using View = mac::FramePanels::View;

// The frame's colour, red 222, green 90, blue 43.
constexpr double kFrameRed = 222.0 / 255, kFrameGreen = 90.0 / 255, kFrameBlue = 43.0 / 255;

// The border: a line this wide, inset by half of it, with corners of this radius, and where a compositor
// blends, a glow of this reach inside it.
constexpr double kLine = 3;
constexpr double kCorner = 12;
constexpr double kGlow = 16;

// The pill's words and buttons in white; the buttons a lighter capsule each, apart from one another by their
// margins.
constexpr const char* kStyle =
    ".wenlox-frame-pill label { color: #ffffff; }"
    ".wenlox-frame-pill button { color: #ffffff; background: rgba(255, 255, 255, 0.22); background-image: "
    "none;"
    " border: none; box-shadow: none; text-shadow: none; border-radius: 9px; min-height: 18px; padding: 0 "
    "8px;"
    " margin: 0 2px; }"
    ".wenlox-frame-pill button:hover { background: rgba(255, 255, 255, 0.32); }"
    ".wenlox-frame-pill button:active { background: rgba(255, 255, 255, 0.42); }"
    ".wenlox-frame-pill button label { font-size: 11px; font-weight: 500; }";

void rounded(cairo_t* cr, double x, double y, double width, double height, double radius) {
    radius = std::min({radius, width / 2, height / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// The outline inside a border of that size; false when the window is too small to hold one.
bool outline(cairo_t* cr, int width, int height) {
    const double inner_width = width - kLine, inner_height = height - kLine;
    if (inner_width <= 0 || inner_height <= 0) return false;
    rounded(cr, kLine / 2, kLine / 2, inner_width, inner_height, kCorner);
    return true;
}

void colour(cairo_t* cr, double alpha) {
    cairo_set_source_rgba(cr, kFrameRed, kFrameGreen, kFrameBlue, alpha);
}

// The region a drawing covers, from a mask of its size.
cairo_region_t* region_of(int width, int height, void (*draw)(cairo_t*, int, int)) {
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    draw(cr, width, height);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    return region;
}

void line_mask(cairo_t* cr, int width, int height) {
    if (!outline(cr, width, height)) return;
    cairo_set_line_width(cr, kLine);
    cairo_stroke(cr);
}

void pill_mask(cairo_t* cr, int width, int height) {
    rounded(cr, 0, 0, width, height, height / 2.0);
    cairo_fill(cr);
}

bool composited(GtkWidget* window) {
    return gdk_screen_is_composited(gtk_widget_get_screen(window));
}

// The top-level window (the root's child) holding `window`: the window manager's frame around a client, or
// the client itself; nothing when it is gone.
::Window top_level(Display* display, ::Window window) {
    const ::Window root = DefaultRootWindow(display);
    for (int depth = 0; window != 0 && depth < 16; ++depth) {
        ::Window found_root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &found_root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
    return 0;
}

// A 32-bit property of a window, as the server gives it; nothing when the window has none.
std::optional<unsigned long> cardinal(Display* display, ::Window window, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format,
                                          &count, &after, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actual == type && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

// What the panels report, shared by the panels and every frame they made.
struct Listeners {
    mac::PanelEvents events;
};

class GtkFramePanels final : public mac::FramePanels {
public:
    GtkFramePanels(std::shared_ptr<Listeners> listeners, std::int64_t tag, std::string_view go,
                   std::string_view halt)
        : listeners_(std::move(listeners)), tag_(tag) {
        border_ = popup();
        pill_ = popup();
        gtk_style_context_add_class(gtk_widget_get_style_context(pill_), "wenlox-frame-pill");
        g_signal_connect(border_, "draw", G_CALLBACK(&GtkFramePanels::draw_line), this);
        g_signal_connect(pill_, "draw", G_CALLBACK(&GtkFramePanels::draw_pill), this);

        fixed_ = gtk_fixed_new();
        label_ = gtk_label_new("");
        PangoAttrList* font = pango_attr_list_new();
        pango_attr_list_insert(font, pango_attr_size_new(12 * PANGO_SCALE));
        pango_attr_list_insert(font, pango_attr_weight_new(PANGO_WEIGHT_MEDIUM));
        gtk_label_set_attributes(GTK_LABEL(label_), font);
        pango_attr_list_unref(font);
        go_ = button(go, false);
        halt_ = button(halt, true);
        for (GtkWidget* view : {label_, go_, halt_})
            gtk_fixed_put(GTK_FIXED(fixed_), view, 0, 0);
        gtk_container_add(GTK_CONTAINER(pill_), fixed_);
        gtk_widget_show_all(fixed_);

        // Realised at once, so that both have their window numbers before they are first shown.
        gtk_widget_realize(border_);
        gtk_widget_realize(pill_);
        // Every click goes through the border, to whatever lies below it.
        cairo_region_t* none = cairo_region_create();
        gtk_widget_input_shape_combine_region(border_, none);
        cairo_region_destroy(none);
    }

    ~GtkFramePanels() override { close(); }

    GtkFramePanels(const GtkFramePanels&) = delete;
    GtkFramePanels& operator=(const GtkFramePanels&) = delete;

    void set_label(std::string_view text) override {
        const std::string kept(text);
        gtk_label_set_text(GTK_LABEL(label_), kept.c_str());
        // Named after what the pill says, so that the frame's windows can be told on the display.
        gtk_window_set_title(GTK_WINDOW(pill_), kept.c_str());
        gtk_window_set_title(GTK_WINDOW(border_), kept.c_str());
    }

    void set_hidden(View view, bool hidden) override { gtk_widget_set_visible(widget(view), !hidden); }

    mac::Size fit(View view) override {
        GtkRequisition natural{};
        gtk_widget_get_preferred_size(widget(view), nullptr, &natural);
        const double scale = this->scale();
        return {natural.width * scale, natural.height * scale};
    }

    void place(View view, double x, double y) override {
        placed_[index(view)] = {x, y};
        lay_out();
    }

    void set_frame(Window window, mac::Rect frame) override {
        GtkWidget* shown = of(window);
        const double scale = this->scale();
        Display* display = GDK_WINDOW_XDISPLAY(gtk_widget_get_window(shown));
        const double height = HeightOfScreen(DefaultScreenOfDisplay(display));
        // Given with y upwards from the screen's bottom, placed with y downwards from its top.
        const int x = static_cast<int>(std::lround(frame.x / scale));
        const int y = static_cast<int>(std::lround((height - (frame.y + frame.height)) / scale));
        const int width = std::max(1, static_cast<int>(std::lround(frame.width / scale)));
        const int tall = std::max(1, static_cast<int>(std::lround(frame.height / scale)));
        gtk_window_move(GTK_WINDOW(shown), x, y);
        gtk_window_resize(GTK_WINDOW(shown), width, tall);
        gdk_window_move_resize(gtk_widget_get_window(shown), x, y, width, tall);
        if (window == Window::pill) {
            pill_height_ = frame.height;
            gtk_widget_set_size_request(fixed_, width, tall);
            lay_out();
        }
        cut(window, width, tall);
        gtk_widget_queue_draw(shown);
    }

    std::int64_t number(Window window) override {
        GdkWindow* made = gtk_widget_get_window(of(window));
        return made ? static_cast<std::int64_t>(gdk_x11_window_get_xid(made)) : -1;
    }

    void order_above(Window window, std::int64_t number) override {
        GtkWidget* shown = of(window);
        if (!gtk_widget_get_visible(shown)) gtk_widget_show(shown);
        GdkWindow* made = gtk_widget_get_window(shown);
        GdkDisplay* gdk = gdk_window_get_display(made);
        Display* display = GDK_DISPLAY_XDISPLAY(gdk);
        gdk_x11_display_error_trap_push(gdk);
        // A window that has gone meanwhile leaves the panel where it is; the next pass finds no window.
        if (const ::Window sibling = number > 0 ? top_level(display, static_cast<::Window>(number)) : 0) {
            XWindowChanges changes{};
            changes.sibling = sibling;
            changes.stack_mode = Above;
            XConfigureWindow(display, gdk_x11_window_get_xid(made), CWSibling | CWStackMode, &changes);
        }
        gdk_x11_display_error_trap_pop_ignored(gdk);
    }

    void order_out(Window window) override { gtk_widget_hide(of(window)); }

    void close() override {
        if (!pill_) return;
        // Nothing is reported after: a press still queued finds no handler.
        g_signal_handlers_disconnect_by_data(go_, &presses_[0]);
        g_signal_handlers_disconnect_by_data(halt_, &presses_[1]);
        for (GtkWidget* shown : {pill_, border_}) {
            g_signal_handlers_disconnect_by_data(shown, this);
            gtk_widget_destroy(shown);
        }
        pill_ = border_ = fixed_ = label_ = go_ = halt_ = nullptr;
    }

private:
    struct Press {
        GtkFramePanels* panels;
        bool stop;
    };
    struct Placed {
        double x = 0, y = 0;
    };

    static GtkWidget* popup() {
        GtkWidget* made = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_widget_set_app_paintable(made, TRUE);
        gtk_window_set_accept_focus(GTK_WINDOW(made), FALSE);
        gtk_window_set_focus_on_map(GTK_WINDOW(made), FALSE);
        gtk_window_set_decorated(GTK_WINDOW(made), FALSE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(made), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(made), TRUE);
        // Where a compositor blends, the windows are see-through wherever nothing is drawn.
        GdkScreen* screen = gtk_widget_get_screen(made);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
            visual && gdk_screen_is_composited(screen))
            gtk_widget_set_visual(made, visual);
        return made;
    }

    GtkWidget* button(std::string_view title, bool stop) {
        GtkWidget* made = gtk_button_new_with_label(std::string(title).c_str());
        gtk_widget_set_can_focus(made, FALSE);
        gtk_button_set_relief(GTK_BUTTON(made), GTK_RELIEF_NONE);
        Press& press = presses_[stop ? 1 : 0];
        press = {this, stop};
        g_signal_connect(made, "clicked", G_CALLBACK(&GtkFramePanels::clicked), &press);
        return made;
    }

    static void clicked(GtkButton*, gpointer data) {
        const auto& press = *static_cast<Press*>(data);
        const auto& events = press.panels->listeners_->events;
        if (events.pressed) events.pressed(press.panels->tag_, press.stop);
    }

    // Clears the window to see-through; where no compositor blends it, its edges have nothing to blend with
    // and are drawn hard, so that they meet its cut exactly. Whether a compositor blends it.
    static bool start(GtkWidget* widget, cairo_t* cr) {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        const bool blended = composited(widget);
        if (!blended) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        return blended;
    }

    static gboolean draw_line(GtkWidget* widget, cairo_t* cr, gpointer) {
        const int width = gtk_widget_get_allocated_width(widget);
        const int height = gtk_widget_get_allocated_height(widget);
        const bool blended = start(widget, cr);
        if (!outline(cr, width, height)) return TRUE;
        cairo_new_path(cr);
        if (blended) {
            // The glow: faint outlines, each narrower than the last, so that it thickens towards the line;
            // clipped to the window.
            constexpr int kSteps = 8;
            for (int step = kSteps; step >= 1; --step) {
                outline(cr, width, height);
                cairo_set_line_width(cr, kLine + 2 * kGlow * step / kSteps);
                colour(cr, 0.95 * 0.6 / kSteps);
                cairo_stroke(cr);
            }
        }
        outline(cr, width, height);
        cairo_set_line_width(cr, kLine);
        colour(cr, 1);
        cairo_stroke(cr);
        return TRUE;
    }

    static gboolean draw_pill(GtkWidget* widget, cairo_t* cr, gpointer) {
        const int width = gtk_widget_get_allocated_width(widget);
        const int height = gtk_widget_get_allocated_height(widget);
        cairo_save(cr);
        start(widget, cr);
        rounded(cr, 0, 0, width, height, height / 2.0);
        colour(cr, 1);
        cairo_fill(cr);
        cairo_restore(cr);
        // Then the label and the buttons, on top.
        return FALSE;
    }

    // Where no compositor blends, the window is cut to what it draws, so that the window below shows around
    // it.
    void cut(Window window, int width, int height) {
        GtkWidget* shown = of(window);
        if (composited(shown)) return;
        cairo_region_t* region = region_of(width, height, window == Window::border ? line_mask : pill_mask);
        gtk_widget_shape_combine_region(shown, region);
        cairo_region_destroy(region);
    }

    // The views where they were placed, the origin at the pill's bottom left turned into GTK's top left.
    void lay_out() {
        const double scale = this->scale();
        for (const View view : {View::label, View::go, View::halt}) {
            GtkWidget* shown = widget(view);
            GtkRequisition natural{};
            gtk_widget_get_preferred_size(shown, nullptr, &natural);
            const Placed& at = placed_[index(view)];
            const double top = pill_height_ / scale - (at.y / scale + natural.height);
            gtk_fixed_move(GTK_FIXED(fixed_), shown, static_cast<int>(std::lround(at.x / scale)),
                           static_cast<int>(std::lround(std::max(0.0, top))));
        }
    }

    double scale() const { return pill_ ? std::max(1, gtk_widget_get_scale_factor(pill_)) : 1; }
    GtkWidget* of(Window window) const { return window == Window::border ? border_ : pill_; }
    GtkWidget* widget(View view) const {
        switch (view) {
            case View::label:
                return label_;
            case View::go:
                return go_;
            case View::halt:
                break;
        }
        return halt_;
    }
    static std::size_t index(View view) { return static_cast<std::size_t>(view); }

    std::shared_ptr<Listeners> listeners_;
    const std::int64_t tag_;
    GtkWidget* border_ = nullptr;
    GtkWidget* pill_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* label_ = nullptr;
    GtkWidget* go_ = nullptr;
    GtkWidget* halt_ = nullptr;
    std::array<Press, 2> presses_{};
    std::array<Placed, 3> placed_{};
    double pill_height_ = 0;
};

class GtkPanels final : public mac::Panels {
public:
    GtkPanels() : listeners_(std::make_shared<Listeners>()) {
        GtkCssProvider* style = gtk_css_provider_new();
        gtk_css_provider_load_from_data(style, kStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(style),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(style);
    }

    ~GtkPanels() override {
        if (root_) gdk_window_remove_filter(root_, &GtkPanels::filter, this);
    }

    GtkPanels(const GtkPanels&) = delete;
    GtkPanels& operator=(const GtkPanels&) = delete;

    std::optional<double> screen_height() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        // In the window list's own measure: the root window's pixels.
        return HeightOfScreen(DefaultScreenOfDisplay(GDK_DISPLAY_XDISPLAY(display)));
    }

    // The monitors, in the window list's measure (the root window's pixels), turned to the panels' frames,
    // whose y runs up from the bottom of the root window.
    std::vector<mac::Rect> screens() override {
        std::vector<mac::Rect> screens;
        GdkDisplay* display = gdk_display_get_default();
        const auto height = screen_height();
        if (!display || !height) return screens;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const double scale = gdk_monitor_get_scale_factor(monitor);
            screens.push_back({.x = area.x * scale,
                               .y = *height - (area.y + area.height) * scale,
                               .width = area.width * scale,
                               .height = area.height * scale});
        }
        return screens;
    }

    std::unique_ptr<mac::FramePanels> make(std::int64_t tag, std::string_view go,
                                           std::string_view halt) override {
        auto made = std::make_unique<GtkFramePanels>(listeners_, tag, go, halt);
        if (made->number(Window::border) <= 0 || made->number(Window::pill) <= 0) return nullptr;
        return made;
    }

    void listen(mac::PanelEvents events) override {
        listeners_->events = std::move(events);
        if (root_) return;
        GdkDisplay* display = gdk_display_get_default();
        active_ = XInternAtom(GDK_DISPLAY_XDISPLAY(display), "_NET_ACTIVE_WINDOW", False);
        pid_ = XInternAtom(GDK_DISPLAY_XDISPLAY(display), "_NET_WM_PID", False);
        root_ = gdk_get_default_root_window();
        gdk_window_set_events(
            root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(root_, &GtkPanels::filter, this);
    }

private:
    // The window manager names the window the member now works in; its app came to the front.
    static GdkFilterReturn filter(GdkXEvent* given, GdkEvent*, gpointer data) {
        const auto& event = *static_cast<XEvent*>(given);
        auto& panels = *static_cast<GtkPanels*>(data);
        if (event.type != PropertyNotify || event.xproperty.atom != panels.active_)
            return GDK_FILTER_CONTINUE;
        Display* display = event.xproperty.display;
        GdkDisplay* gdk = gdk_window_get_display(panels.root_);
        gdk_x11_display_error_trap_push(gdk);
        std::optional<unsigned long> pid;
        if (const auto window = cardinal(display, event.xproperty.window, panels.active_, XA_WINDOW);
            window && *window != 0)
            pid = cardinal(display, static_cast<::Window>(*window), panels.pid_, XA_CARDINAL);
        gdk_x11_display_error_trap_pop_ignored(gdk);
        const auto& fronted = panels.listeners_->events.fronted;
        if (pid && *pid > 0 && fronted) fronted(static_cast<std::int64_t>(*pid));
        return GDK_FILTER_CONTINUE;
    }

    std::shared_ptr<Listeners> listeners_;
    GdkWindow* root_ = nullptr;
    Atom active_ = 0;
    Atom pid_ = 0;
};

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) mac::Panels* wenlox_open_panels(std::string* why) {
    if (!gtk_init_check(nullptr, nullptr)) {
        if (why) *why = "GTK could not open the display";
        return nullptr;
    }
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        if (why) *why = "the display is not an X display";
        return nullptr;
    }
    return new shell::gtk::GtkPanels;
}
static_assert(std::is_same_v<decltype(&wenlox_open_panels), mac::gtk::OpenPanels>);
