// The page's Finder commands as the page-command dispatch runs them.
#include "computer/workspace/finder_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/hook.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/finder.hpp"
#include "computer/finder/mac.hpp"
#include "computer/frame.hpp"
#include "computer/workspace/edit_in_office.hpp"
#include "mac/dragging.hpp"
#include "shell/headless.hpp"
#include "support/bundle.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/finder_domains.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::read_file;
using test_support::split_at_nul;
using test_support::write_file;

// A window to drag from, where the member drops outside the program with `drop` (nothing: no drag begins).
struct FakeDragging final : ::mac::Dragging {
    explicit FakeDragging(const shell::App& app) : app(app) {}

    const shell::App& app;
    bool window = true;
    std::optional<unsigned> drop;
    std::vector<std::vector<fs::path>> begun;
    std::optional<unsigned> offered;
    bool off_the_main_thread = false;

    bool has_window(std::string_view) override { return window; }
    bool begin(std::string_view, const std::vector<fs::path>& files, Source& source) override {
        off_the_main_thread = off_the_main_thread || !app.on_main_thread();
        begun.push_back(files);
        if (!drop) return false;
        offered = source.allowed(Context::outside);
        source.ended(*drop);
        return true;
    }
};

class FinderCommands : public ::testing::Test {
protected:
    void SetUp() override {
        computer.update([this](Config& config) {
            config.pairing = Pairing{"tok", "https://wenlox.test", "m"};
        });
    }

    test_support::TempDir dir;
    fs::path domains = dir.path() / "domains.json";
    test_support::ScopedEnv file{std::string(test_builds::kDomainsFileVariable), domains.string()};
    Computer computer{dir.path() / "computer.json", Config{}};
};

TEST_F(FinderCommands, StatusWithoutSupportStartsNoProgram) {
    // The tool lies beside the executable, but the bundle carries no File Provider extension.
    const fs::path ran = dir.path() / "ran";
    test_support::ScopedEnv recorded{"STAND_IN_ARGS", ran.string()};
    test_support::FakeBundle bundle{
        {.finder_tool = test_support::stand_in("record-args"), .version = "14.2"}};
    finder::Finder finder{finder::mac::helper_now()};
    EXPECT_EQ(base::json::compact(finder_status(computer, finder)),
              R"({"supported":false,"browser":"finder","on":true,"locations":[]})");
    EXPECT_FALSE(fs::exists(ran));
}

TEST_F(FinderCommands, StatusSwitchedOffStillListsWhatTheToolReports) {
    write_file(domains, R"({"domains": [{"id": "w1", "name": "Plans", "path": "/x/Plans"}]})");
    finder::Finder finder{test_support::test_build("wenlox-finder")};
    finder::finder_set_enabled(computer, finder, false);
    const Json plans = {{"id", "w1"}, {"name", "Plans"}, {"enabled", true}, {"path", "/x/Plans"}};
    EXPECT_EQ(finder_status(computer, finder),
              (Json{{"supported", true}, {"browser", "finder"}, {"on", false}, {"locations", {plans}}}));

    // A tool that says nothing leaves the cached locations.
    write_file(domains, R"({"answers": false})");
    EXPECT_EQ(finder_status(computer, finder)["locations"], Json::array({plans}));
}

TEST_F(FinderCommands, OpensAWorkspacesFileOrElseItsLocationsFolder) {
    finder::Finder finder{test_support::test_build("wenlox-finder")};
    write_file(domains, R"({"domains": [{"id": "w1", "name": "Plans", "path": "/x/Plans"}]})");
    const fs::path args = dir.path() / "args";
    test_support::ScopedEnv recorded{"STAND_IN_ARGS", args.string()};
    base::tools::Pointed open{"open", test_support::stand_in("record-args")};
    test_support::OpenProgram opener;

    std::vector<std::string> asked;
    std::optional<fs::path> local;
    base::Replaced shown_at{workspace::shown_at,
                            [&](const Pairing&, finder::Finder&, std::string_view workspace,
                                std::string_view path) -> std::expected<fs::path, acts::No> {
                                asked.push_back(std::string(workspace) + ":" + std::string(path));
                                if (!local) return std::unexpected(acts::No(acts::No::Code::shown, "shown"));
                                return *local;
                            }};
    // Finder shows a file when `open -R` answers; the table makes it fail while the folder still opens.
    const fs::path table = dir.path() / "table";
    test_support::ScopedEnv answers{"STAND_IN_TABLE", table.string()};
    int ours = 0;
    base::Replaced<void()> marked{frame::ours, [&] { ++ours; }};

    // Not in the cached locations: not ok, and the tool is not asked.
    EXPECT_EQ(finder_open(computer, finder, "w1", std::nullopt), (Json{{"ok", false}}));
    EXPECT_TRUE(finder.locations().empty());
    EXPECT_EQ(ours, 0);

    // A blank path opens the location's folder; so does a file that cannot be shown from there.
    finder.replace_locations({{{"id", "w1"}, {"enabled", false}, {"path", "/x/Plans"}}});
    EXPECT_EQ(finder_open(computer, finder, "w1", "  "), (Json{{"ok", true}}));
    EXPECT_EQ(split_at_nul(read_file(args)), std::vector<std::string>{"/x/Plans"});
    EXPECT_EQ(finder_open(computer, finder, "w1", " report.pdf "), (Json{{"ok", true}}));
    EXPECT_EQ(asked, std::vector<std::string>{"w1:report.pdf"});
    // Each `open` in front of the member is marked as the program's own, before and after.
    EXPECT_EQ(ours, 4);

    // A file there is shown selected.
    local = "/x/Plans/report.pdf";
    EXPECT_EQ(finder_open(computer, finder, "w1", "report.pdf"), (Json{{"ok", true}, {"at", "file"}}));
    EXPECT_EQ(split_at_nul(read_file(args)), (std::vector<std::string>{"-R", "/x/Plans/report.pdf"}));
    write_file(table, "-R\t1\n");
    EXPECT_EQ(finder_open(computer, finder, "w1", "report.pdf"), (Json{{"ok", true}}));

    // Unpaired, the service is not asked where a file lies.
    computer.update([](Config& config) { config.pairing.reset(); });
    EXPECT_EQ(finder_open(computer, finder, "w1", "report.pdf"), (Json{{"ok", true}}));
    EXPECT_EQ(asked.size(), 3u);

    // `open` that fails, or that this computer does not have.
    test_support::ScopedEnv fails{"STAND_IN_EXIT", "1"};
    EXPECT_EQ(finder_open(computer, finder, "w1", std::nullopt), (Json{{"ok", false}}));
    base::tools::Pointed none{"open", ""};
    EXPECT_EQ(finder_open(computer, finder, "w1", std::nullopt), (Json{{"ok", false}}));
}

TEST_F(FinderCommands, DragsOnlyWhenEveryPlaceHasACopyInTheLocation) {
    const fs::path root = dir.path() / "wenlox-Plans";
    fs::create_directories(root / "sub");
    write_file(root / "sub" / "b.txt", "b");
    write_file(root / "a.txt", "a");
    write_file(dir.path() / "x", "outside");
    finder::Finder finder{test_support::test_build("wenlox-finder")};
    const std::vector<Json> cached = {{{"id", "w1"}, {"enabled", true}, {"path", root.string()}}};
    finder.replace_locations(cached);
    shell::Headless app;
    test_support::Faked<::mac::Dragging, FakeDragging> dragging{app};
    dragging->drop = ::mac::Dragging::kCopy;

    const Json not_ok = {{"ok", false}};
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {"w1", {}},        {"w1", {"a.txt", "missing.txt"}}, {"w1", {"../x"}}, {"w1", {"/x"}},
        {"w9", {"a.txt"}},  // no location for it (and the tool knows none either)
    };
    for (const auto& [workspace, places] : refused)
        EXPECT_EQ(finder_drag(app, "main", finder, workspace, places), not_ok)
            << workspace << " " << places.size();
    EXPECT_TRUE(dragging->begun.empty());
    finder.replace_locations(cached);  // asking the tool about w9 emptied them

    EXPECT_EQ(finder_drag(app, "main", finder, "w1", {"a.txt", "sub/b.txt", "sub"}),
              (Json{{"ok", true}, {"ended", "copied"}}));
    EXPECT_EQ(dragging->begun,
              (std::vector<std::vector<fs::path>>{{root / "a.txt", root / "sub/b.txt", root / "sub"}}));
    EXPECT_EQ(dragging->offered, ::mac::Dragging::kCopy);

    dragging->drop = 0;  // cancelled by the member
    EXPECT_EQ(finder_drag(app, "main", finder, "w1", {"a.txt"}), (Json{{"ok", true}, {"ended", "none"}}));
    const Json no_end = {{"ok", false}, {"ended", nullptr}};
    dragging->drop.reset();  // the button was let go before the drag could begin
    EXPECT_EQ(finder_drag(app, "main", finder, "w1", {"a.txt"}), no_end);
    // An application that is ending: nothing it is handed for its main thread runs there.
    test_support::FakeApp ending;
    ending.end_main_thread();
    EXPECT_EQ(finder_drag(ending, "main", finder, "w1", {"a.txt"}), no_end);
    dragging->window = false;
    EXPECT_EQ(finder_drag(app, "main", finder, "w1", {"a.txt"}), no_end);
    EXPECT_EQ(dragging->begun.size(), 3u);
    EXPECT_FALSE(dragging->off_the_main_thread);
}

// A file is fetched into the location's folder before it is carried: read through, a folder's all the way
// down (what is no file there is passed over). What cannot be read (a named pipe named in a file's place, here)
// has no copy to carry, and no drag begins.
TEST_F(FinderCommands, DragsOnlyWhatCouldBeFetchedWhole) {
    const fs::path root = dir.path() / "wenlox-Plans";
    fs::create_directories(root / "sub");
    write_file(root / "a.txt", "a");
    ASSERT_EQ(::mkfifo((root / "sub" / "pipe").c_str(), 0600), 0);
    write_file(root / "sub" / "b.txt", "b");
    EXPECT_TRUE(fetched({root / "a.txt", root / "sub"}));
    EXPECT_FALSE(fetched({root / "sub" / "pipe"}));
    EXPECT_FALSE(fetched({root / "missing.txt"}));

    finder::Finder finder{test_support::test_build("wenlox-finder")};
    finder.replace_locations({{{"id", "w1"}, {"enabled", true}, {"path", root.string()}}});
    shell::Headless app;
    test_support::Faked<::mac::Dragging, FakeDragging> dragging{app};
    dragging->drop = ::mac::Dragging::kCopy;
    EXPECT_EQ(finder_drag(app, "main", finder, "w1", {"a.txt", "sub/pipe"}), (Json{{"ok", false}}));
    EXPECT_TRUE(dragging->begun.empty());
}

}  // namespace
}  // namespace computer::workspace
