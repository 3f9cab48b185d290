// The real program on the test's X server, as the desktop lists it: its entry among the applications GIO
// shows in a menu, with an icon that resolves in the member's icon theme to the pictures the build drew, and
// its main window carrying those pictures as its icon.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "support/desktop_home.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kEntry = "com.wenlox.desktop.desktop";
constexpr std::string_view kIcon = "com.wenlox.desktop";

// The pictures the build drew, as it laid them beside the program.
fs::path drawn(int side) {
    return test_support::tool("wenlox").parent_path() / "resources" / "icons" / fmt::format("{}.png", side);
}

// GIO's application of that id, as a menu lists it: whether it is shown, and its icon's first name.
struct Listed {
    bool shown = false;
    std::string icon;
};
std::optional<Listed> listed(std::string_view id) {
    std::optional<Listed> found;
    GList* all = g_app_info_get_all();
    for (GList* at = all; at; at = at->next) {
        auto* app = G_APP_INFO(at->data);
        if (!g_app_info_get_id(app) || g_app_info_get_id(app) != id) continue;
        found = Listed{.shown = g_app_info_should_show(app) != FALSE, .icon = {}};
        GIcon* icon = g_app_info_get_icon(app);
        if (icon && G_IS_THEMED_ICON(icon))
            if (const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon)); names && *names)
                found->icon = *names;
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

TEST(ProgramListed, InTheApplicationsWithItsIconWhichItsWindowCarries) {
    auto started = base::proc::start(
        {.program = test_support::tool("wenlox"), .args = {"--hidden"}, .env = {test_support::without_leak_look()}});
    ASSERT_TRUE(started.has_value()) << started.error();
    const fs::path entry = test_support::under("XDG_DATA_HOME", "applications/" + std::string(kEntry));
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(entry) || started->ended(); }));

    // Listed in the menus, named by its icon, which the member's icon theme holds at every size the build
    // drew, as drawn.
    const auto found = listed(kEntry);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->shown);
    EXPECT_EQ(found->icon, kIcon);
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const fs::path theme = test_support::under(
            "XDG_DATA_HOME", fmt::format("icons/hicolor/{0}x{0}/apps/{1}.png", side, kIcon));
        EXPECT_EQ(base::read_regular(theme).value_or("in the theme"),
                  base::read_regular(drawn(side)).value_or("drawn"))
            << side;
    }

    // Its main window, shown by a second launch, carries the pictures up to 256 pixels.
    EXPECT_TRUE(
        base::proc::run({.program = test_support::tool("wenlox"), .limit = 60s, .env = {test_support::without_leak_look()}}).ok());
    const auto window = test_support::found_windows({"--onlyvisible", "--name", "^wenlox$"});
    ASSERT_TRUE(window.ok()) << window.why << window.err;
    const auto icons = test_support::window_icons(window.out.substr(0, window.out.find('\n')));
    std::vector<int> sides;
    for (const auto& icon : icons)
        sides.push_back(icon.width);
    EXPECT_EQ(sides, (std::vector<int>{16, 22, 24, 32, 48, 64, 128, 256}));
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front(), test_support::picture_icon(drawn(16)));

    started->signal(SIGTERM);
    EXPECT_TRUE(test_support::ends(*started).has_value());
}

}  // namespace
