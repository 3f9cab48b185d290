// This build's notification center over libnotify, on the private session bus the desktop tests run on, with
// python3-dbusmock's notification daemon as the server.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/proc.hpp"
#include "commands/dispatch.hpp"
#include "desktop/notify.hpp"
#include "mac/notifications.hpp"
#include "support/fake_app.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace mac {
namespace {

using namespace std::chrono_literals;
using base::Json;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

GVariant* call(const char* method, GVariant* arguments) {
    return test_support::bus_call(kName, kPath, kMock, method, arguments);
}

bool owned() {
    return test_support::name_owned(kName);
}

// One Notify call as the server got it.
struct Posted {
    std::uint32_t replaces;
    std::string summary, body;
    std::vector<std::string> actions;
    std::optional<std::uint8_t> urgency;
};

// python3-dbusmock playing the desktop's notification server.
class MockServer {
public:
    MockServer() {
        auto started =
            base::proc::start({.program = "/usr/bin/python3",
                               .args = {"-m", "dbusmock", "--session", "-t", "notification_daemon"}});
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        mock_ = std::move(*started);
        EXPECT_TRUE(test_support::eventually(owned));
    }

    // The calls of a method, each as its arguments.
    std::vector<GVariant*> calls(const char* method) const {
        std::vector<GVariant*> out;
        GVariant* reply = call("GetMethodCalls", g_variant_new("(s)", method));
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

    std::vector<Posted> posted() const {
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

    std::size_t closed() const {
        const auto list = calls("CloseNotification");
        for (GVariant* args : list)
            g_variant_unref(args);
        return list.size();
    }

    // Has the server send a signal of its interface.
    void emit(const char* signal, const char* signature, GVariantBuilder* arguments) const {
        if (GVariant* reply =
                call("EmitSignal", g_variant_new("(sssav)", kName, signal, signature, arguments)))
            g_variant_unref(reply);
    }
    void action_invoked(std::uint32_t id, const char* action) const {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
        g_variant_builder_add(&args, "v", g_variant_new_string(action));
        emit("ActionInvoked", "us", &args);
    }
    void notification_closed(std::uint32_t id, std::uint32_t reason) const {
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
        g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
        g_variant_builder_add(&args, "v", g_variant_new_uint32(reason));
        emit("NotificationClosed", "uu", &args);
    }

private:
    base::proc::Started mock_;
};

class DesktopNotifications : public ::testing::Test {
protected:
    DesktopNotifications() {
        app.manage(std::make_shared<desktop::notify::Notify>());
        app.handle_commands(commands::handler(app));
    }

    Json post(std::string title, std::string body, std::string tag, std::string level = "active") {
        return *app.call("main", "notify",
                         {{"title", title},
                          {"body", body},
                          {"tag", tag},
                          {"level", level},
                          {"open", {{"lane", "brief"}}}});
    }

    Installed<Notifications> center{built_in<Notifications>()};
    test_support::FakeApp app;
};

TEST_F(DesktopNotifications, PostsReplacesClosesAndHearsClicks) {
    MockServer server;
    const auto main = *app.build_window({.label = "main", .visible = false, .focused = false});
    desktop::notify::init(app);
    EXPECT_EQ(*app.call("main", "notify_status"), (Json{{"allowed", "yes"}}));

    ASSERT_EQ(post("Saved", "The brief is back", "save:1", "passive"), (Json{{"shown", true}}));
    ASSERT_TRUE(test_support::eventually([&] { return server.posted().size() == 1; }));
    auto posted = server.posted();
    EXPECT_EQ(posted[0].replaces, 0u);
    EXPECT_EQ(posted[0].summary, "Saved");
    EXPECT_EQ(posted[0].body, "The brief is back");
    EXPECT_EQ(posted[0].actions, (std::vector<std::string>{"default", "Open"}));
    EXPECT_EQ(posted[0].urgency, 0);

    // The same tag again takes the place of the one shown: the server's id 1.
    ASSERT_EQ(post("Saved again", "", "save:1"), (Json{{"shown", true}}));
    ASSERT_TRUE(test_support::eventually([&] { return server.posted().size() == 2; }));
    posted = server.posted();
    EXPECT_EQ(posted[1].replaces, 1u);
    EXPECT_EQ(posted[1].summary, "Saved again");
    EXPECT_EQ(posted[1].body, "");
    EXPECT_EQ(posted[1].urgency, 1);

    EXPECT_EQ(*app.call("main", "notify_withdraw", {{"tags", {"save:1", "other"}}}),
              (Json{{"withdrawn", 2}}));
    ASSERT_TRUE(test_support::eventually([&] { return server.closed() == 1; }));

    // A click on another one brings the main window up and tells the pages.
    ASSERT_EQ(post("Done", "", "done:1"), (Json{{"shown", true}}));
    ASSERT_TRUE(test_support::eventually([&] { return server.posted().size() == 3; }));
    EXPECT_EQ(server.posted()[2].replaces, 0u);
    server.action_invoked(2, "default");
    ASSERT_TRUE(test_support::eventually([&] { return app.emitted().size() == 1; }));
    const Json told{{"tag", "done:1"}, {"open", {{"lane", "brief"}}}};
    EXPECT_EQ(app.emitted()[0], (std::pair<std::string, Json>{"notify-open", told}));
    app.settle();
    EXPECT_EQ(main->visible(), true);

    // One the member closed is a dismissal: nothing is told. The click after it is, so the closing was heard
    // by then.
    ASSERT_TRUE(main->hide());
    app.settle();
    ASSERT_EQ(post("Later", "", "later:1"), (Json{{"shown", true}}));
    ASSERT_TRUE(test_support::eventually([&] { return server.posted().size() == 4; }));
    server.notification_closed(3, 2);
    server.action_invoked(3, "default");
    server.action_invoked(2, "default");
    ASSERT_TRUE(test_support::eventually([&] { return app.emitted().size() == 2; }));
    EXPECT_EQ(app.emitted()[1], (std::pair<std::string, Json>{"notify-open", told}));
}

TEST_F(DesktopNotifications, WithoutAServerThereIsNoCenter) {
    ASSERT_FALSE(owned());
    auto answer = std::async(std::launch::async, [&] { return post("Hi", "", "t"); });
    // No wait for an answer that cannot come.
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), (Json{{"shown", false}, {"why", "unavailable"}}));
    EXPECT_EQ(*app.call("main", "notify_status"), (Json{{"allowed", "unavailable"}}));
    EXPECT_EQ(*app.call("main", "notify_withdraw", {{"tags", {"t"}}}), (Json{{"withdrawn", 1}}));
}

}  // namespace
}  // namespace mac
