// The system's notification center: whether there is one, whether the program may post (and asking the
// member), posting a notification under an identifier, taking delivered ones back, and hearing clicks on
// them. The answers about permission come through completions that may come late, twice or never: whoever
// waits for them bounds the wait itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

struct Notifications {
    // The system's own numbering.
    enum class Status { not_determined = 0, denied = 1, authorised = 2, provisional = 3, ephemeral = 4 };
    enum class Level { passive, active };

    // What a click was: the body of the notification, or the member dismissing it.
    static constexpr std::string_view kDefaultAction = "com.apple.UNNotificationDefaultActionIdentifier";
    static constexpr std::string_view kDismissAction = "com.apple.UNNotificationDismissActionIdentifier";

    struct Post {
        std::string identifier;  // a post under the identifier of one still shown takes its place
        std::string title;
        std::string body;  // empty: none
        std::optional<Level> level;
        std::optional<std::string> thread;  // notifications of one thread are grouped
        std::string carried;                // handed back with a click
    };

    struct Click {
        std::string action;
        std::optional<std::string> carried;  // nothing when the notification carried no text
    };

    virtual ~Notifications() = default;

    // Whether there is a notification center the program can reach now.
    virtual bool available() = 0;
    // The program's permission, told to `done` (late, more than once, or never).
    virtual void status(std::function<void(Status)> done) = 0;
    // Asks the member to allow alerts and sounds; `done` hears whether they were granted (same terms).
    virtual void ask(std::function<void(bool)> done) = 0;
    // Shows a notification at once; nobody hears how that went.
    virtual void post(Post post) = 0;
    // Takes back the delivered notifications of those identifiers.
    virtual void withdraw(std::vector<std::string> identifiers) = 0;
    // From now on, clicks on the program's notifications go to `clicked` (in place of any before it).
    virtual void listen(std::function<void(Click)> clicked) = 0;
};

template <>
std::unique_ptr<Notifications> built_in<Notifications>();

inline Notifications& notifications() {
    return Slot<Notifications>::get();
}

}  // namespace mac
