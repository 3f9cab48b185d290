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
#include "support/notification_server.hpp"
#include "support/processes.hpp"
#include "support/session_bus.hpp"

namespace mac {
namespace {

using namespace std::chrono_literals;
using base::Json;

constexpr const char* kName = "org.freedesktop.Notifications";

bool owned() {
    return test_support::name_owned(kName);
}

using MockServer = test_support::NotificationServer;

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

// A file's name in a body reaches the member as it is written, whether the server reads markup or not.
TEST_F(DesktopNotifications, ABodyIsShownAsItsPlainTextOnEveryServer) {
    const std::string body = "Added Q&A <draft>.txt to Downloads in Team. A folder isn't added.";
    const struct {
        std::string capabilities;  // empty: the server's own, markup among them
        std::string received;
    } servers[] = {
        {"", "Added Q&amp;A &lt;draft&gt;.txt to Downloads in Team. A folder isn't added."},
        {"body actions", body},
    };
    for (const auto& one : servers) {
        SCOPED_TRACE(one.capabilities);
        ASSERT_TRUE(test_support::eventually([] { return !owned(); }));
        MockServer server{one.capabilities};
        ASSERT_EQ(post("Added", body, "share:1"), (Json{{"shown", true}}));
        ASSERT_TRUE(test_support::eventually([&] { return server.posted().size() == 1; }));
        EXPECT_EQ(server.posted()[0].body, one.received);
    }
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
