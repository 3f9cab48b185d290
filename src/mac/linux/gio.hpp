// What this build's services over GIO share: owners that give GLib's objects, texts and errors back when
// they end.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace mac::gio {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
    void operator()(gchar* text) const { g_free(text); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// A GObject held by one reference.
template <class T>
using Object = std::unique_ptr<T, Unref>;
using Text = std::unique_ptr<gchar, Free>;
using Error = std::unique_ptr<GError, ErrorFree>;

}  // namespace mac::gio
