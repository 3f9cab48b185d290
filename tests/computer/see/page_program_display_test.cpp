// A picture of a web page through the `wenlox` program itself, on the session's X server, against a
// loopback executor: the program draws it with WebKit on its display, the page's scripts off and nothing
// fetched for it; headless, nothing draws it. The picture is kept in the build's folder `screenshots`
// (web-page.jpg), to be looked at whenever the drawing changes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "mac/pictures.hpp"
#include "support/acts_program.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;

struct Colour {
    int red, green, blue;
};

// How many of the picture's pixels lie within a few steps of the colour, out of every 97th.
double share_of(const mac::Bitmap& bitmap, Colour colour) {
    std::size_t near = 0;
    std::size_t looked = 0;
    for (std::size_t at = 0; at + 2 < bitmap.pixels.size(); at += 97 * bitmap.bands) {
        ++looked;
        const auto close = [](int a, int b) { return a - b < 24 && b - a < 24; };
        if (close(bitmap.pixels[at], colour.red) && close(bitmap.pixels[at + 1], colour.green) &&
            close(bitmap.pixels[at + 2], colour.blue))
            ++near;
    }
    return looked ? static_cast<double>(near) / static_cast<double>(looked) : 0;
}

class PageProgram : public testing::Test {
protected:
    PageProgram() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++fetched_;
            response.set_content("", "image/png");
        });
        serving_ = std::jthread([this] { server_.listen_after_bind(); });
    }
    ~PageProgram() override { server_.stop(); }

    // A page painted red, with a picture of the computer's own, one from the network and a script that would
    // paint it blue.
    fs::path page() {
        const fs::path green =
            test_support::write_file(wenlox_.home().parent_path() / "secret.svg",
                                     R"(<svg xmlns="http://www.w3.org/2000/svg" width="1400" )"
                                     R"(height="1050"><rect width="1400" height="1050" )"
                                     R"(fill="#1ec81e"/></svg>)");
        return test_support::write_file(
            wenlox_.home() / "page.html",
            "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#c81e1e}"
            "img{position:absolute;left:0;top:0;width:100%;height:100%}h1{margin:0;padding:40px;color:#fff;"
            "font:bold 64px sans-serif}</style></head><body><h1>Quarterly plan</h1>"
            "<img src=\"file://" +
                green.string() + "\"><img src=\"http://127.0.0.1:" + std::to_string(port_) +
                "/tracker.png\"><script>document.body.style.background='#1e1ec8';</script></body></html>");
    }
    Json see(std::string_view call, std::string_view path = "~/page.html") {
        if (!wenlox_.hand({test_support::act("ComputerSee", call, {{"path", std::string{path}}})}))
            return Json::object();
        return wenlox_.answers({std::string{call}}).at(std::string{call});
    }

    test_support::ActsProgram wenlox_;
    httplib::Server server_;
    int port_ = 0;
    std::atomic<int> fetched_{0};
    std::jthread serving_;
};

TEST_F(PageProgram, OnADisplayTheTopOfThePageIsDrawnWithNoScriptAndNothingFetched) {
    page();
    ASSERT_TRUE(wenlox_.start());
    const Json seen = see("page");
    ASSERT_EQ(seen.value("success", false), true) << seen.dump();
    // The picture on the network is said to be left out; the computer's own file is no address the page may
    // load at all.
    EXPECT_EQ(seen.value("receipt", ""),
              "Looked at page.html, drawn by this computer with no script running; the top of a long page is "
              "what shows. Only its own files in its folder are drawn with it, and nothing from the network; "
              "left out: http://127.0.0.1:" +
                  std::to_string(port_) + "/tracker.png.");
    const auto bytes = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(bytes && bytes->starts_with("\xff\xd8"));
    const fs::path folder = test_support::screenshots();
    const fs::path jpeg = test_support::write_file(folder / "web-page.jpg", *bytes);
    const auto bitmap = mac::pictures().decode(jpeg, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 1400u);
    EXPECT_EQ(bitmap->height, 1050u);
    // Red as the page paints itself: its script did not paint it blue, and the computer's own picture that
    // would cover it green was not shown.
    EXPECT_GT(share_of(*bitmap, {200, 30, 30}), 0.9);
    EXPECT_EQ(share_of(*bitmap, {30, 30, 200}), 0);
    EXPECT_EQ(share_of(*bitmap, {30, 200, 30}), 0);
    EXPECT_EQ(fetched_.load(), 0);
    EXPECT_EQ(seen["witness"]["files"][0].value("path", ""), "~/page.html") << seen["witness"].dump();
}

// A page beside its own style sheet and picture, which are drawn with it, and naming what is not its to draw:
// a file on the network, a hidden one, one that is not there and one its folder only links to.
TEST_F(PageProgram, ThePagesOwnFilesAreDrawnWithItAndWhatIsLeftOutIsSaid) {
    const fs::path site = wenlox_.home() / "site";
    test_support::write_file(site / "style.css", "html,body{margin:0;height:100%;background:#1ec81e}");
    test_support::write_file(site / "img" / "left half.svg",
                             R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" )"
                             R"(preserveAspectRatio="none" viewBox="0 0 10 10">)"
                             R"(<rect width="10" height="10" fill="#1e1ec8"/></svg>)");
    test_support::write_file(site / ".hidden" / "x.css", "body{background:#c81e1e}");
    const fs::path outside =
        test_support::write_file(wenlox_.home() / "outside.css", "body{background:#c81e1e}");
    fs::create_symlink(outside, site / "linked.css");
    test_support::write_file(
        site / "index.html",
        "<!doctype html><html><head><link rel=stylesheet href=\"style.css\">"
        "<link rel=stylesheet href=\"http://127.0.0.1:" +
            std::to_string(port_) +
            "/net.css\">"
            "<link rel=stylesheet href=\".hidden/x.css\"><link rel=stylesheet href=\"linked.css\">"
            "<link rel=stylesheet href=\"gone.css\"></head>"
            "<body><img src=\"img/left%20half.svg\" "
            "style=\"position:absolute;left:0;top:0;width:50%;height:100%\">"
            "</body></html>");
    ASSERT_TRUE(wenlox_.start());
    const Json seen = see("site", "~/site/index.html");
    ASSERT_EQ(seen.value("success", false), true) << seen.dump();
    const std::string receipt = seen.value("receipt", "");
    EXPECT_TRUE(receipt.starts_with(
        "Looked at index.html, drawn by this computer with no script running; the top of a long page is what "
        "shows. Only its own files in its folder are drawn with it, and nothing from the network; left "
        "out: "))
        << receipt;
    for (const std::string& left_out :
         {"http://127.0.0.1:" + std::to_string(port_) + "/net.css", std::string{".hidden/x.css"},
          std::string{"linked.css"}, std::string{"gone.css"}})
        EXPECT_NE(receipt.find(left_out), std::string::npos) << left_out << " in " << receipt;
    EXPECT_EQ(receipt.find("style.css"), std::string::npos) << receipt;
    EXPECT_TRUE(receipt.ends_with("."));

    const auto bytes = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(bytes && bytes->starts_with("\xff\xd8"));
    const fs::path folder = test_support::screenshots();
    const fs::path jpeg = test_support::write_file(folder / "web-page-own-files.jpg", *bytes);
    const auto bitmap = mac::pictures().decode(jpeg, {.most_pixels = 100'000'000}, false);
    ASSERT_TRUE(bitmap);
    // Its own style sheet paints it green, its own picture covers the left half blue; nothing else shows.
    EXPECT_NEAR(share_of(*bitmap, {30, 200, 30}), 0.5, 0.1);
    EXPECT_NEAR(share_of(*bitmap, {30, 30, 200}), 0.5, 0.1);
    EXPECT_EQ(share_of(*bitmap, {200, 30, 30}), 0);
    EXPECT_EQ(fetched_.load(), 0);
}

TEST_F(PageProgram, HeadlessNothingDrawsIt) {
    page();
    ASSERT_TRUE(wenlox_.start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    EXPECT_EQ(see("page"),
              computer::acts::fail("Nothing was seen: page.html could not be drawn (no display is "
                                   "open to draw it on)."))
        << wenlox_.said();
}

}  // namespace
