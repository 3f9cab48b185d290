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
#include "base/tools.hpp"
#include "mac/packages.hpp"
#include "support/acts_program.hpp"
#include "support/bus_template.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"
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

// Besides, what came with jq only because it needs it, and a package the system needs (installed by choice,
// as the system's installer leaves its own); dpkg's priorities are the real ones of any Debian system.
const Json kMorePackages = {
    {"libjq1",
     {"1.6-2.1", "lightweight and flexible command-line JSON processor - shared library", "", true, false}},
    {"coreutils", {"9.1-1", "GNU core utilities", "", true, true}},
};

// How much the system needs each package, as dpkg says it (tests/stand-ins/dpkg-query).
constexpr const char* kPriorities = "jq\toptional\nlibjq1\toptional\ncoreutils\trequired\n";

class PackagesOverDBus : public test_support::SystemBusIsSessionBus {
protected:
    base::tools::Pointed dpkg_{"dpkg-query", test_support::stand_in("dpkg-query")};
    test_support::ScopedEnv priorities_{"STAND_IN_PRIORITIES", kPriorities};
    const std::unique_ptr<Packages> manager_ = built_in<Packages>();
};

std::vector<std::string> names_of(const std::expected<std::vector<Package>, std::string>& packages) {
    std::vector<std::string> names;
    for (const auto& package : packages.value_or(std::vector<Package>{}))
        names.push_back(package.name);
    return names;
}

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
    EXPECT_EQ(manager_->installed(10s),
              (std::expected<std::vector<Package>, std::string>{
                  std::vector<Package>{{.id = "jq;1.6-2.1;amd64;manual:debian",
                                        .name = "jq",
                                        .version = "1.6-2.1",
                                        .summary = "lightweight and flexible command-line JSON processor",
                                        .homepage = {},
                                        .installed = true,
                                        .chosen = true,
                                        .priority = "optional"}}}));

    ASSERT_TRUE(manager_->install(hello.id, 10s));
    ASSERT_TRUE(manager_->remove("jq;1.6-2.1;amd64;manual:debian", 10s));
    EXPECT_EQ(names_of(manager_->installed(10s)), std::vector<std::string>{"hello"});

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
                                  {"RemovePackages", "0", "jq;1.6-2.1;amd64;manual:debian", "false", "false"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetPackages", installed}}));
}

TEST_F(PackagesOverDBus, AChangeItRefusesIsRefusedInItsWords) {
    const auto kit = test_support::package_kit({{"packages", kPackages}, {"refuse", "Not authorized"}});
    EXPECT_EQ(manager_->install("hello;2.10-3;amd64;debian", 10s),
              std::unexpected(std::string{"Not authorized"}));
    EXPECT_EQ(manager_->remove("jq;1.6-2.1;amd64;manual:debian", 10s),
              std::unexpected(std::string{"Not authorized"}));
    EXPECT_EQ(names_of(manager_->installed(10s)), std::vector<std::string>{"jq"});
}

TEST_F(PackagesOverDBus, SaysWhichInstalledPackagesWereChosenAndHowMuchTheSystemNeedsEach) {
    Json packages = kPackages;
    packages.update(kMorePackages);
    const auto kit = test_support::package_kit({{"packages", packages}});
    struct Facts {
        std::string name;
        bool chosen;
        std::string priority;
        bool operator==(const Facts&) const = default;
    };
    std::vector<Facts> facts;
    for (const auto& package : manager_->installed(10s).value_or(std::vector<Package>{}))
        facts.push_back({package.name, package.chosen, package.priority});
    EXPECT_EQ(facts,
              (std::vector<Facts>{
                  {"coreutils", true, "required"}, {"jq", true, "optional"}, {"libjq1", false, "optional"}}));
    const auto found = manager_->find("libjq1", true, 10s);
    ASSERT_TRUE(found && *found);
    EXPECT_FALSE((*found)->chosen);
    EXPECT_EQ((*found)->priority, "optional");
    // Without dpkg's word, a package's priority is not known.
    base::tools::Pointed no_dpkg{"dpkg-query", ""};
    EXPECT_EQ(manager_->find("coreutils", true, 10s)->value().priority, "");
}

TEST_F(PackagesOverDBus, WithoutPackageKitThereIsNoManager) {
    EXPECT_FALSE(manager_->present());
    EXPECT_FALSE(manager_->find("hello", false, 2s));
}

// The program itself, where Homebrew is absent: ProgramRead lists the packages PackageKit installed by choice
// that the system does not need, a formula's name is installed as the package of that name once the member
// signed its card off, and what the system needs is never offered for removal. The program asks the real dpkg
// how much the system needs a package.
TEST_F(PackagesOverDBus, TheProgramInstallsAFormulasPackageOnceItsCardIsSignedOff) {
    Json packages = kPackages;
    packages.update(kMorePackages);
    const auto kit = test_support::package_kit({{"packages", packages}});
    test_support::ActsProgram wenlox;
    ASSERT_TRUE(wenlox.start({{"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}}));
    const auto install = [](std::string_view call, Json more = {}) {
        return test_support::act("ProgramInstall", call, {{"program", "hello"}, {"source", "brew:hello"}},
                                 std::move(more));
    };
    ASSERT_TRUE(wenlox.hand({test_support::act("ProgramRead", "read", Json::object()), install("held"),
                             test_support::act("ProgramRemove", "base", {{"program", "coreutils"}})}));
    auto answers = wenlox.answers({"read", "held", "base"});
    EXPECT_EQ(test_support::compact(answers.at("base")),
              R"({"success":false,"receipt":"coreutils is part of the system, and is never removed.",)"
              R"("record":{"act":"refused","subject":"","changed":false,"reason":"never"}})");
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
