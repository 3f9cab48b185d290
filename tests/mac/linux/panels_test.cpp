// Where this build draws the working frame: only on an X display, through the desktop module. Headless and
// in a Wayland session it does not even try; where the module cannot be loaded it says so, and the agent
// works on unframed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mac/panels.hpp"
#include "support/stand_ins.hpp"

namespace {

struct Session {
    const char* what;
    std::optional<std::string> display, wayland, type;
    bool tried;  // the module was looked for (and, beside the tests, not found)
};

TEST(LinuxPanels, TheFrameIsDrawnOnlyOnAnXDisplay) {
    const Session sessions[] = {
        {"headless", std::nullopt, std::nullopt, std::nullopt, false},
        {"a Wayland display", ":0", "wayland-0", std::nullopt, false},
        {"a Wayland session", ":0", std::nullopt, "wayland", false},
        {"an X display without the module", ":0", std::nullopt, "x11", true},
    };
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.what);
        test_support::ScopedEnv display{"DISPLAY", session.display};
        test_support::ScopedEnv wayland{"WAYLAND_DISPLAY", session.wayland};
        test_support::ScopedEnv type{"XDG_SESSION_TYPE", session.type};
        testing::internal::CaptureStderr();
        const auto panels = mac::built_in<mac::Panels>();
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(panels);
        EXPECT_EQ(panels->screen_height(), std::nullopt);
        EXPECT_EQ(panels->make(1, "Continue", "Stop"), nullptr);
        EXPECT_EQ(said.starts_with("[wenlox] the working frame is not drawn: "), session.tried) << said;
    }
}

}  // namespace
