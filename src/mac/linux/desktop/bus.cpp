#include "mac/linux/desktop/bus.hpp"

namespace mac::desktop {
namespace {

// Takes a floating value that is not passed on.
void drop(GVariant* arguments) {
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
}

gboolean woken(gpointer) {
    return G_SOURCE_REMOVE;
}

}  // namespace

gio::Object<GDBusConnection> Bus::get() {
    std::lock_guard hold{mutex_};
    if (connection_ && !g_dbus_connection_is_closed(connection_.get()))
        return gio::Object<GDBusConnection>{G_DBUS_CONNECTION(g_object_ref(connection_.get()))};
    connection_.reset();
    const auto address = where();
    if (!address) return nullptr;
    GError* raw = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    const gio::Error error{raw};
    if (!connection_) return nullptr;
    return gio::Object<GDBusConnection>{G_DBUS_CONNECTION(g_object_ref(connection_.get()))};
}

std::optional<std::string> Bus::where() const {
    if (type_ == G_BUS_TYPE_SESSION) return gio::session_bus();
    GError* raw = nullptr;
    const gio::Text address{g_dbus_address_get_for_bus_sync(type_, nullptr, &raw)};
    const gio::Error error{raw};
    if (!address) return std::nullopt;
    return std::string{address.get()};
}

gio::Variant call(Bus& bus, const char* name, const char* path, const char* interface, const char* method,
                  GVariant* arguments, const GVariantType* reply, gint limit_ms) {
    const auto connection = bus.get();
    if (!connection) {
        drop(arguments);
        return nullptr;
    }
    GError* raw = nullptr;
    gio::Variant answered{g_dbus_connection_call_sync(connection.get(), name, path, interface, method,
                                                      arguments, reply, G_DBUS_CALL_FLAGS_NONE, limit_ms,
                                                      nullptr, &raw)};
    const gio::Error error{raw};
    return answered;
}

bool send(Bus& bus, const char* name, const char* path, const char* interface, const char* method,
          GVariant* arguments) {
    const auto connection = bus.get();
    if (!connection) {
        drop(arguments);
        return false;
    }
    const gio::Object<GDBusMessage> message{g_dbus_message_new_method_call(name, path, interface, method)};
    if (arguments) g_dbus_message_set_body(message.get(), arguments);
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* raw = nullptr;
    const bool sent = g_dbus_connection_send_message(connection.get(), message.get(),
                                                     G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, &raw);
    const gio::Error error{raw};
    return sent;
}

GMainContext* own_context() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    return context;
}

void turn(GMainContext* context, gint limit_ms) {
    GSource* wake = g_timeout_source_new(static_cast<guint>(limit_ms));
    g_source_set_callback(wake, &woken, nullptr, nullptr);
    g_source_attach(wake, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
}

void let_go(GMainContext* context) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace mac::desktop
