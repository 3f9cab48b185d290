#include "commands/table.hpp"

#include <string>

#include <gtest/gtest.h>

#include "commands/dispatch.hpp"
#include "support/fake_app.hpp"

namespace commands {
namespace {

// A name outside the lengths the index holds could never be found.
TEST(Table, EveryRowIsFoundByItsName) {
    for (const Row& row : table()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(find(row.name), &row);
        EXPECT_GE(row.name.size(), kShortestName);
        EXPECT_LE(row.name.size(), kLongestName);
    }
}

TEST(Table, OnlyExactNamesAreFound) {
    for (const std::string_view name : {"notif", "computer_full_disk_accesss", "Window_full", "window_Full",
                                        "window_ful", "window_full ", "", "update_readz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(name), nullptr);
    }
    EXPECT_NE(find("notify"), nullptr);
    EXPECT_NE(find("computer_full_disk_access"), nullptr);
}

TEST(Table, ANameNotFoundIsLeftToTheFramework) {
    test_support::FakeApp app;
    app.handle_commands(handler(app));
    for (const std::string name : {"notif", "computer_full_disk_accesss", "Window_full"}) {
        shell::Call call{name, base::Json::object(), "main", shell::Answer{name, nullptr}};
        EXPECT_FALSE(handle(app, call)) << name;
        // A page never gets that far: no grant names it.
        EXPECT_EQ(app.call("main", name).error(), "Command " + name + " not allowed by ACL");
    }
    // A command whose body was emptied is not handled either.
    const base::Replaced none{body("notify_withdraw"), nullptr};
    EXPECT_EQ(app.call("main", "notify_withdraw", {{"tags", base::Json::array()}}).error(),
              "Command notify_withdraw not found");
}

}  // namespace
}  // namespace commands
