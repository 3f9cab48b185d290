// The main window's page scripts as texts; node runs them (tests/page/window_scripts_test.js).
#include <gtest/gtest.h>

#include <string>

#include "main/window_scripts.hpp"
#include "wenlox/build.hpp"

namespace {

TEST(WindowScripts, TheAppAddressLineWritesTheAddressAsAJsonString) {
    EXPECT_EQ(wenlox::scripts::app_address("https://www.wenlox.example/desktop"),
              R"(window.__WENLOX_APP_URL__ = "https://www.wenlox.example/desktop";)");
    EXPECT_EQ(wenlox::scripts::app_address(R"(https://a.example/d?q="x"\y)"),
              R"(window.__WENLOX_APP_URL__ = "https://a.example/d?q=\"x\"\\y";)");
    EXPECT_EQ(wenlox::scripts::app_address(""), R"(window.__WENLOX_APP_URL__ = "";)");
}

TEST(WindowScripts, TheDesktopAddressIsTheWebAppsDesktopPageOnItsWwwHost) {
    EXPECT_EQ(wenlox::scripts::desktop_address(), "https://" + std::string{build::kWebWwwHost} + "/desktop");
}

}  // namespace
