// The desktop's notification server, reached through libnotify: there is a center while a server owns (or
// the bus can start one for) org.freedesktop.Notifications on the session bus. The desktop keeps no
// permission to ask for, so a reachable center is an authorised one. A post is one notification with a
// default action, so that a click on it comes back with the text it carries; a post under the identifier of
// one still shown replaces it; a notification the member closes is a dismissal. Notifications here have no
// threads: the grouping is dropped.
//
// libnotify answers its signals on the main context that was the thread default when it first reached the
// server, so every call into it runs on one thread of this center's own, which runs that context for as long
// as the center lives.
#include <gio/gio.h>
#include <libnotify/notify.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"
#include "mac/notifications.hpp"

namespace mac {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kAppName = "wenlox";
// The label of the default action; servers show it, if at all, as the notification's own button.
constexpr const char* kOpenAction = "default";
constexpr const char* kOpenLabel = "Open";
// How long asking the bus whether there is a server may take.
constexpr int kAskBusMs = 1000;
// The server's reason for a notification the member closed.
constexpr NotifyClosedReason kClosedByMember = NOTIFY_CLOSED_REASON_DISMISSED;

// What `read` makes of the session bus's own answer to `method`; false when there is no bus or no answer.
bool bus_says(const char* method, GVariant* args, const std::function<bool(GVariant*)>& read) {
    gio::Error error;
    GError* raw = nullptr;
    const gio::Object<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw)};
    error.reset(raw);
    if (!bus) {
        if (args) g_variant_unref(g_variant_ref_sink(args));
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskBusMs, nullptr, &raw);
    error.reset(raw);
    if (!reply) return false;
    const bool said = read(reply);
    g_variant_unref(reply);
    return said;
}

// The body as the server is to read it. A server that reads markup in bodies would take a file name's "<" or
// "&" for a tag or an entity, and show the words cut, or nothing; a post's body is plain text, so it is
// escaped for such a server alone (another shows an escape as it stands).
std::string for_server(const std::string& body) {
    bool markup = false;
    GList* capabilities = notify_get_server_caps();
    for (GList* one = capabilities; one; one = one->next)
        markup = markup || g_strcmp0(static_cast<const char*>(one->data), "body-markup") == 0;
    g_list_free_full(capabilities, g_free);
    if (!markup) return body;
    // Only what opens a tag or an entity: quotes mean nothing outside a tag, and a server that reads markup
    // only in part would show their escapes.
    std::string out;
    out.reserve(body.size());
    for (const char c : body) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

class LinuxNotifications final : public Notifications {
public:
    LinuxNotifications() {
        thread_ = std::jthread([this] {
            g_main_context_push_thread_default(context_);
            g_main_loop_run(loop_);
            for (auto& [identifier, shown] : shown_) {
                g_signal_handlers_disconnect_by_data(shown.notification, this);
                g_object_unref(shown.notification);
            }
            shown_.clear();
            // What is still queued for the context (a deferred release, say) runs before it goes.
            while (g_main_context_iteration(context_, FALSE)) {
            }
            g_main_context_pop_thread_default(context_);
        });
    }
    ~LinuxNotifications() override {
        // Queued, so that it ends the loop even when the loop has not begun yet.
        run([this] { g_main_loop_quit(loop_); });
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    LinuxNotifications(const LinuxNotifications&) = delete;
    LinuxNotifications& operator=(const LinuxNotifications&) = delete;

    bool available() override {
        const auto yes = [](GVariant* reply) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            return owned == TRUE;
        };
        if (bus_says("NameHasOwner", g_variant_new("(s)", kName), yes)) return true;
        // A server the bus starts on demand counts too.
        return bus_says("ListActivatableNames", nullptr, [](GVariant* reply) {
            GVariant* names = g_variant_get_child_value(reply, 0);
            bool found = false;
            for (gsize i = 0; !found && i < g_variant_n_children(names); ++i) {
                const gchar* name = nullptr;
                g_variant_get_child(names, i, "&s", &name);
                found = g_strcmp0(name, kName) == 0;
            }
            g_variant_unref(names);
            return found;
        });
    }

    void status(std::function<void(Status)> done) override {
        if (available()) done(Status::authorised);
    }

    void ask(std::function<void(bool)> done) override { done(available()); }

    void post(Post post) override {
        run([this, post = std::move(post)] { show(post); });
    }

    void withdraw(std::vector<std::string> identifiers) override {
        run([this, identifiers = std::move(identifiers)] {
            for (const std::string& identifier : identifiers)
                if (const auto found = shown_.find(identifier); found != shown_.end())
                    (void)notify_notification_close(found->second.notification, nullptr);
        });
    }

    void listen(std::function<void(Click)> clicked) override {
        std::lock_guard hold{listener_mutex_};
        listener_ = std::move(clicked);
    }

private:
    struct Shown {
        NotifyNotification* notification;
        std::string carried;
    };

    // Runs the job on the center's thread.
    void run(std::function<void()> job) {
        auto* held = new std::function<void()>(std::move(job));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            +[](gpointer data) {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            held, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // On the center's thread, from here on.
    void show(const Post& post) {
        if (!notify_is_initted() && !notify_init(kAppName)) return;
        const std::string shown_body = for_server(post.body);
        const char* body = shown_body.empty() ? nullptr : shown_body.c_str();
        auto found = shown_.find(post.identifier);
        if (found == shown_.end()) {
            NotifyNotification* made = notify_notification_new(post.title.c_str(), body, nullptr);
            g_signal_connect(made, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer self) {
                                 static_cast<LinuxNotifications*>(self)->closed(closed);
                             }),
                             this);
            found = shown_.emplace(post.identifier, Shown{made, {}}).first;
        } else {
            (void)notify_notification_update(found->second.notification, post.title.c_str(), body, nullptr);
            notify_notification_clear_actions(found->second.notification);
        }
        found->second.carried = post.carried;
        NotifyNotification* notification = found->second.notification;
        notify_notification_set_app_name(notification, kAppName);
        notify_notification_set_urgency(
            notification, post.level == Level::passive ? NOTIFY_URGENCY_LOW : NOTIFY_URGENCY_NORMAL);
        notify_notification_add_action(
            notification, kOpenAction, kOpenLabel,
            +[](NotifyNotification* pressed, char* action, gpointer self) {
                static_cast<LinuxNotifications*>(self)->pressed(pressed, action);
            },
            this, nullptr);
        if (!notify_notification_show(notification, nullptr)) forget(found);
    }

    void pressed(NotifyNotification* notification, const char* action) {
        for (const auto& [identifier, shown] : shown_)
            if (shown.notification == notification) {
                const std::string_view which = action ? action : "";
                tell({.action = std::string{which == kOpenAction ? kDefaultAction : which},
                      .carried = shown.carried});
                return;
            }
    }

    void closed(NotifyNotification* notification) {
        for (auto found = shown_.begin(); found != shown_.end(); ++found) {
            if (found->second.notification != notification) continue;
            const std::string carried = found->second.carried;
            forget(found);
            if (notify_notification_get_closed_reason(notification) == kClosedByMember)
                tell({.action = std::string{kDismissAction}, .carried = carried});
            return;
        }
    }

    // Drops a notification: its object is released once the signal that may be telling of it is over.
    void forget(std::map<std::string, Shown>::iterator found) {
        NotifyNotification* notification = found->second.notification;
        shown_.erase(found);
        g_signal_handlers_disconnect_by_data(notification, this);
        GSource* later = g_idle_source_new();
        g_source_set_callback(
            later,
            +[](gpointer object) {
                g_object_unref(object);
                return G_SOURCE_REMOVE;
            },
            notification, nullptr);
        g_source_attach(later, context_);
        g_source_unref(later);
    }

    void tell(Click click) {
        std::function<void(Click)> listener;
        {
            std::lock_guard hold{listener_mutex_};
            listener = listener_;
        }
        if (listener) listener(std::move(click));
    }

    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    std::map<std::string, Shown> shown_;  // on the center's thread only
    std::mutex listener_mutex_;
    std::function<void(Click)> listener_;
    std::jthread thread_;  // last: it uses the rest
};

}  // namespace

}  // namespace mac

extern "C" mac::Notifications* wenlox_desktop_notifications() {
    return new mac::LinuxNotifications();
}
