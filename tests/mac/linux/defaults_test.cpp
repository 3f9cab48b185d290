#include "mac/defaults.hpp"

#include <gtest/gtest.h>

#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace {

TEST(FileDefaults, KeepsTextsInAFileOfTheShareFrontsOwn) {
    test_support::TempDir config;
    test_support::ScopedEnv home{"XDG_CONFIG_HOME", config.path().string()};
    const auto defaults = mac::built_in<mac::Defaults>();
    EXPECT_EQ(defaults->text("workspace"), std::nullopt);
    defaults->set("workspace", "w2");
    defaults->set("other", "x");
    EXPECT_EQ(defaults->text("workspace"), "w2");
    const auto file = config.path() / (std::string(build::kIdentifier) + ".share") / "defaults.json";
    EXPECT_EQ(test_support::read_file(file), R"({"workspace":"w2","other":"x"})");

    test_support::write_file(file, R"({"workspace": 3})");
    EXPECT_EQ(defaults->text("workspace"), std::nullopt);
    test_support::write_file(file, "not json");
    defaults->set("workspace", "w1");
    EXPECT_EQ(test_support::read_file(file), R"({"workspace":"w1"})");
}

}  // namespace
