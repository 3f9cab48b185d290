// Files dragged out of a window of the desktop module, as the program loads it, on the test's X server: with
// the pointer's first button held over the window the drag begins, carrying the files' addresses, and a drop
// on another app that takes files (the tests' own, which writes down what it was given) ends it as a copy;
// with no button held no drag begins and the source hears nothing.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mac/dragging.hpp"
#include "mac/linux/gtk.hpp"
#include "shell/acl.hpp"
#include "shell/headless.hpp"
#include "support/desktop_home.hpp"
#include "support/display_module.hpp"
#include "support/processes.hpp"
#include "support/sample_form.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The source of the test's drags: copy alone, and how the drag ended.
struct DragSource final : mac::Dragging::Source {
    unsigned allowed(mac::Dragging::Context) override { return mac::Dragging::kCopy; }
    void ended(unsigned operation) override {
        heard = static_cast<int>(operation);
        heard.notify_all();
    }
    std::atomic<int> heard{-1};
};

base::proc::Result xdotool(std::vector<std::string> args) {
    return test_support::desktop_tool("xdotool", std::move(args));
}

// The window's place and size on the screen, as xdotool finds it by its name.
std::optional<std::vector<int>> geometry(const std::string& name) {
    const auto found = test_support::found_windows({"--onlyvisible", "--name", "^" + name + "$"});
    const std::string window = found.out.substr(0, found.out.find('\n'));
    if (window.empty()) return std::nullopt;
    const auto said = xdotool({"getwindowgeometry", "--shell", window}).out;
    std::vector<int> values;
    for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
        const auto at = said.find(key);
        if (at == std::string::npos) return std::nullopt;
        values.push_back(std::stoi(said.substr(at + std::string_view{key}.size())));
    }
    return values;
}

std::shared_ptr<const acl::Table> nothing_allowed() {
    auto table = acl::resolve(acl::framework(), {});
    return std::make_shared<const acl::Table>(table.value_or(acl::Table{}));
}

TEST(GtkDrag, FilesDraggedOutOfAWindowAreDroppedAsTheirAddressesOnAnotherApp) {
    test_support::SampleForm form;
    ASSERT_TRUE(form.up());
    auto display = test_support::opened_display();
    ASSERT_TRUE(display) << "the desktop module did not open the display";
    void* module = ::dlopen(WENLOX_GTK_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(module);
    const auto drag = reinterpret_cast<mac::gtk::DragFiles>(::dlsym(module, mac::gtk::kDragFiles));
    ASSERT_TRUE(drag);
    const test_support::TempDir folder;
    const std::vector<std::string> files = {
        test_support::write_file(folder.path() / "Plan one.pdf", "%PDF").string(),
        test_support::write_file(folder.path() / "notes.txt", "hi").string()};
    display->serve(
        [](std::string_view) -> std::optional<std::string> { return "<!doctype html><p>files</p>"; });

    Headless app(nothing_allowed(), Headless::Main::run, {}, display);
    DragSource unheld;
    DragSource carried;
    bool unheld_began = true;
    bool began = false;
    std::jthread steps;
    const guint guard = test_support::give_up_later(app);
    const auto ended = app.run(
        [&](App& shown) -> Result<void> {
            auto made =
                shown.build_window(WindowSettings{.label = "main",
                                                  .address = std::string(kBuiltInPages) + "files.html",
                                                  .title = "drag test",
                                                  .width = 400,
                                                  .height = 300});
            if (!made) return std::unexpected(made.error());
            steps = std::jthread([&] {
                // Over the window, with no button held: nothing begins.
                std::optional<std::vector<int>> window;
                test_support::eventually([&] { return (window = geometry("drag test")).has_value(); });
                // The two windows apart, with no window manager to place them.
                const auto form = test_support::found_windows({"--onlyvisible", "--name", "^Sample Form$"});
                xdotool({"windowmove", "--sync", form.out.substr(0, form.out.find('\n')), "700", "400"});
                const auto form_at = geometry("Sample Form");
                if (!window || !form_at) return app.exit(3);
                const int x = (*window)[0] + 200, y = (*window)[1] + 150;
                xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
                std::atomic<bool> asked{false};
                app.run_on_main([&] {
                    const std::string label = "main";
                    unheld_began = drag(&label, &files, &unheld);
                    asked = true;
                    asked.notify_all();
                });
                asked.wait(false);
                // Held: it begins, and is dropped on the sample app in a few steps.
                xdotool({"mousedown", "1"});
                asked = false;
                app.run_on_main([&] {
                    const std::string label = "main";
                    began = drag(&label, &files, &carried);
                    asked = true;
                    asked.notify_all();
                });
                asked.wait(false);
                // Near its bottom right corner, where no field of its own takes what is dropped.
                const int to_x = (*form_at)[0] + (*form_at)[2] - 10,
                          to_y = (*form_at)[1] + (*form_at)[3] - 10;
                // Each step is a motion the drag follows, seen by the server before the next.
                for (int step = 1; step <= 8; ++step)
                    xdotool({"mousemove", "--sync", std::to_string(x + (to_x - x) * step / 8),
                             std::to_string(y + (to_y - y) * step / 8)});
                xdotool({"mouseup", "1"});
                test_support::eventually([&] { return carried.heard.load() >= 0; });
                app.exit(0);
            });
            return {};
        },
        nullptr, nullptr);
    if (ended.code != 2) g_source_remove(guard);
    steps = {};

    ASSERT_EQ(ended.code, 0);
    EXPECT_FALSE(unheld_began);
    EXPECT_EQ(unheld.heard.load(), -1);
    EXPECT_TRUE(began);
    EXPECT_EQ(carried.heard.load(), static_cast<int>(mac::Dragging::kCopy));
    gchar* first = g_filename_to_uri(files[0].c_str(), nullptr, nullptr);
    gchar* second = g_filename_to_uri(files[1].c_str(), nullptr, nullptr);
    EXPECT_TRUE(form.wrote(std::string("dropped: ") + first + " " + second));
    g_free(first);
    g_free(second);
}

}  // namespace
}  // namespace shell
