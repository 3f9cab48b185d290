// The Mac's Accessibility trust and screen-capture access as a test sets them; install it with
// `mac::Installed<mac::Permissions>`.
#pragma once

#include "mac/permissions.hpp"

namespace test_support {

class FakePermissions final : public mac::Permissions {
public:
    // `prompts`, when given, counts the Accessibility prompts asked for; `screen_asks` the screen-capture
    // requests.
    FakePermissions(bool trusted, bool screen, int* prompts = nullptr, int* screen_asks = nullptr)
        : trusted_(trusted), screen_(screen), prompts_(prompts), screen_asks_(screen_asks) {}

    bool trusted() override { return trusted_; }
    bool screen_capture() override { return screen_; }
    void ask_trusted() override {
        if (prompts_) ++*prompts_;
    }
    void ask_screen_capture() override {
        if (screen_asks_) ++*screen_asks_;
    }

private:
    bool trusted_;
    bool screen_;
    int* prompts_;
    int* screen_asks_;
};

}  // namespace test_support
