// The system's package manager standing in for Homebrew where Homebrew is absent: `brew:` and `cask:` sources
// described from it for the member's card, installed through it once the card is signed off, what it
// installed listed by ProgramRead and removed by ProgramRemove, each with its words. The manager is a fake of
// the test's; tests/mac/linux/packages_desktop_test.cpp drives the real one against a stand-in PackageKit.
#include "computer/programs/packages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/programs/acts.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/install.hpp"
#include "computer/programs/read.hpp"
#include "computer/programs/remove.hpp"
#include "computer/signoffs/signoffs.hpp"
#include "home.hpp"
#include "mac/packages.hpp"
#include "support/programs.hpp"

namespace computer::programs {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::compact;
using test_support::signed_off;

// A package manager of the test's: its packages by name, and what it was asked to change.
struct FakePackages final : ::mac::Packages {
    bool present() override { return there; }
    std::expected<std::optional<::mac::Package>, std::string> find(std::string_view name, bool installed_only,
                                                                   std::chrono::milliseconds) override {
        if (!reachable) return std::unexpected(std::string{"the system bus cannot be reached"});
        const auto found = packages.find(std::string{name});
        if (found == packages.end() || (installed_only && !found->second.installed)) return std::nullopt;
        return found->second;
    }
    std::expected<std::vector<::mac::Package>, std::string> installed(std::chrono::milliseconds) override {
        std::vector<::mac::Package> installed;
        for (const auto& [name, package] : packages)
            if (package.installed) installed.push_back(package);
        return installed;
    }
    std::expected<void, std::string> install(std::string_view id, std::chrono::milliseconds) override {
        changes.push_back("install " + std::string{id});
        if (!refusal.empty()) return std::unexpected(refusal);
        return {};
    }
    // What removing the packages would take: they, and every installed package that needs one taken, in the
    // order of their names; or the next of `simulated`, where the test gave one.
    std::expected<::mac::Removal, std::string> removal(const std::vector<std::string>& ids,
                                                       std::chrono::milliseconds) override {
        removals.push_back(fmt::format("{}", fmt::join(ids, ",")));
        if (!simulated.empty()) {
            auto next = std::move(simulated.front());
            simulated.pop_front();
            return next;
        }
        std::set<std::string> taken;
        for (const auto& id : ids)
            taken.insert(id.substr(0, id.find(';')));
        for (bool grown = true; grown;) {
            grown = false;
            for (const auto& [name, needed] : needs)
                if (packages.at(name).installed && !taken.contains(name) &&
                    std::ranges::any_of(needed, [&](const std::string& one) { return taken.contains(one); }))
                    grown = taken.insert(name).second;
        }
        ::mac::Removal removal;
        for (const auto& name : taken)
            removal.going.push_back(packages.at(name));
        return removal;
    }
    std::expected<void, std::string> remove(const std::vector<std::string>& ids,
                                            std::chrono::milliseconds) override {
        changes.push_back(fmt::format("remove {}", fmt::join(ids, ",")));
        if (!refusal.empty()) return std::unexpected(refusal);
        return {};
    }

    bool there = true;
    bool reachable = true;
    // What the member installed, what came with it, and what the system itself needs (installed by choice
    // too, as the system's installer leaves its own).
    std::map<std::string, ::mac::Package> packages = {
        {"hello",
         {"hello;2.10-3;amd64;debian", "hello", "2.10-3", "example package based on GNU hello",
          "https://www.gnu.org/software/hello/", false}},
        {"jq",
         {"jq;1.6-2.1;amd64;manual:debian", "jq", "1.6-2.1", "lightweight JSON processor", "", true, true,
          "optional"}},
        {"curl",
         {"curl;7.88.1-10;amd64;manual:debian", "curl", "7.88.1-10", "URL transfer tool", "", true, true,
          "optional"}},
        {"libjq1",
         {"libjq1;1.6-2.1;amd64;auto:debian", "libjq1", "1.6-2.1", "library for jq", "", true, false,
          "optional"}},
        {"libc6",
         {"libc6;2.36-9;amd64;manual:debian", "libc6", "2.36-9", "GNU C Library", "", true, true,
          "required"}},
        {"apt",
         {"apt;2.6.1;amd64;manual:debian", "apt", "2.6.1", "package manager", "", true, true, "important"}},
        {"coreutils",
         {"coreutils;9.1-1;amd64;auto:debian", "coreutils", "9.1-1", "GNU core utilities", "", true, false,
          "required"}},
        // Installed by choice, and needing curl; and one of which dpkg could not say how much the system
        // needs it.
        {"httpie",
         {"httpie;3.2.1-1;amd64;manual:debian", "httpie", "3.2.1-1", "CLI HTTP client", "", true, true,
          "optional"}},
        {"mystery",
         {"mystery;1.0;amd64;manual:debian", "mystery", "1.0", "not known to dpkg", "", true, true,
          std::nullopt}},
    };
    // What each installed package needs, for what a removal takes; none by default.
    std::map<std::string, std::vector<std::string>> needs;
    std::deque<std::expected<::mac::Removal, std::string>> simulated;
    std::string refusal;
    std::vector<std::string> removals;  // what each removal was worked out for, the ids joined by commas
    std::vector<std::string> changes;
};

class SystemPackages : public programs_test::Home {
protected:
    SystemPackages() {
        computer_.update([](Config& config) { config.enabled = true; });
    }

    static Json act(std::string_view name, Json arguments, std::optional<Json> signoff = {}) {
        Json act = {{"name", name}, {"arguments", std::move(arguments)}};
        if (signoff) act["signoff"] = *signoff;
        return act;
    }
    // The act's answer, the clock moved on for as long as the act waits on it for the manager.
    Json answered(Json act) {
        auto answer = std::async(std::launch::async, [this, act = std::move(act)] {
            if (act["name"] == kProgramInstall) return perform_install(computer_, act, means_);
            if (act["name"] == kProgramRemove) return perform_remove(computer_, act, means_);
            return perform_read(computer_, act);
        });
        while (answer.wait_for(10ms) != std::future_status::ready)
            if (clock_.waiting() > 0) clock_.advance(kLookAgain);
        return answer.get();
    }

    base::ManualClock clock_;
    Jobs jobs_{clock_};
    Means means_{.jobs = jobs_};
    test_support::Faked<::mac::Packages, FakePackages> packages_;
};

TEST_F(SystemPackages, AFormulasNameIsThePackageOfThatNameInstalledOnceSignedOff) {
    const Json install = act(kProgramInstall, {{"program", "hello"}, {"source", "brew:hello"}});
    const Json held = answered(install);
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    EXPECT_EQ(
        held["held"].value("drawing", ""),
        R"({"class":["installs"],"developer":"example package based on GNU hello )"
        "\u2014"
        R"( https://www.gnu.org/software/hello/","form":"system package","from":"the system's packages",)"
        R"("press":{"kind":"program","label":"Install hello"},"program":"hello","site":"www.gnu.org",)"
        R"("version":"2.10-3","where":"the system's package manager"})");
    // The approval names the kind and the name asked for, as Homebrew's does.
    EXPECT_EQ(held["held"].value("doc", ""), "0:" + signoffs::sha256_hex("--formulahello").substr(0, 40));
    EXPECT_TRUE(packages_->changes.empty());

    EXPECT_EQ(compact(answered(act(kProgramInstall, {{"program", "hello"}, {"source", "brew:hello"}},
                                   signed_off(held, "install-hello")))),
              R"({"success":true,"receipt":"Installed hello through the system's package manager.",)"
              R"("record":{"act":"installed","subject":"hello","changed":true},"program":"hello"})");
    EXPECT_EQ(packages_->changes, std::vector<std::string>{"install hello;2.10-3;amd64;debian"});
    EXPECT_TRUE(jobs_.jobs().list.empty());
}

TEST_F(SystemPackages, WhatTheManagerKnowsNotOrRefusesIsSaidInItsWords) {
    EXPECT_EQ(answered(act(kProgramInstall, {{"program", "nope"}, {"source", "brew:nope"}})),
              acts::fail(acts::why("no_means",
                                   "Nothing was installed: the system's package manager knows no "
                                   "nope.")));
    packages_->reachable = false;
    EXPECT_EQ(answered(act(kProgramInstall, {{"program", "hello"}, {"source", "cask:hello"}})),
              acts::fail(acts::why("no_means",
                                   "Nothing was installed: the system's package manager could not "
                                   "be asked about hello (the system bus cannot be reached).")));
    packages_->reachable = true;
    packages_->refusal = "Not authorized";
    const Json held = answered(act(kProgramInstall, {{"program", "hello"}, {"source", "brew:hello"}}));
    EXPECT_EQ(answered(act(kProgramInstall, {{"program", "hello"}, {"source", "brew:hello"}},
                           signed_off(held, "refused"))),
              acts::fail("The system's package manager did not finish hello: Not authorized"));
    // Without a manager Homebrew's absence is what is said, as before.
    packages_->there = false;
    EXPECT_EQ(answered(act(kProgramInstall, {{"program", "wget"}, {"source", "brew:wget"}})),
              acts::fail(acts::why("no_means",
                                   "Nothing was installed: Homebrew is not on this computer. Use "
                                   "the program's own download instead.")));
}

TEST_F(SystemPackages, ProgramReadListsOnlyThePackagesInstalledByChoiceThatTheSystemDoesNotNeed) {
    const Json listed = answered(act(kProgramRead, Json::object()));
    // Nor one of which it cannot be told whether the system needs it.
    EXPECT_EQ(listed.value("receipt", ""), "0 apps, 0 program files, 3 from the system's packages.");
    EXPECT_EQ(listed["homebrew"],
              (Json{{"present", true}, {"formulae", {"curl", "httpie", "jq"}}, {"casks", Json::array()}}));
    const Json one = answered(act(kProgramRead, {{"program", "jq"}}));
    EXPECT_EQ(one.value("receipt", ""), "jq 1.6-2.1 is installed at the system's package manager.");
    EXPECT_EQ(one.value("form", ""), "system package");
    EXPECT_EQ(answered(act(kProgramRead, {{"program", "hello"}})).value("installed", true), false);
}

TEST_F(SystemPackages, ProgramRemoveTakesAnInstalledPackageOffThroughTheManager) {
    const Json remove = act(kProgramRemove, {{"program", "jq"}});
    const Json held = answered(remove);
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    EXPECT_EQ(
        held["held"].value("drawing", ""),
        R"({"class":["removes"],"form":"system package","press":{"kind":"program","label":"Remove jq"},)"
        R"("program":"jq","site":"jq","stays":"The system's package manager removes it; it does not go )"
        R"(to the Trash.","version":"1.6-2.1","where":"the system's package manager"})");
    EXPECT_EQ(compact(answered(act(kProgramRemove, {{"program", "jq"}}, signed_off(held, "remove-jq")))),
              R"({"success":true,"receipt":"Removed jq through the system's package manager.",)"
              R"("record":{"act":"removed","subject":"jq","changed":true},"program":"jq"})");
    EXPECT_EQ(packages_->changes, std::vector<std::string>{"remove jq;1.6-2.1;amd64;manual:debian"});
}

TEST_F(SystemPackages, ARemovalTakesExactlyThePackagesItsCardNamed) {
    packages_->needs = {{"httpie", {"curl"}}};
    const Json remove = act(kProgramRemove, {{"program", "curl"}});
    const Json held = answered(remove);
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    EXPECT_EQ(
        held["held"].value("drawing", ""),
        R"({"class":["removes"],"form":"system package","press":{"kind":"program","label":"Remove curl"},)"
        R"("program":"curl","site":"curl","stays":"The system's package manager removes it and what )"
        R"(depends on it: httpie. None of them goes to the Trash.","version":"7.88.1-10",)"
        R"("where":"the system's package manager"})");

    const std::string both = "curl;7.88.1-10;amd64;manual:debian,httpie;3.2.1-1;amd64;manual:debian";
    EXPECT_EQ(compact(answered(act(kProgramRemove, {{"program", "curl"}}, signed_off(held, "remove-curl")))),
              R"({"success":true,"receipt":"Removed curl through the system's package manager.",)"
              R"("record":{"act":"removed","subject":"curl","changed":true},"program":"curl"})");
    // Worked out for the card, again when it was signed off, and for exactly what is removed, before it is.
    EXPECT_EQ(packages_->removals, (std::vector<std::string>{"curl;7.88.1-10;amd64;manual:debian",
                                                             "curl;7.88.1-10;amd64;manual:debian", both}));
    EXPECT_EQ(packages_->changes, std::vector<std::string>{"remove " + both});

    // What it would take has grown since the card: the card signed off is not this one.
    const Json again = answered(remove);
    packages_->needs["jq"] = {"curl"};
    EXPECT_EQ(answered(act(kProgramRemove, {{"program", "curl"}}, signed_off(again, "remove-curl-2")))
                  .value("error", ""),
              "held");
    EXPECT_EQ(packages_->changes, std::vector<std::string>{"remove " + both});
}

TEST_F(SystemPackages, ARemovalTheManagerWouldNowMakeOtherwiseIsRefusedAfterTheSignOff) {
    packages_->needs = {{"httpie", {"curl"}}};
    const Json held = answered(act(kProgramRemove, {{"program", "curl"}}));
    ASSERT_EQ(held.value("error", ""), "held") << held.dump();
    const auto& all = packages_->packages;
    // As signed off, then, asked with exactly those packages, it would take jq as well.
    packages_->simulated = {::mac::Removal{.going = {all.at("curl"), all.at("httpie")}},
                            ::mac::Removal{.going = {all.at("curl"), all.at("httpie"), all.at("jq")}}};
    EXPECT_EQ(
        answered(act(kProgramRemove, {{"program", "curl"}}, signed_off(held, "remove-curl-now"))),
        acts::fail("Nothing was changed: the system's package manager would now remove curl, httpie, jq, "
                   "which is not what the member approved. Asked again, they are shown what it would "
                   "remove now."));
    EXPECT_TRUE(packages_->changes.empty());
}

TEST_F(SystemPackages, ARemovalThatWouldTakeWhatIsNotTheMembersOwnIsRefusedBeforeAnyCard) {
    const auto& all = packages_->packages;
    const struct {
        const char* what;
        std::map<std::string, std::vector<std::string>> needs;
        std::deque<std::expected<::mac::Removal, std::string>> simulated;
        const char* program;
        Json refusal;
    } cases[] = {
        {"a package the system needs",
         {{"apt", {"curl"}}, {"httpie", {"curl"}}},
         {},
         "curl",
         acts::fail(acts::why(
             "never", "curl is not removed: removing it would also remove apt, which the system needs."))},
        {"one that came only as another's need",
         {{"libjq1", {"curl"}}},
         {},
         "curl",
         acts::fail(
             acts::why("never",
                       "curl is not removed: removing it would also remove libjq1, which came only as what "
                       "other packages need, not by choice."))},
        {"one of which it cannot be told whether the system needs it",
         {{"mystery", {"curl"}}},
         {},
         "curl",
         acts::fail(acts::why("no_means",
                              "Nothing was changed: how much the system needs mystery could not be told (its "
                              "package database did not answer), and no package is removed without knowing "
                              "it."))},
        {"that one itself",
         {},
         {},
         "mystery",
         acts::fail(acts::why("no_means",
                              "Nothing was changed: how much the system needs mystery could not be told (its "
                              "package database did not answer), and no package is removed without knowing "
                              "it."))},
        {"a removal the manager cannot work out",
         {},
         {std::unexpected(std::string{"the system bus cannot be reached"})},
         "curl",
         acts::fail(acts::why("no_means",
                              "Nothing was changed: the system's package manager could not say what removing "
                              "curl would take with it (the system bus cannot be reached)."))},
        {"one that would install something besides",
         {},
         {::mac::Removal{.going = {all.at("curl")}, .otherwise = {"libcurl3-gnutls;7.88.1-10;amd64;debian"}}},
         "curl",
         acts::fail(
             acts::why("no_means",
                       "Nothing was changed: removing curl would also install or update libcurl3-gnutls, "
                       "and a removal changes nothing but what it takes away."))},
        {"one that would not remove the package itself",
         {},
         {::mac::Removal{.going = {all.at("httpie")}}},
         "curl",
         acts::fail(acts::why("no_means",
                              "Nothing was changed: the system's package manager could not say what removing "
                              "curl would take with it (it did not name the package itself among what would "
                              "go)."))},
    };
    for (const auto& c : cases) {
        packages_->needs = c.needs;
        packages_->simulated = c.simulated;
        EXPECT_EQ(answered(act(kProgramRemove, {{"program", c.program}})), c.refusal) << c.what;
    }
    EXPECT_TRUE(packages_->changes.empty());
}

TEST_F(SystemPackages, ProgramRemoveRefusesWhatTheSystemNeedsAndWhatCameOnlyWithAnother) {
    const struct {
        const char* name;
        std::string refusal;
    } cases[] = {
        {"libc6", "libc6 is part of the system, and is never removed."},
        {"APT", "apt is part of the system, and is never removed."},
        {"coreutils", "coreutils is part of the system, and is never removed."},
        {"libjq1",
         "libjq1 was installed only as something another package needs, not by choice, so it is never "
         "removed "
         "on its own."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(answered(act(kProgramRemove, {{"program", c.name}})),
                  acts::fail(acts::why("never", c.refusal)))
            << c.name;
    EXPECT_TRUE(packages_->changes.empty());
}

}  // namespace
}  // namespace computer::programs
