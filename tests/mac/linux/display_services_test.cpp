// The services this build serves from the display's module (mac/linux/gtk.hpp): pictures of web pages and
// drags of files out of a window. In a program that never opened a display with that module, none of them
// loads it, and each answers as a program with nothing to draw on or drag from.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "mac/dragging.hpp"
#include "mac/linux/gtk.hpp"
#include "mac/linux/modules.hpp"
#include "mac/web_pages.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

using namespace std::chrono_literals;

struct NeverBegun final : Dragging::Source {
    unsigned allowed(Dragging::Context) override { return Dragging::kCopy; }
    void ended(unsigned) override { ADD_FAILURE() << "a drag that never began ended"; }
};

TEST(DisplayServices, WithoutTheDisplaysModuleNothingIsDrawnOrDraggedAndNothingLoadsIt) {
    const test_support::TempDir folder;
    const auto page = test_support::write_file(folder.path() / "page.html", "<p>hi</p>");
    EXPECT_EQ(
        built_in<WebPages>()->draw(page, folder.path(), 1400, 1024, 10s),
        std::unexpected(PageFailure{PageFailure::Kind::did_not_start, "no display is open to draw it on"}));
    const auto dragging = built_in<Dragging>();
    NeverBegun source;
    EXPECT_FALSE(dragging->has_window("main"));
    EXPECT_FALSE(dragging->begin("main", {page}, source));
    EXPECT_EQ(modules::loaded_entry(gtk::kModule, gtk::kDrawPage), std::nullopt);
    EXPECT_EQ(modules::loaded_entry(gtk::kModule, gtk::kDragFiles), std::nullopt);
}

}  // namespace
}  // namespace mac
