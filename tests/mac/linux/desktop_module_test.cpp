#include <dlfcn.h>

#include <memory>

#include <gtest/gtest.h>

#include "mac/linux/desktop/module.hpp"
#include "support/stand_ins.hpp"

namespace {

// The module as the program finds it beside itself: it loads on its own (every symbol it needs is in its
// libraries, none in the program) and hands out each service.
TEST(DesktopModule, LoadsBesideTheProgramAndHandsOutEachService) {
    const auto path = test_support::tool("wenlox-desktop.so");
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    for (const char* entry : {"wenlox_desktop_file_index", "wenlox_desktop_opener",
                              "wenlox_desktop_workspace", "wenlox_desktop_notifications"})
        EXPECT_NE(::dlsym(handle, entry), nullptr) << entry;

    using Made = mac::Workspace* (*)();
    const auto made = reinterpret_cast<Made>(::dlsym(handle, "wenlox_desktop_workspace"));
    ASSERT_NE(made, nullptr);
    const std::unique_ptr<mac::Workspace> workspace{made()};
    EXPECT_TRUE(workspace->running().empty());
    EXPECT_FALSE(workspace->terminate(1));
}

}  // namespace
