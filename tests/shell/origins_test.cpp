// The program's own pages: the built-in pages and the web app's, which alone the windows show and tell.
#include "shell/origins.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace shell {
namespace {

TEST(Origins, TheWebAppIsItsHostBareOrWithWwwOverHttpsOnItsPort) {
    EXPECT_EQ(web_app("Wenlox.Example").host, "wenlox.example");
    EXPECT_EQ(web_app("wenlox.example").port, 443);
    EXPECT_EQ(web_app("localhost:20451").host, "localhost");
    EXPECT_EQ(web_app("localhost:20451").port, 20451);

    const WebApp app = web_app("wenlox.example");
    const struct {
        std::string_view address;
        bool own;
    } cases[] = {
        {"https://wenlox.example/desktop", true},
        {"https://www.wenlox.example/glance?x=1", true},
        {"https://WWW.Wenlox.Example:443/", true},
        {"wenlox-page://localhost/index.html", true},
        {"blob:https://www.wenlox.example/9b2c-11", true},
        {"blob:wenlox-page://localhost/9b2c-11", true},
        {"http://www.wenlox.example/desktop", false},
        {"https://www.wenlox.example:8443/", false},
        {"https://app.wenlox.example/", false},
        {"https://wenlox.example.evil.example/", false},
        {"https://evil.example/?https://wenlox.example/", false},
        {"https://evil.example\\@wenlox.example/", false},
        {"blob:https://evil.example/9b2c", false},
        {"blob:blob:https://wenlox.example/9b2c", false},
        {"data:text/html,hi", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(own_page(c.address, app), c.own) << c.address;

    EXPECT_TRUE(own_page("https://www.localhost:20451/desktop", web_app("localhost:20451")));
    EXPECT_FALSE(own_page("https://www.localhost/desktop", web_app("localhost:20451")));
}

}  // namespace
}  // namespace shell
