// Files dragged out of one of the program's windows (mac/linux/gtk.hpp's `DragFiles`): a GTK drag whose
// source is the window itself, begun where the pointer is while its first button is held, carrying the files
// as a list of file addresses (text/uri-list), as file managers and desktops take them. The program's source
// says which operations a drop may make and hears how the drag ended.
#include <gtk/gtk.h>

#include <string>
#include <type_traits>
#include <vector>

#include "mac/dragging.hpp"
#include "mac/linux/gtk.hpp"

namespace shell::gtk {
namespace {

using mac::Dragging;

constexpr const char* kUriList = "text/uri-list";

// One drag, from its beginning until GTK says it ended; the window's signals carry it.
struct Carried {
    std::vector<std::string> uris;
    Dragging::Source* source = nullptr;
    GtkWidget* window = nullptr;
    bool failed = false;
    gulong handlers[3] = {};
};

GtkWidget* window_of(const std::string& label) {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = windows; at && !found; at = at->next) {
        const auto* named =
            static_cast<const char*>(g_object_get_data(G_OBJECT(at->data), mac::gtk::kWindowLabel));
        if (named && label == named) found = GTK_WIDGET(at->data);
    }
    g_list_free(windows);
    return found;
}

void data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer held) {
    auto& carried = *static_cast<Carried*>(held);
    std::vector<gchar*> uris;
    for (auto& uri : carried.uris)
        uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

gboolean drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer held) {
    static_cast<Carried*>(held)->failed = true;
    // Nothing is animated back: the page's own files stay where they were shown.
    return TRUE;
}

void drag_end(GtkWidget*, GdkDragContext* context, gpointer held) {
    auto* carried = static_cast<Carried*>(held);
    const GdkDragAction action =
        carried->failed ? GdkDragAction(0) : gdk_drag_context_get_selected_action(context);
    for (const gulong handler : carried->handlers)
        g_signal_handler_disconnect(carried->window, handler);
    g_object_unref(carried->window);
    const unsigned operation = (action & GDK_ACTION_MOVE)   ? Dragging::kMove
                               : (action & GDK_ACTION_COPY) ? Dragging::kCopy
                                                            : 0;
    Dragging::Source* source = carried->source;
    delete carried;
    source->ended(operation);
}

}  // namespace
}  // namespace shell::gtk

extern "C" __attribute__((visibility("default"))) bool wenlox_drag_files(
    const std::string* window, const std::vector<std::string>* files, mac::Dragging::Source* source) {
    using namespace shell::gtk;
    if (!gdk_display_get_default()) return false;
    GtkWidget* widget = window_of(*window);
    GdkWindow* drawn = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!drawn || !gtk_widget_get_mapped(widget)) return false;

    // Begun only while the first button is held, where the pointer is in the window.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gint x = 0;
    gint y = 0;
    GdkModifierType held = GdkModifierType(0);
    gdk_window_get_device_position(drawn, pointer, &x, &y, &held);
    if (!(held & GDK_BUTTON1_MASK)) return false;

    auto* carried = new Carried;
    for (const std::string& file : *files) {
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (!uri) continue;
        carried->uris.emplace_back(uri);
        g_free(uri);
    }
    if (carried->uris.empty()) {
        delete carried;
        return false;
    }
    carried->source = source;
    carried->window = GTK_WIDGET(g_object_ref(widget));
    // Where a drop may land is not told to the source here: a drop leaves the program's window.
    const unsigned offered = source->allowed(Dragging::Context::outside);
    const GdkDragAction actions = GdkDragAction(((offered & Dragging::kCopy) ? GDK_ACTION_COPY : 0) |
                                                ((offered & Dragging::kMove) ? GDK_ACTION_MOVE : 0));
    carried->handlers[0] = g_signal_connect(widget, "drag-data-get", G_CALLBACK(&data_get), carried);
    carried->handlers[1] = g_signal_connect(widget, "drag-failed", G_CALLBACK(&drag_failed), carried);
    carried->handlers[2] = g_signal_connect(widget, "drag-end", G_CALLBACK(&drag_end), carried);

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(targets, gdk_atom_intern_static_string(kUriList), 0, 0);
    GdkDragContext* begun = gtk_drag_begin_with_coordinates(widget, targets, actions, 1, nullptr, x, y);
    gtk_target_list_unref(targets);
    if (!begun) {
        for (const gulong handler : carried->handlers)
            g_signal_handler_disconnect(widget, handler);
        g_object_unref(widget);
        delete carried;
        return false;
    }
    gtk_drag_set_icon_default(begun);
    return true;
}
static_assert(std::is_same_v<decltype(&wenlox_drag_files), mac::gtk::DragFiles>);
