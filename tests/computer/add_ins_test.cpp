#include "computer/add_ins.hpp"

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/config.hpp"
#include "plugins/mac.hpp"
#include "shell/headless.hpp"
#include "support/chain.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/hands.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace computer::add_ins {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

// 2026-01-02 00:00:07 UTC: the version's days and second are 1 and 7.
constexpr std::int64_t kNow = 1767225600 + 86400 + 7;

const std::string kPane = plugins::task_pane();
// The manifest this copy carries in these tests: a version, and the pane's address twice.
const std::string kTemplate = "<OfficeApp><Version>1.2.0.0</Version><S DefaultValue=\"" + kPane +
                              "\"/><U DefaultValue=\"" + kPane + "#old\"/></OfficeApp>";
// What each app's manifest is once laid, with the code an app was handed.
std::string laid_with(std::string_view code = "") {
    const std::string fragment = code.empty() ? "" : "#pair=" + std::string(code);
    const std::string first = kPane + fragment;
    const std::string second = code.empty() ? kPane + "#old" : first;
    return "<OfficeApp><Version>1.2.1.7</Version><S DefaultValue=\"" + first + "\"/><U DefaultValue=\"" +
           second + "\"/></OfficeApp>";
}

const std::string kTail(kOfficeTail);
const std::string kFigmaTailText(kFigmaTail);
const std::string kPage = "<script>window.WENLOX_PAIR = \"\";</script>";

// Whether the laying thread has ended, waited for in real time.
bool laying_over() {
    return test_support::eventually([] { return !plugins::LAYING.load(); });
}

// A member's home in a temporary folder, the application's data inside it, this copy's resources, and the
// running apps as the test sets them.
class SettingUp : public ::testing::Test {
protected:
    SettingUp() {
        resources.lay("hands/office/manifest.xml", kTemplate);
        resources.lay("hands/figma/manifest.json", "{\"id\":\"wenlox-figma-plugin\"}");
        resources.lay("hands/figma/code.js", "figma.showUI(__html__);");
        resources.lay("hands/figma/ui.html", kPage);
        fs::create_directories(home());
        clock.set_wall(base::WallTime{std::chrono::seconds{kNow}});
    }
    ~SettingUp() override { EXPECT_TRUE(laying_over()); }

    fs::path home() const { return temp.path() / "home"; }
    plugins::Here here() const {
        return plugins::Here{.home = home(),
                             .figma = *plugins::figma_dir(),
                             .clock = clock,
                             .now = plugins::Here::seconds_at(clock.wall())};
    }
    void install(std::initializer_list<std::string_view> bundles) {
        for (const auto bundle : bundles)
            fs::create_directories(plugins::container(home(), bundle));
    }
    fs::path manifest_of(std::string_view bundle) const {
        return plugins::wef_folder(home(), bundle) / plugins::kManifest;
    }
    std::vector<fs::path> manifests() const {
        std::vector<fs::path> found;
        for (const auto& app : plugins::kOffice)
            if (fs::exists(manifest_of(app.bundle))) found.push_back(manifest_of(app.bundle));
        return found;
    }
    void figma_runs(bool runs) {
        workspace->apps.clear();
        if (runs)
            workspace->apps.push_back(
                {.bundle_id = std::string(plugins::kFigmaBundle), .pid = 7, .regular = true});
    }

    test_support::TempDir temp;
    test_support::ScopedEnv at_home{"HOME", home().string()};
    test_support::ScopedEnv data{"XDG_DATA_HOME", (home() / ".local" / "share").string()};
    test_support::Resources resources;
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    mutable base::ManualClock clock;
};

Json office(std::vector<std::string> laid, std::vector<std::string> pair, std::vector<std::string> missing,
            Json refused = Json::array(), Json failed = Json::array()) {
    return {{"supported", true},  {"laid", laid},       {"pair", pair},
            {"missing", missing}, {"refused", refused}, {"failed", failed}};
}

Json answer(bool success, std::string receipt, Json details) {
    return {{"success", success},
            {"receipt", receipt},
            {"record", {{"act", "set up"}, {"subject", "Microsoft Office"}, {"changed", success}}},
            {"office", details}};
}

// The Mac's words for where the add-ins are laid and what asks first, and this computer's, which asks
// nothing; the tests read this build's.
TEST(AddInWords, TheMacsWordsStandBesideThisComputers) {
    const struct {
        base::Worded kept;
        base::Worded expected;
    } cases[] = {
        {kThisMacs, {"this Mac", "this computer"}},
        {kOneMissings, {"{} is not on this Mac.", "{} is not on this computer."}},
        {kSomeMissings, {"{} are not on this Mac.", "{} are not on this computer."}},
        {kAskings,
         {"Nothing is set up yet: macOS is asking them whether wenlox may put its add-in where Word, Excel "
          "and PowerPoint load one. Ask them to press Allow on macOS's question \u2014 it can be behind "
          "other windows \u2014 then set it up again.",
          "Nothing is set up yet: wenlox is still putting its add-in where Word, Excel and PowerPoint load "
          "one on this computer \u2014 set it up again in a moment."}},
        {plugins::kRefuseds,
         {"macOS did not let wenlox write into {}'s data. If it asked whether wenlox may access data from "
          "other apps, that is the member's to allow; then set it up again.",
          "This computer did not let wenlox write into {}'s data: the system refused the write."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kept, c.expected) << c.expected.on_mac;
}

TEST_F(SettingUp, OfficeAnswersWhatWasLaidWithWhichPairingAndWhatIsMissing) {
    const struct {
        std::string what;
        std::vector<std::string_view> installed;
        Json pair;
        Json answer;
        std::vector<std::string> laid;  // each app's manifest in table order, empty where there is none
    } cases[] = {
        {"Word and Excel with codes, PowerPoint missing",
         {"com.microsoft.Word", "com.microsoft.Excel"},
         {{"Word", "w.1"}, {"Excel", "e.2"}},
         answer(true,
                "Laid wenlox's add-in for Word and Excel on this computer, with a pairing it takes on first "
                "start. " +
                    kTail + " PowerPoint is not on this computer.",
                office({"Word", "Excel"}, {"Word", "Excel"}, {"PowerPoint"})),
         {laid_with("w.1"), laid_with("e.2"), ""}},
        {"no Office app",
         {},
         {{"Word", "w.1"}},
         answer(false, "Nothing was set up. Word, Excel and PowerPoint are not on this computer.",
                office({}, {}, {"Word", "Excel", "PowerPoint"})),
         {"", "", ""}},
        {"no codes at all",
         {"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"},
         Json::object(),
         answer(true,
                "Laid wenlox's add-in for Word, Excel and PowerPoint on this computer. " + kTail +
                    " Word, Excel and PowerPoint carried no pairing of its own, so its pane offers Connect "
                    "when it "
                    "starts.",
                office({"Word", "Excel", "PowerPoint"}, {}, {})),
         {laid_with(), laid_with(), laid_with()}},
        {"a code for Excel alone, others ignored",
         {"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"},
         {{"Word", nullptr}, {"Excel", "a.b"}, {"Keynote", 7}},
         answer(
             true,
             "Laid wenlox's add-in for Word, Excel and PowerPoint on this computer, Excel with a pairing it "
             "takes on first start. " +
                 kTail +
                 " Word and PowerPoint carried no pairing of its own, so its pane offers Connect when it "
                 "starts.",
             office({"Word", "Excel", "PowerPoint"}, {"Excel"}, {})),
         {laid_with(), laid_with("a.b"), laid_with()}},
        {"a code for an app that is missing",
         {"com.microsoft.Excel"},
         {{"Word", "w.1"}},
         answer(
             true,
             "Laid wenlox's add-in for Excel on this computer. " + kTail +
                 " Excel carried no pairing of its own, so its pane offers Connect when it starts. Word and "
                 "PowerPoint are not on this computer.",
             office({"Excel"}, {}, {"Word", "PowerPoint"})),
         {"", laid_with(), ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home() / "Library");
        for (const auto bundle : c.installed)
            install({bundle});
        const auto set = set_up("office", c.pair, here());
        ASSERT_TRUE(set) << set.error();
        EXPECT_EQ(*set, c.answer);
        for (std::size_t i = 0; i < std::size(plugins::kOffice); ++i) {
            const fs::path file = manifest_of(plugins::kOffice[i].bundle);
            EXPECT_EQ(fs::exists(file), !c.laid[i].empty()) << plugins::kOffice[i].name;
            if (c.laid[i].empty()) continue;
            EXPECT_EQ(test_support::read_file(file), c.laid[i]) << plugins::kOffice[i].name;
            EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
        }
        // Nothing is made for an app that is not there.
        if (c.installed.empty()) {
            EXPECT_FALSE(fs::exists(home() / "Library"));
        }
    }
}

TEST_F(SettingUp, OfficeSaysAfterThePiecesWhereMacOSRefusedAndWhereWritingFailed) {
    install({"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"});
    plugins::Here refusing = here();
    refusing.writer = [&](const fs::path& path, std::string_view bytes) -> std::expected<void, int> {
        if (path == manifest_of("com.microsoft.Excel")) return std::unexpected(EPERM);
        if (path == manifest_of("com.microsoft.Powerpoint")) return std::unexpected(EIO);
        return plugins::into_container(path, bytes);
    };
    const std::string refusal =
        "This computer did not let wenlox write into Excel's data: the system refused the write.";
    EXPECT_EQ(
        set_up("office", {{"Word", "a.b"}}, refusing),
        answer(true,
               "Laid wenlox's add-in for Word on this computer, with a pairing it takes on first start. " +
                   kTail + " " + refusal + " PowerPoint: " + base::error_text(EIO) + ".",
               office({"Word"}, {"Word"}, {}, Json::array({{{"app", "Excel"}, {"why", refusal}}}),
                      Json::array({{{"app", "PowerPoint"}, {"why", base::error_text(EIO)}}}))));
}

TEST_F(SettingUp, BadInputChangesNothing) {
    install({"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"});
    const std::string wrong_pairing(kBadPairing);
    const struct {
        std::string hand;
        Json pair;
        std::string refusal;
    } cases[] = {
        {"Office", Json::object(), "Name the hand to set up: office or figma."},
        {"", Json::object(), "Name the hand to set up: office or figma."},
        {"keynote", "a.b", "Name the hand to set up: office or figma."},
        {"office", nullptr, wrong_pairing},
        {"office", Json::array(), wrong_pairing},
        {"office", "a.b", wrong_pairing},
        {"office", {{"Word", 7}}, wrong_pairing},
        {"office", {{"Word", "a.b"}, {"PowerPoint", "a b.c"}}, wrong_pairing},
        {"office", {{"Excel", "a.b.c"}}, wrong_pairing},
        {"office", {{"Excel", ""}}, wrong_pairing},
        {"figma", {{"code", "a.b"}}, wrong_pairing},
        {"figma", nullptr, wrong_pairing},
        {"figma", "a.", wrong_pairing},
        {"figma", 12, wrong_pairing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hand + " " + c.pair.dump());
        EXPECT_EQ(set_up(c.hand, c.pair, here()), std::unexpected(c.refusal));
    }
    EXPECT_EQ(manifests(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(*plugins::figma_dir()));
}

TEST_F(SettingUp, SaysWhatThisCopyCarriesNotAndLaysATemplateWithoutAVersionAsItIs) {
    install({"com.microsoft.Word"});
    resources.remove("hands/office/manifest.xml");
    EXPECT_EQ(
        set_up("office", Json::object(), here()),
        std::unexpected(std::string("Nothing was set up: this copy of wenlox carries no add-in to lay down "
                                    "(the resource hands/office/manifest.xml is not there).")));
    resources.lay("hands/office/manifest.xml", "<Version>1.0\xff</Version>");
    EXPECT_EQ(
        set_up("office", Json::object(), here()),
        std::unexpected(std::string("Nothing was set up: the add-in this copy of wenlox carries could not be "
                                    "read.")));
    EXPECT_EQ(manifests(), std::vector<fs::path>{});

    const std::string unversioned = "<OfficeApp><S DefaultValue=\"" + kPane + "\"/></OfficeApp>";
    resources.lay("hands/office/manifest.xml", unversioned);
    ASSERT_TRUE(set_up("office", {{"Word", "a.b"}}, here()));
    EXPECT_EQ(test_support::read_file(manifest_of("com.microsoft.Word")),
              "<OfficeApp><S DefaultValue=\"" + kPane + "#pair=a.b\"/></OfficeApp>");

    resources.remove("hands/figma/code.js");
    EXPECT_EQ(
        set_up("figma", "a.b", here()),
        std::unexpected(std::string("Nothing was set up: this copy of wenlox carries no Figma plugin to lay "
                                    "down (the resource hands/figma/code.js is not there).")));
    EXPECT_FALSE(fs::exists(*plugins::figma_dir()));
    resources.lay("hands/figma/code.js", "figma.showUI(__html__);");
    test_support::write_file(*plugins::figma_dir(), "a file where the folder should be");
    const auto not_laid = set_up("figma", "a.b", here());
    ASSERT_FALSE(not_laid);
    EXPECT_EQ(not_laid.error(), "Nothing was set up: the Figma plugin's files could not be laid (" +
                                    base::error_text(ENOTDIR) + ").");
}

TEST_F(SettingUp, OfficeAnswersAskingWhileMacOSAsksAndLaysWhenTheMemberAnswers) {
    install({"com.microsoft.Word"});
    std::mutex mutex;
    std::condition_variable answered;
    bool allowed = false;
    std::atomic<int> writes{0};
    std::string thread_name;
    plugins::Here asked = here();
    asked.wait = 1s;
    asked.writer = [&](const fs::path& path, std::string_view bytes) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::unique_lock lock{mutex};
        thread_name = name;
        ++writes;
        answered.wait(lock, [&] { return allowed; });
        return plugins::into_container(path, bytes);
    };

    auto first = std::async(std::launch::async, [&] { return set_up("office", {{"Word", "a.b"}}, asked); });
    ASSERT_TRUE(clock.await_waiting(1));
    // A second set-up while the first lays: the asking answer at once, without waiting and without a laying.
    EXPECT_EQ(set_up("office", Json::object(), asked), asking());
    clock.advance(1s);
    EXPECT_EQ(first.get(), asking());
    EXPECT_EQ(asking(), Json({{"success", false},
                              {"receipt", std::string(kAsking)},
                              {"record",
                               {{"act", "refused"},
                                {"subject", "Microsoft Office"},
                                {"changed", false},
                                {"reason", "consent"}}},
                              {"office", {{"asking", true}}}}));
    EXPECT_EQ(manifests(), std::vector<fs::path>{});

    {
        std::lock_guard hold{mutex};
        allowed = true;
    }
    answered.notify_all();
    ASSERT_TRUE(laying_over());
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(thread_name, "wenlox-office-a");
    EXPECT_EQ(test_support::read_file(manifest_of("com.microsoft.Word")), laid_with("a.b"));
    EXPECT_EQ(plugins::mac::office_laid(home()), std::vector<std::string>{"Word"});
}

TEST_F(SettingUp, OfficeSaysNothingWasLaidWhenTheLayingThreadFails) {
    install({"com.microsoft.Word"});
    plugins::Here failing = here();
    failing.writer = [](const fs::path&, std::string_view) -> std::expected<void, int> {
        throw std::runtime_error("the writer broke");
    };
    EXPECT_EQ(
        set_up("office", Json::object(), failing),
        std::unexpected(std::string("Nothing was set up: the add-in could not be laid on this computer.")));
    EXPECT_FALSE(plugins::LAYING.load());
    // The next set-up lays.
    ASSERT_TRUE(set_up("office", Json::object(), here()));
    EXPECT_EQ(plugins::mac::office_laid(home()), std::vector<std::string>{"Word"});
}

TEST_F(SettingUp, FigmaAnswersWhatCameOfEnteringThePluginIntoFigmasList) {
    const fs::path settings = plugins::mac::figma_settings(home());
    const std::string laid = "~/.local/share/com.wenlox.desktop/hands/figma/manifest.json";
    const std::string head =
        "Laid wenlox's Figma plugin on this computer, with a pairing it takes on first run";
    const struct {
        std::string what;
        std::optional<std::string> settings;  // written before; nothing leaves the file as it is
        bool runs;
        std::string receipt;
        Json figma;
    } cases[] = {
        {"Figma never opened here",
         std::nullopt,
         false,
         head +
             ", but it could not be listed in Figma's own plugins: Figma is not on this computer, or has "
             "never "
             "been opened here, so it has no list of plugins to add to. In Figma it is imported from Plugins "
             "\u2192 Development \u2192 Import plugin from manifest\u2026, choosing " +
             laid + ".",
         {{"laid", laid},
          {"registered", false},
          {"pair", true},
          {"reason",
           "Figma is not on this computer, or has never been opened here, so it has no list of plugins "
           "to add to."}}},
        {"listed now",
         "{}",
         false,
         head + ", and listed it in Figma's own plugins. " + kFigmaTailText,
         {{"laid", laid}, {"registered", true}, {"pair", true}}},
        {"already listed",
         std::nullopt,
         false,
         head + "; it is already in Figma's own plugins, so nothing needs quitting. " + kFigmaTailText,
         {{"laid", laid}, {"registered", true}, {"pair", true}}},
        {"already listed while Figma runs",
         std::nullopt,
         true,
         head + "; it is already in Figma's own plugins, so nothing needs quitting. " + kFigmaTailText,
         {{"laid", laid}, {"registered", true}, {"pair", true}}},
        {"Figma running",
         "{}",
         true,
         head + ", but not listed in Figma's plugins: Figma is open and keeps that list while it runs. Quit "
                "Figma "
                "with ComputerQuit \u2014 they are asked first, and Figma asks them about anything unsaved "
                "\u2014 "
                "then set it up again, then open the file with ComputerOpen and `hand`.",
         {{"laid", laid}, {"registered", false}, {"pair", true}, {"reason", "figma_open"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.settings) test_support::write_file(settings, *c.settings);
        figma_runs(c.runs);
        const Json expected = {
            {"success", true},
            {"receipt", c.receipt},
            {"record", {{"act", "set up"}, {"subject", "Figma"}, {"changed", true}}},
            {"figma", c.figma},
        };
        EXPECT_EQ(set_up("figma", "a.b", here()), expected);
        const fs::path folder = *plugins::figma_dir();
        EXPECT_EQ(test_support::read_file(folder / "manifest.json"), "{\"id\":\"wenlox-figma-plugin\"}");
        EXPECT_EQ(test_support::read_file(folder / "code.js"), "figma.showUI(__html__);");
        EXPECT_EQ(test_support::read_file(folder / "ui.html"),
                  "<script>window.WENLOX_PAIR = \"a.b\";</script>");
        for (const auto name : plugins::kFigmaFiles)
            EXPECT_EQ(fs::status(folder / name).permissions(), fs::perms(0600)) << name;
    }
    // Left as it was while Figma ran.
    EXPECT_EQ(test_support::read_file(settings), "{}");
}

TEST_F(SettingUp, FigmaSaysWhenThisCopysPageHasNoPlaceForThePairing) {
    resources.lay("hands/figma/ui.html", "<p>asks for its code</p>");
    test_support::write_file(plugins::mac::figma_settings(home()), "{}");
    const auto set = set_up("figma", "a.b", here());
    ASSERT_TRUE(set);
    EXPECT_EQ((*set)["receipt"],
              "Laid wenlox's Figma plugin on this computer, and listed it in Figma's own "
              "plugins. " +
                  kFigmaTailText +
                  " This copy of the plugin has no place for its pairing, so it asks for a "
                  "code when it opens.");
    EXPECT_EQ((*set)["figma"]["pair"], false);
    EXPECT_EQ(test_support::read_file(*plugins::figma_dir() / "ui.html"), "<p>asks for its code</p>");
}

TEST_F(SettingUp, RunsThroughTheChainOnlyWhileThisComputerIsOn) {
    test_support::Chain chain{temp.path() / "chain"};
    const Json act = {{"name", "ComputerSetUp"},
                      {"arguments", {{"hand", " office\n"}, {"pair", {{"Word", "a.b"}}}}}};
    EXPECT_EQ(chain.answered(act)["record"]["reason"], "off");
    shell::Headless app;
    EXPECT_EQ(perform(app, chain.computer(), act), computer::acts::switched_off());

    chain.computer().update([](computer::Config& config) { config.enabled = true; });
    const Json answer = chain.answered(act);
    EXPECT_EQ(answer["receipt"], "Nothing was set up. Word, Excel and PowerPoint are not on this computer.");
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(chain.answered({{"name", "ComputerSetUp"}, {"arguments", {{"hand", "Office"}}}})["receipt"],
              "Name the hand to set up: office or figma.");
}

TEST(SetUpAct, NamesAppsAsASentenceDoes) {
    EXPECT_EQ(named({}), "");
    EXPECT_EQ(named({"Word"}), "Word");
    EXPECT_EQ(named({"Word", "Excel"}), "Word and Excel");
    EXPECT_EQ(named({"Word", "Excel", "PowerPoint"}), "Word, Excel and PowerPoint");
}

}  // namespace
}  // namespace computer::add_ins
