// The desktop's notification service, always allowed, keeping what it was asked to show.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mac/notifications.hpp"

namespace test_support {

struct KeptNotifications final : ::mac::Notifications {
    bool available() override { return true; }
    void status(std::function<void(Status)> done) override { done(Status::authorised); }
    void ask(std::function<void(bool)> done) override { done(true); }
    void post(Post post) override { posts.push_back(std::move(post)); }
    void withdraw(std::vector<std::string>) override {}
    void listen(std::function<void(Click)>) override {}
    std::vector<Post> posts;
};

}  // namespace test_support
