#include "mac/linux/defaults.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/stand_ins.hpp"

namespace {

TEST(FileDefaults, KeepsTextsInAFileOfTheFolderHanded) {
    test_support::TempDir config;
    const auto folder = config.path() / "share";
    const auto defaults = mac::defaults_in(folder);
    EXPECT_EQ(defaults->text("workspace"), std::nullopt);
    defaults->set("workspace", "w2");
    defaults->set("other", "x");
    EXPECT_EQ(defaults->text("workspace"), "w2");
    const auto file = folder / "defaults.json";
    EXPECT_EQ(test_support::read_file(file), R"({"workspace":"w2","other":"x"})");

    test_support::write_file(file, R"({"workspace": 3})");
    EXPECT_EQ(defaults->text("workspace"), std::nullopt);
    test_support::write_file(file, "not json");
    defaults->set("workspace", "w1");
    EXPECT_EQ(test_support::read_file(file), R"({"workspace":"w1"})");
}

// Without a folder (no home folder, or nothing installed the defaults yet) nothing is kept or found.
TEST(FileDefaults, KeepNothingWithoutAFolder) {
    test_support::TempDir config;
    const test_support::ScopedEnv home{"XDG_CONFIG_HOME", config.path().string()};
    const std::unique_ptr<mac::Defaults> unplaced[] = {mac::defaults_in(std::nullopt),
                                                       mac::built_in<mac::Defaults>()};
    for (const auto& defaults : unplaced) {
        defaults->set("workspace", "w2");
        EXPECT_EQ(defaults->text("workspace"), std::nullopt);
    }
    EXPECT_TRUE(test_support::names_in(config.path()).empty());
}

}  // namespace
