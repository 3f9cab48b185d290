// The desktop module's own: the icon its windows carry, which the window list and the task bar show.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <vector>

namespace shell::gtk {

// Every window's icon from here on, made of the pictures that can be read (PNG files, one for each size);
// with none read, GTK's own stays.
inline void set_default_icon(const std::vector<std::filesystem::path>& pictures) {
    GList* icons = nullptr;
    for (const auto& picture : pictures)
        if (GdkPixbuf* read = gdk_pixbuf_new_from_file(picture.c_str(), nullptr))
            icons = g_list_append(icons, read);
    if (!icons) return;
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace shell::gtk
