// A part of the screen in a Wayland session, as this build pictures it: cut from the picture the desktop's
// screenshot portal gives (a stand-in here, on the test's session bus), which is removed once read; or the
// picture the member takes in the portal's own dialog, whole. What the portal does not give pictures nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "mac/pictures.hpp"
#include "mac/screen_capture.hpp"
#include "support/bus_template.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PortalCapture : public testing::Test {
protected:
    PortalCapture() {
        // A screen of 640 by 480, dark but for the place of a window, red.
        Bitmap screen{.width = 640, .height = 480, .bands = 3, .pixels = {}};
        for (std::uint32_t y = 0; y < screen.height; ++y)
            for (std::uint32_t x = 0; x < screen.width; ++x) {
                const bool window = x >= 100 && x < 400 && y >= 50 && y < 250;
                screen.pixels.insert(screen.pixels.end(), {static_cast<std::uint8_t>(window ? 200 : 40),
                                                           static_cast<std::uint8_t>(window ? 30 : 40),
                                                           static_cast<std::uint8_t>(window ? 30 : 40)});
            }
        picture_ = test_support::write_file(shots_.path() / "screen.jpg", *pictures().encode(screen, 100));
    }

    // The share of a picture's pixels that are red.
    static double red_share(const Bitmap& bitmap) {
        std::size_t red = 0;
        for (std::size_t at = 0; at + 2 < bitmap.pixels.size(); at += 3)
            if (bitmap.pixels[at] > 150 && bitmap.pixels[at + 1] < 80) ++red;
        return static_cast<double>(red) / static_cast<double>(bitmap.pixels.size() / 3);
    }
    std::optional<Bitmap> read(const fs::path& file) const {
        auto bitmap = pictures().decode(file, {.most_pixels = 10'000'000}, false);
        if (!bitmap) return std::nullopt;
        return std::move(*bitmap);
    }

    test_support::ScopedEnv wayland_{"XDG_SESSION_TYPE", "wayland"};
    const test_support::TempDir shots_;
    const test_support::TempDir out_;
    fs::path picture_;
    const std::unique_ptr<ScreenCapture> capture_ = built_in<ScreenCapture>();
};

TEST_F(PortalCapture, ThePlaceIsCutFromThePortalsPictureWhichIsThenRemoved) {
    const auto portal =
        test_support::screenshot_portal({{"picture", picture_.string()}, {"folder", shots_.path().string()}});
    ASSERT_TRUE(
        capture_->area({.x = 100, .y = 50, .width = 300, .height = 200}, out_.path() / "cut.jpg", 10s));
    const auto cut = read(out_.path() / "cut.jpg");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width, 300u);
    EXPECT_EQ(cut->height, 200u);
    EXPECT_GT(red_share(*cut), 0.95);
    // Where the place runs off the screen, what is on it; where none of it is, nothing.
    ASSERT_TRUE(
        capture_->area({.x = 300, .y = 200, .width = 800, .height = 800}, out_.path() / "edge.jpg", 10s));
    EXPECT_EQ(read(out_.path() / "edge.jpg")->width, 340u);
    EXPECT_FALSE(
        capture_->area({.x = 700, .y = 500, .width = 10, .height = 10}, out_.path() / "off.jpg", 10s));

    // The member's own pick is taken whole.
    ASSERT_TRUE(capture_->chosen(out_.path() / "picked.jpg", 10s));
    EXPECT_EQ(read(out_.path() / "picked.jpg")->width, 640u);

    const auto asked = portal.asked();
    ASSERT_EQ(asked.size(), 4u);
    for (std::size_t at = 0; at < asked.size(); ++at) {
        const std::string interactive = at == 3 ? "interactive=1" : "interactive=0";
        EXPECT_NE(std::ranges::find(asked[at], interactive), asked[at].end()) << at;
        EXPECT_NE(std::ranges::find(asked[at], "modal=0"), asked[at].end()) << at;
    }
    EXPECT_EQ(test_support::names_in(shots_.path()), std::vector<std::string>{"screen.jpg"});
}

TEST_F(PortalCapture, WhatThePortalDoesNotGivePicturesNothing) {
    const auto refused = [&] {
        return capture_->area({.x = 100, .y = 50, .width = 300, .height = 200}, out_.path() / "cut.jpg", 10s);
    };
    {
        const auto portal =
            test_support::screenshot_portal({{"response", 1}, {"folder", shots_.path().string()}});
        EXPECT_FALSE(refused());
        EXPECT_FALSE(capture_->chosen(out_.path() / "picked.jpg", 10s));
    }
    // No portal at all, and no Wayland session.
    EXPECT_FALSE(refused());
    const test_support::ScopedEnv x11{"XDG_SESSION_TYPE", "x11"};
    const auto portal =
        test_support::screenshot_portal({{"picture", picture_.string()}, {"folder", shots_.path().string()}});
    EXPECT_FALSE(refused());
    EXPECT_TRUE(portal.asked().empty());
    EXPECT_FALSE(fs::exists(out_.path() / "cut.jpg"));
}

}  // namespace
}  // namespace mac
