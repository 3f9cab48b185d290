// The Finder locations' Mac side: whether this Mac and the bundle support them, the finder tool's test build
// run as the program runs it, the workspace documents open in apps, and the drag's words.
#include "computer/finder/mac.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "computer/finder.hpp"
#include "support/bundle.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/finder_domains.hpp"

namespace computer::finder::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using ::mac::Dragging;
using test_support::FakeBundle;
using test_support::read_file;
using test_support::write_file;

TEST(FinderSupport, ReadsTheMajorVersionOfMacOS) {
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"14.2.1\n", 14},
        {"12", 12},
        {"11.7.10", 11},
        {"+13.1", 13},
        {"  15.0  ", 15},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++13", std::nullopt},
        {"-12", std::nullopt},
        {"12a.1", std::nullopt},
        {"4294967295.0", 4294967295u},
        {"4294967296", std::nullopt},
        {"\xff.1", std::nullopt},
    };
    for (const auto& [printed, major] : cases)
        EXPECT_EQ(major_version(printed), major) << printed;
}

TEST(FinderSupport, NeedsTheToolTheExtensionAndMacOS12) {
    const fs::path tool = test_support::test_build("wenlox-finder");
    struct Case {
        std::string_view what;
        FakeBundle::Parts parts;
        bool supported;
    };
    const Case cases[] = {
        {"all there", {.finder_tool = tool, .files_extension = true, .version = "14.2"}, true},
        {"macOS 12", {.finder_tool = tool, .files_extension = true, .version = "12"}, true},
        {"macOS 11", {.finder_tool = tool, .files_extension = true, .version = "11.7.10"}, false},
        {"an unreadable version", {.finder_tool = tool, .files_extension = true, .version = ""}, false},
        {"no sw_vers", {.finder_tool = tool, .files_extension = true}, false},
        {"no tool", {.files_extension = true, .version = "14.2"}, false},
        {"no extension", {.finder_tool = tool, .share_extension = true, .version = "14.2"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBundle bundle{c.parts};
        EXPECT_EQ(helper_now(), c.supported ? std::optional{bundle.finder_tool()} : std::nullopt);
    }
    // As this build is laid out, beside its own tools and with no sw_vers: never.
    EXPECT_EQ(helper_now(), std::nullopt);
}

TEST(FinderSupport, OnThisBuildNeedsTheToolTheHostAndFuse) {
    const fs::path tool = test_support::test_build("wenlox-finder");
    test_support::TempDir dir;
    const fs::path device = test_support::write_file(dir.path() / "fuse", "");
    const fs::path unmounter = test_support::write_file(dir.path() / "fusermount3", "");
    struct Case {
        std::string_view what;
        FakeBundle::Parts parts;
        fs::path device;
        fs::path unmounter;
        bool supported;
    };
    const Case cases[] = {
        {"all there", {.finder_tool = tool, .files_host = true}, device, unmounter, true},
        {"no FUSE device", {.finder_tool = tool, .files_host = true}, dir.path() / "none", unmounter, false},
        {"no fusermount3", {.finder_tool = tool, .files_host = true}, device, "", false},
        {"no host", {.finder_tool = tool}, device, unmounter, false},
        {"no tool", {.files_host = true}, device, unmounter, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBundle bundle{c.parts};
        base::tools::Pointed fusermount{"fusermount3", c.unmounter};
        EXPECT_EQ(helper_now(c.device), c.supported ? std::optional{bundle.finder_tool()} : std::nullopt);
    }
}

class FinderToolRuns : public ::testing::Test {
protected:
    void lay(std::string_view state) { write_file(domains, state); }
    Json state() { return base::json::parse(read_file(domains)).value_or(Json()); }

    test_support::TempDir dir;
    fs::path domains = dir.path() / "domains.json";
    test_support::ScopedEnv file{std::string(test_builds::kDomainsFileVariable), domains.string()};
    Finder finder{test_support::test_build("wenlox-finder")};
};

TEST_F(FinderToolRuns, HoldsTheLocationsOrReportsThem) {
    lay(R"({"domains": [{"id": "w1", "name": "Old", "enabled": false, "path": "/x/Old"}]})");
    const auto listed = hold(finder.tool(), std::nullopt);
    EXPECT_EQ(listed,
              (std::vector<Json>{{{"id", "w1"}, {"name", "Old"}, {"enabled", false}, {"path", "/x/Old"}}}));

    // Entries as the service lists them: the tool takes "id" and "name" and leaves the rest.
    const auto synced =
        hold(finder.tool(), std::vector<Json>{{{"id", "w2"}, {"name", "Plans"}, {"role", "x"}}});
    ASSERT_TRUE(synced.has_value());
    ASSERT_EQ(synced->size(), 1u);
    EXPECT_EQ((*synced)[0]["id"], "w2");
    EXPECT_EQ(state()["domains"].size(), 1u);

    // A sync with one failed registration still reports the locations.
    lay(R"({"domains": [], "refuse": {"w3": "The volume is full."}})");
    EXPECT_EQ(hold(finder.tool(), std::vector<Json>{{{"id", "w3"}, {"name", "Three"}}}), std::vector<Json>{});

    lay(R"({"answers": false})");
    EXPECT_EQ(hold(finder.tool(), std::nullopt), std::nullopt);
    EXPECT_EQ(hold(std::nullopt, std::vector<Json>{}), std::nullopt);
    EXPECT_EQ(locations_of(Json{{"ok", true}, {"locations", "none"}}), std::nullopt);
    EXPECT_EQ(locations_of(std::nullopt), std::nullopt);
}

TEST_F(FinderToolRuns, AToolThatPrintsNoJsonGivesNoAnswer) {
    base::tools::Pointed stand_in{"stand-in", test_support::stand_in("record-args")};
    const std::pair<std::string, std::optional<Json>> cases[] = {
        {R"({"ok":true})", Json{{"ok", true}}},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [printed, answer] : cases) {
        test_support::ScopedEnv out{"STAND_IN_OUT", printed};
        EXPECT_EQ(ask(base::tools::path("stand-in"), {"status"}), answer) << printed;
    }
    EXPECT_EQ(ask(dir.path() / "no-such-tool", {"status"}), std::nullopt);
}

TEST_F(FinderToolRuns, TellsOneLocationAndNothingWithoutATool) {
    lay(R"({"domains": [{"id": "w1", "name": "Plans"}]})");
    tell_now(finder.tool(), "w1");
    tell_now(finder.tool(), "w9");
    tell_now(std::nullopt, "w1");
    EXPECT_EQ(state()["signals"], Json::array({"w1"}));
}

TEST(FinderDocuments, ListsTheDocumentsOpenInsideAWorkspacesLocation) {
    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    const std::string place = "file://" + (dir.path() / "Library" / "CloudStorage").string();
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    workspace->apps = {
        {.bundle = "/Applications/Pages.app", .shown = "Pages", .pid = 10, .regular = true},
        {.bundle = "/Applications/Preview.app", .pid = 20, .regular = true},
        {.bundle = "/Applications/Helper.app", .shown = "Helper", .pid = 30, .regular = false},
        {.bundle = "/Applications/Gone.app", .shown = "Gone", .pid = 0, .regular = true},
    };
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax;
    const auto window = [](std::string document) {
        auto made = test_support::FakeElement::make("AXWindow");
        if (!document.empty()) made->with("AXDocument", std::move(document));
        return made;
    };
    const auto pages = test_support::FakeElement::make("AXApplication");
    pages->with("AXWindows",
                ::mac::Elements{window(place + "/wenlox-Plans/Q3/report.pages"), window(""),
                                window(place + "/wenlox-Plans"),          // the location itself
                                window(place + "/Dropbox/report.pages"),  // another provider's
                                window(place + "/wenlox-/a.txt"),         // a name of just the prefix counts
                                window(place + "/wenlox-Plans/Q3%20draft.pages")});
    const auto preview = test_support::FakeElement::make("AXApplication");
    preview->with("AXWindows", ::mac::Elements{window(place + "/wenlox-Plans/Q3/report.pages"),
                                               window("https://example.com/wenlox-Plans/x")});
    ax->add_app(10, pages);
    ax->add_app(20, preview);
    const auto helper = test_support::FakeElement::make("AXApplication");
    helper->with("AXWindows", ::mac::Elements{window(place + "/wenlox-Plans/hidden.txt")});
    ax->add_app(30, helper);

    const fs::path root = dir.path() / "Library" / "CloudStorage";
    EXPECT_EQ(open_in_place(), (std::vector<std::pair<std::string, fs::path>>{
                                   {"Pages", root / "wenlox-Plans/Q3/report.pages"},
                                   {"Pages", root / "wenlox-/a.txt"},
                                   {"Pages", root / "wenlox-Plans/Q3 draft.pages"},
                                   {"Preview", root / "wenlox-Plans/Q3/report.pages"},
                               }));
    EXPECT_EQ(pages->limited(), 1.0);
}

TEST(FinderDrag, OffersAMoveOnlyInsideTheProgramAndNamesHowTheDropEnded) {
    EXPECT_EQ(allowed(Dragging::Context::outside), 1u);
    EXPECT_EQ(allowed(Dragging::Context::inside), 17u);

    const std::pair<unsigned, std::optional<std::string>> cases[] = {
        {0, "none"}, {1, "copied"}, {16, "moved"}, {17, "moved"}, {2, "copied"}, {8, "copied"}};
    for (const auto& [operation, word] : cases) {
        auto end = ENDED.arm();
        ended(operation);
        EXPECT_EQ(end.wait(), word) << operation;
    }
    ended(1);  // nobody waits: nothing to send, and nothing breaks
}

TEST(FinderDrag, ASecondDragReleasesTheFirstWaiterWithoutAWord) {
    auto first = ENDED.arm();
    std::optional<std::string> heard = "not yet";
    std::jthread waiter{[&] { heard = first.wait(); }};
    auto second = ENDED.arm();
    waiter.join();
    EXPECT_EQ(heard, std::nullopt);

    ended(16);
    EXPECT_EQ(second.wait(), "moved");

    // A drag that never begins (this build has no window to drag from) releases its waiter too.
    auto third = ENDED.arm();
    carry("main", {"/tmp/a.txt"});
    EXPECT_EQ(third.wait(), std::nullopt);
}

}  // namespace
}  // namespace computer::finder::mac
