// The system's package manager as this build reaches it, PackageKit over D-Bus, with the stand-in of
// tests/stand-ins/packagekit.py playing PackageKit; the private session bus the desktop tests run on stands
// in for the system bus too (DBUS_SYSTEM_BUS_ADDRESS names it), for this test and for the program it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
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
    ASSERT_TRUE(manager_->remove({"jq;1.6-2.1;amd64;manual:debian"}, 10s));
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
    EXPECT_EQ(manager_->remove({"jq;1.6-2.1;amd64;manual:debian"}, 10s),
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
        std::optional<std::string> priority;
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
    // Without dpkg's word, a package's priority is not known, which is not the same as its having none.
    base::tools::Pointed no_dpkg{"dpkg-query", ""};
    EXPECT_EQ(manager_->find("coreutils", true, 10s)->value().priority, std::nullopt);
    for (const auto& package : manager_->installed(10s).value_or(std::vector<Package>{}))
        EXPECT_EQ(package.priority, std::nullopt) << package.name;
}

// Development packages as the member installs them: the ones that need others, and one that came only as
// another's need. dpkg says how much the system needs each, as it does of these on any Debian system.
const Json kDevelopment = {
    {"libglib2.0-dev", {"2.74.6-2", "Development files for the GLib library", "", true, true}},
    {"libpango1.0-dev", {"1.50.12", "Development files for the Pango", "", true, true}},
    {"libgtk-3-dev", {"3.24.38-2", "development files for the GTK library", "", true, true}},
    {"libcairo2-dev", {"1.16.0-7", "Development files for the Cairo 2D graphics library", "", true, false}},
};
const Json kDevelopmentNeeds = {
    {"libpango1.0-dev", {"libglib2.0-dev"}},
    {"libgtk-3-dev", {"libpango1.0-dev"}},
    {"libcairo2-dev", {"libglib2.0-dev"}},
};
constexpr const char* kDevelopmentPriorities =
    "libglib2.0-dev\toptional\nlibpango1.0-dev\toptional\nlibgtk-3-dev\toptional\nlibcairo2-dev\toptional\n";

TEST_F(PackagesOverDBus, SaysWhatARemovalWouldTakeWithoutRemovingAnything) {
    const auto kit = test_support::package_kit({{"packages", kDevelopment}, {"needs", kDevelopmentNeeds}});
    test_support::ScopedEnv priorities{"STAND_IN_PRIORITIES", kDevelopmentPriorities};
    const std::string pango = "libpango1.0-dev;1.50.12;amd64;manual:debian";
    const std::string gtk = "libgtk-3-dev;3.24.38-2;amd64;manual:debian";
    const auto removal = manager_->removal({pango}, 10s);
    ASSERT_TRUE(removal) << removal.error();
    EXPECT_EQ(*removal, (Removal{.going = {{.id = gtk,
                                            .name = "libgtk-3-dev",
                                            .version = "3.24.38-2",
                                            .summary = "development files for the GTK library",
                                            .installed = true,
                                            .chosen = true,
                                            .priority = "optional"},
                                           {.id = pango,
                                            .name = "libpango1.0-dev",
                                            .version = "1.50.12",
                                            .summary = "Development files for the Pango",
                                            .installed = true,
                                            .chosen = true,
                                            .priority = "optional"}}}));
    EXPECT_EQ(
        names_of(manager_->installed(10s)),
        (std::vector<std::string>{"libcairo2-dev", "libglib2.0-dev", "libgtk-3-dev", "libpango1.0-dev"}));

    // The removal itself is asked with exactly the packages named, and asks that nothing else goes.
    ASSERT_TRUE(manager_->remove({gtk, pango}, 10s));
    EXPECT_EQ(names_of(manager_->installed(10s)),
              (std::vector<std::string>{"libcairo2-dev", "libglib2.0-dev"}));
    const std::string simulate = std::to_string(1ull << 2);
    EXPECT_EQ(kit.asked(), (Calls{{"SetHints", "interactive=false,background=false"},
                                  {"RemovePackages", simulate, pango, "true", "false"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetPackages", std::to_string((1ull << 2) | (1ull << 21))},
                                  {"SetHints", "interactive=true,background=false"},
                                  {"RemovePackages", "0", gtk + "," + pango, "false", "false"},
                                  {"SetHints", "interactive=false,background=false"},
                                  {"GetPackages", std::to_string((1ull << 2) | (1ull << 21))}}));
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

// A removal the member approves takes exactly what the card named, though the APT backend of Debian 12
// removes what depends on a package whatever it is asked: the card names every package that goes, and a
// removal that would take one that is not the member's own is refused before any card.
TEST_F(PackagesOverDBus, TheProgramRemovesExactlyThePackagesTheMemberApproved) {
    const auto kit = test_support::package_kit({{"packages", kDevelopment}, {"needs", kDevelopmentNeeds}});
    test_support::ActsProgram wenlox;
    ASSERT_TRUE(wenlox.start({{"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}}));
    const auto remove = [](std::string_view call, std::string_view program, Json more = {}) {
        return test_support::act("ProgramRemove", call, {{"program", program}}, std::move(more));
    };
    // One act after another, so that the manager is asked in their order.
    const auto answer = [&](const Json& act) {
        const std::string call = act["call_id"];
        EXPECT_TRUE(wenlox.hand({act}));
        return wenlox.answers({call}).at(call);
    };
    const Json held = answer(remove("pango", "libpango1.0-dev"));
    EXPECT_EQ(test_support::compact(answer(remove("glib", "libglib2.0-dev"))),
              R"({"success":false,"receipt":"libglib2.0-dev is not removed: removing it would also remove )"
              R"(libcairo2-dev, which came only as what other packages need, not by choice.",)"
              R"("record":{"act":"refused","subject":"","changed":false,"reason":"never"}})");
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    EXPECT_EQ(held["held"].value("drawing", ""),
              R"({"class":["removes"],"form":"system package",)"
              R"("press":{"kind":"program","label":"Remove libpango1.0-dev"},"program":"libpango1.0-dev",)"
              R"("site":"libpango1.0-dev","stays":"The system's package manager removes it and what depends )"
              R"(on it: libgtk-3-dev. None of them goes to the Trash.","version":"1.50.12",)"
              R"("where":"the system's package manager"})");

    EXPECT_EQ(test_support::compact(answer(remove("removed", "libpango1.0-dev",
                                                  {{"signoff", test_support::signed_off(held, "s-1")}}))),
              R"({"success":true,"receipt":"Removed libpango1.0-dev through the system's package manager.",)"
              R"("record":{"act":"removed","subject":"libpango1.0-dev","changed":true},)"
              R"("program":"libpango1.0-dev"})");
    const Calls asked = kit.asked();
    const Calls removals = [&] {
        Calls found;
        std::ranges::copy_if(asked, std::back_inserter(found),
                             [](const auto& call) { return call.front() == "RemovePackages"; });
        return found;
    }();
    // Each removal is worked out first; the one made is of exactly the two packages on the card.
    const std::string simulate = std::to_string(1ull << 2);
    const std::string pango = "libpango1.0-dev;1.50.12;amd64;manual:debian";
    const std::string both = "libgtk-3-dev;3.24.38-2;amd64;manual:debian," + pango;
    EXPECT_EQ(
        removals,
        (Calls{{"RemovePackages", simulate, pango, "true", "false"},
               {"RemovePackages", simulate, "libglib2.0-dev;2.74.6-2;amd64;manual:debian", "true", "false"},
               {"RemovePackages", simulate, pango, "true", "false"},
               {"RemovePackages", simulate, both, "true", "false"},
               {"RemovePackages", "0", both, "false", "false"}}));
    EXPECT_EQ(answer(test_support::act("ProgramRead", "read", Json::object()))["homebrew"]["formulae"],
              Json::array({"libglib2.0-dev"}));
}

}  // namespace
}  // namespace mac
