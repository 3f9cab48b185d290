#include "computer/core/settings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/tools.hpp"
#include "support/fake_host.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace name = computer::settings::mac;
using test_support::FakeHost;
using test_support::ScopedEnv;
using test_support::stand_in;

TEST(MacName, IsWhatScutilSaysTrimmedAndMadeValid) {
    struct Case {
        std::optional<std::string> said;
        std::optional<std::string> exit;
        std::string name;
    };
    const Case cases[] = {
        {"Büro Mac\n", {}, "Büro Mac"},
        // Unicode white space (an ideographic space, a no-break space) goes too; a stray byte is U+FFFD.
        {"\u3000 Büro\xff Mac\u00a0\n", {}, "Büro\uFFFD Mac"},
        {" \t\n", {}, ""},
        {"Büro Mac\n", "1", ""},
        {{}, "4", ""},
    };
    base::tools::Pointed scutil{"scutil", stand_in("scutil")};
    for (const auto& c : cases) {
        ScopedEnv said{"STAND_IN_NAME", c.said};
        ScopedEnv exit{"STAND_IN_EXIT", c.exit};

        EXPECT_EQ(name::name(), c.name) << c.said.value_or("(nothing)") << " exit " << c.exit.value_or("0");
    }
}

TEST(MacName, IsEmptyWhenScutilCannotStart) {
    base::tools::Pointed scutil{"scutil", stand_in("no-such-scutil")};
    EXPECT_EQ(name::name(), "");
}

TEST(MacName, IsEmptyWhenScutilHangs) {
    // Waits out the real five-second limit once: the limit is the runner's, in real time.
    base::tools::Pointed scutil{"scutil", stand_in("scutil")};
    ScopedEnv hang{"STAND_IN_HANG", "1"};
    ScopedEnv said{"STAND_IN_NAME", "Büro Mac"};

    EXPECT_EQ(name::name(), "");
}

TEST(MacName, IsTheHostsOwnWithoutScutil) {
    ASSERT_EQ(base::tools::path("scutil"), "");
    const std::pair<std::string, std::string> cases[] = {
        {" \t Küche\xc3 \n", "Küche\uFFFD"},
        {"werkbank", "werkbank"},
        {"", ""},
    };
    for (const auto& [host_name, expected] : cases) {
        mac::Installed<mac::Host> host{std::make_unique<FakeHost>(host_name)};
        EXPECT_EQ(name::name(), expected) << host_name;
    }
}

}  // namespace
