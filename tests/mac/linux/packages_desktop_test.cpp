// The system's package manager as this build reaches it, PackageKit over D-Bus, with the stand-in of
// tests/stand-ins/packagekit.py playing PackageKit; the private session bus the desktop tests run on stands
// in for the system bus too (DBUS_SYSTEM_BUS_ADDRESS names it), for this test and for the program it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "mac/packages.hpp"
#include "support/acts_program.hpp"
#include "support/bus_template.hpp"
#include "support/programs.hpp"
#include "support/system_bus.hpp"

namespace mac {
namespace {

using namespace std::chrono_literals;
using base::Json;
using Calls = std::vector<std::vector<std::string>>;

const Json kPackages = {
    {"hello", {"2.10-3", "example package based on GNU hello", "https://www.gnu.org/software/hello/", false}},
    {"jq", {"1.6-2.1", "lightweight and flexible command-line JSON processor", "", true}},
};

class PackagesOverDBus : public test_support::SystemBusIsSessionBus {
protected:
    const std::unique_ptr<Packages> manager_ = built_in<Packages>();
};

TEST_F(PackagesOverDBus, FindsListsInstallsAndRemovesOnePackageAtATime) {
    const auto kit = test_support::package_kit({{"packages", kPackages}});
    ASSERT_TRUE(manager_->present());

    const Package hello{.id = "hello;2.10-3;amd64;debian",
                        .name = "hello",
                        .version = "2.10-3",
                        .summary = "example package based on GNU hello",
                        .homepage = "https://www.gnu.org/software/hello/",
                        .installed = false};
    using Found = std::expected<std::optional<Package>, std::string>;
    EXPECT_EQ(manager_->find("hello", false, 10s), Found{hello});
    EXPECT_EQ(manager_->find("hello", true, 10s), Found{std::nullopt});
    EXPECT_EQ(manager_->find("nothing-such", false, 10s), Found{std::nullopt});
    EXPECT_EQ(manager_->installed(10s), std::vector<std::string>{"jq"});

    ASSERT_TRUE(manager_->install(hello.id, 10s));
    ASSERT_TRUE(manager_->remove("jq;1.6-2.1;amd64;debian", 10s));
    EXPECT_EQ(manager_->installed(10s), std::vector<std::string>{"hello"});

    // Questions are asked as such, changes as the member's own, an install from trusted packages only and a
    // removal without what depends on it.
    const std::string newest = std::to_string((1ull << 16) | (1ull << 18) | (1ull << 21));
    const std::string installed = std::to_string((1ull << 2) | (1ull << 21));
    EXPECT_EQ(kit.asked(), (Calls{{"SetHints", "interactive=false,background=false"},
                                  {"Resolve", newest, "hello"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetDetails", "hello;2.10-3;amd64;debian"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"Resolve", installed, "hello"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"Resolve", newest, "nothing-such"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetPackages", installed},
                                  {"SetHints", "interactive=true,background=false"},
                                  {"InstallPackages", "2", "hello;2.10-3;amd64;debian"},
                                  {"SetHints", "interactive=true,background=false"},
                                  {"RemovePackages", "0", "jq;1.6-2.1;amd64;debian", "false", "false"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetPackages", installed}}));
}

TEST_F(PackagesOverDBus, AChangeItRefusesIsRefusedInItsWords) {
    const auto kit = test_support::package_kit({{"packages", kPackages}, {"refuse", "Not authorized"}});
    EXPECT_EQ(manager_->install("hello;2.10-3;amd64;debian", 10s),
              std::unexpected(std::string{"Not authorized"}));
    EXPECT_EQ(manager_->remove("jq;1.6-2.1;amd64;debian", 10s),
              std::unexpected(std::string{"Not authorized"}));
    EXPECT_EQ(manager_->installed(10s), std::vector<std::string>{"jq"});
}

TEST_F(PackagesOverDBus, WithoutPackageKitThereIsNoManager) {
    EXPECT_FALSE(manager_->present());
    EXPECT_FALSE(manager_->find("hello", false, 2s));
}

// The program itself, where Homebrew is absent: ProgramRead lists the packages PackageKit installed, and a
// formula's name is installed as the package of that name once the member signed its card off.
TEST_F(PackagesOverDBus, TheProgramInstallsAFormulasPackageOnceItsCardIsSignedOff) {
    const auto kit = test_support::package_kit({{"packages", kPackages}});
    test_support::ActsProgram wenlox;
    ASSERT_TRUE(wenlox.start({{"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}}));
    const auto install = [](std::string_view call, Json more = {}) {
        return test_support::act("ProgramInstall", call, {{"program", "hello"}, {"source", "brew:hello"}},
                                 std::move(more));
    };
    ASSERT_TRUE(wenlox.hand({test_support::act("ProgramRead", "read", Json::object()), install("held")}));
    auto answers = wenlox.answers({"read", "held"});
    EXPECT_EQ(answers.at("read").value("receipt", ""),
              "0 apps, 0 program files, 1 from the system's packages.");
    EXPECT_EQ(answers.at("read")["homebrew"],
              (Json{{"present", true}, {"formulae", {"jq"}}, {"casks", Json::array()}}));
    const Json held = answers.at("held");
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    EXPECT_NE(held["held"].value("drawing", "").find(R"("form":"system package")"), std::string::npos);

    ASSERT_TRUE(wenlox.hand({install("installed", {{"signoff", test_support::signed_off(held, "s-1")}})}));
    answers = wenlox.answers({"installed"});
    EXPECT_EQ(test_support::compact(answers.at("installed")),
              R"({"success":true,"receipt":"Installed hello through the system's package manager.",)"
              R"("record":{"act":"installed","subject":"hello","changed":true},"program":"hello"})");
    const Calls asked = kit.asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        std::vector<std::string>{"InstallPackages", "2", "hello;2.10-3;amd64;debian"}),
              asked.end());
}

}  // namespace
}  // namespace mac
