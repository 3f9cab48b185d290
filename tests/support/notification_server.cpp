#include "support/notification_server.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace test_support {
namespace {

constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kNotificationsMock = "org.freedesktop.DBus.Mock";

GVariant* notifications_call(const char* method, GVariant* arguments) {
    return bus_call(NotificationServer::kName, kNotificationsPath, kNotificationsMock, method, arguments);
}

}  // namespace

NotificationServer::NotificationServer(std::string capabilities) {
    std::vector<std::string> args{"-m", "dbusmock", "--session", "-t", "notification_daemon"};
    if (!capabilities.empty()) {
        args.emplace_back("-p");
        args.push_back(base::Json{{"capabilities", capabilities}}.dump());
    }
    auto started = base::proc::start({.program = "/usr/bin/python3", .args = std::move(args)});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    mock_ = std::move(*started);
    EXPECT_TRUE(eventually([] { return name_owned(kName); }));
}

std::vector<GVariant*> NotificationServer::calls(const char* method) const {
    std::vector<GVariant*> out;
    GVariant* reply = notifications_call("GetMethodCalls", g_variant_new("(s)", method));
    if (!reply) return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        GVariant* one = g_variant_get_child_value(list, i);
        out.push_back(g_variant_get_child_value(one, 1));
        g_variant_unref(one);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
}

std::vector<Posted> NotificationServer::posted() const {
    std::vector<Posted> out;
    for (GVariant* args : calls("Notify")) {
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout; each a variant
        const auto arg = [&](gsize at) {
            GVariant* boxed = g_variant_get_child_value(args, at);
            GVariant* value = g_variant_get_variant(boxed);
            g_variant_unref(boxed);
            return value;
        };
        Posted one;
        GVariant* replaces = arg(1);
        one.replaces = g_variant_get_uint32(replaces);
        GVariant* summary = arg(3);
        one.summary = g_variant_get_string(summary, nullptr);
        GVariant* body = arg(4);
        one.body = g_variant_get_string(body, nullptr);
        GVariant* actions = arg(5);
        for (gsize j = 0; j < g_variant_n_children(actions); ++j) {
            GVariant* action = g_variant_get_child_value(actions, j);
            one.actions.emplace_back(g_variant_get_string(action, nullptr));
            g_variant_unref(action);
        }
        GVariant* hints = arg(6);
        if (GVariant* urgency = g_variant_lookup_value(hints, "urgency", G_VARIANT_TYPE_BYTE)) {
            one.urgency = g_variant_get_byte(urgency);
            g_variant_unref(urgency);
        }
        for (GVariant* done : {replaces, summary, body, actions, hints, args})
            g_variant_unref(done);
        out.push_back(std::move(one));
    }
    return out;
}

std::size_t NotificationServer::closed() const {
    const auto list = calls("CloseNotification");
    for (GVariant* args : list)
        g_variant_unref(args);
    return list.size();
}

void NotificationServer::emit(const char* signal, const char* signature, GVariantBuilder* arguments) const {
    if (GVariant* reply =
            notifications_call("EmitSignal", g_variant_new("(sssav)", kName, signal, signature, arguments)))
        g_variant_unref(reply);
}

void NotificationServer::action_invoked(std::uint32_t id, const char* action) const {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_string(action));
    emit("ActionInvoked", "us", &args);
}

void NotificationServer::notification_closed(std::uint32_t id, std::uint32_t reason) const {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "v", g_variant_new_uint32(reason));
    emit("NotificationClosed", "uu", &args);
}

}  // namespace test_support
