// python3-dbusmock playing the desktop's notification server on a desktop test's session bus (its
// notification_daemon template), started for the test and ended with it: what it was asked to show and
// close, and the signals it sends a program as a server does when the member clicks or closes one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "base/proc.hpp"

namespace test_support {

// One Notify call as the server got it.
struct Posted {
    std::uint32_t replaces;
    std::string summary, body;
    std::vector<std::string> actions;
    std::optional<std::uint8_t> urgency;
};

class NotificationServer {
public:
    // On the session bus once this returns (the test fails when it never comes). `capabilities`, space
    // between, are what it says it can do; empty, the template's own (bodies with markup among them).
    explicit NotificationServer(std::string capabilities = {});

    // The calls of a method, each as its arguments (to be unreffed).
    std::vector<GVariant*> calls(const char* method) const;
    std::vector<Posted> posted() const;
    std::size_t closed() const;

    // The member clicked the action of the notification `id`, or it was closed for `reason`.
    void action_invoked(std::uint32_t id, const char* action) const;
    void notification_closed(std::uint32_t id, std::uint32_t reason) const;

    static constexpr const char* kName = "org.freedesktop.Notifications";

private:
    void emit(const char* signal, const char* signature, GVariantBuilder* arguments) const;
    base::proc::Started mock_;
};

}  // namespace test_support
