// The share front on the test's X server: the sheet in a window of the desktop module's, read on the
// accessibility bus and pressed with xdotool; its picture kept in the build's folder `screenshots`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "mac/accessibility.hpp"
#include "support/desktop_home.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox-share/front.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::write_file;

std::string text_of(const mac::Held& element, std::string_view name) {
    const auto value = element ? element->attribute(name) : std::nullopt;
    const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    return text ? *text : std::string{};
}

mac::Elements list_of(const mac::Held& element, std::string_view name) {
    const auto value = element ? element->attribute(name) : std::nullopt;
    const auto* list = value ? std::get_if<mac::Elements>(&*value) : nullptr;
    return list ? *list : mac::Elements{};
}

// Every element below the root, breadth-first.
mac::Elements below(const mac::Held& root) {
    mac::Elements all;
    mac::Elements level{root};
    while (!level.empty()) {
        mac::Elements next;
        for (const auto& element : level)
            for (const auto& child : list_of(element, "AXChildren")) {
                all.push_back(child);
                next.push_back(child);
            }
        level = std::move(next);
    }
    return all;
}

mac::Held find(const mac::Elements& elements, std::string_view role, std::string_view title) {
    for (const auto& element : elements)
        if (text_of(element, "AXRole") == role && text_of(element, "AXTitle") == title) return element;
    return nullptr;
}

bool enabled(const mac::Held& element) {
    const auto value = element ? element->attribute("AXEnabled") : std::nullopt;
    return value && std::holds_alternative<bool>(*value) && std::get<bool>(*value);
}

// Clicks the middle of the element with xdotool.
bool click(const mac::Held& element) {
    const auto place = element->attribute("AXPosition");
    const auto size = element->attribute("AXSize");
    if (!place || !size) return false;
    const auto [left, top] = std::get<mac::Point>(*place);
    const auto [width, height] = std::get<mac::Size>(*size);
    return test_support::desktop_tool(
               "xdotool", {"mousemove", "--sync", std::to_string(static_cast<int>(left + width / 2)),
                           std::to_string(static_cast<int>(top + height / 2)), "click", "1"})
        .ok();
}

// The point's place in the window.
mac::Point within(const mac::Held& window, const mac::Held& element) {
    const auto origin = window->attribute("AXPosition");
    const auto place = element->attribute("AXPosition");
    const auto size = element->attribute("AXSize");
    if (!origin || !place || !size) return {};
    const auto [left, top] = std::get<mac::Point>(*place);
    const auto [width, height] = std::get<mac::Size>(*size);
    return {left - std::get<mac::Point>(*origin).x + width / 2,
            top - std::get<mac::Point>(*origin).y + height / 2};
}

// The window's picture into the file once GTK has drawn what the bus already tells: once ImageMagick's
// measure of it (operators, then a format giving a whole number) holds.
bool pictured(const std::string& window, const fs::path& file, std::vector<std::string> measure,
              const std::function<bool(int)>& holds) {
    measure.insert(measure.begin(), file.string());
    measure.push_back("info:");
    return test_support::eventually([&] {
        if (!test_support::desktop_tool("import", {"-window", window, file.string()}).ok()) return false;
        const auto said = test_support::desktop_tool("convert", measure);
        return said.ok() && !said.out.empty() && holds(std::stoi(said.out));
    });
}

// The redness of the element's middle, 0 to 255: an enabled Add button is the theme's blue, a disabled
// one pale.
std::vector<std::string> redness_at(const mac::Held& window, const mac::Held& button) {
    const auto [left, top] = within(window, button);
    return {"-format",
            fmt::format("%[fx:int(255*p{{{},{}}}.r)]", static_cast<int>(left), static_cast<int>(top))};
}

// How light the picture is, 0 to 100: a window drawn is mostly its light ground, with dark words on it.
const std::vector<std::string> kLightness = {"-colorspace", "Gray", "-format", "%[fx:int(100*mean)]"};
// How many of a hundred thousand pixels are red: far more red than blue in them.
const std::vector<std::string> kRedness = {"-fx", "r-b>0.4?1:0", "-format", "%[fx:int(100000*mean)]"};

// The sheet's window title: what it does, as the Open With menus say it, and not the program's own name.
constexpr std::string_view kFrontTitle = "^Add to a wenlox workspace$";

// The window of the front's sheet, as xdotool finds it.
std::string window_id() {
    const auto found = test_support::desktop_tool(
        "xdotool", {"search", "--sync", "--onlyvisible", "--name", std::string(kFrontTitle)});
    return found.ok() ? found.out.substr(0, found.out.find('\n')) : std::string();
}

class ShareWindow : public ::testing::Test {
protected:
    // The front started on the display, English, in the program's home.
    // The front beside the program, or in a folder of the test's own with the desktop module alone, so that
    // Add wakes no program beside it.
    void start(std::vector<std::string> args, bool beside_program = false) {
        auto env = program.environment();
        env.insert(env.end(),
                   {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "en_US.UTF-8"}});
        fs::path tool = test_support::tool("wenlox-share");
        if (!beside_program) {
            for (const auto& name : {"wenlox-share", "wenlox-gtk.so"})
                fs::copy_file(test_support::tool(name), bin.path() / name,
                              fs::copy_options::overwrite_existing);
            tool = bin.path() / "wenlox-share";
        }
        auto started = base::proc::start({.program = tool, .args = std::move(args), .env = std::move(env)});
        ASSERT_TRUE(started) << started.error();
        front = std::move(*started);
    }

    // The sheet's window once the attachments are taken: Add enabled, or the status saying why not.
    mac::Elements ready() {
        mac::Elements shown;
        test_support::eventually([&] {
            const auto windows = list_of(mac::accessibility().application(front.pid()), "AXWindows");
            if (windows.empty()) return false;
            shown = below(windows.front());
            shown.insert(shown.begin(), windows.front());
            return enabled(find(shown, "AXButton", "Add"));
        });
        return shown;
    }

    std::optional<base::proc::Ended> ended() { return test_support::ends(front); }

    fs::path share_folder() const { return program.settings().parent_path() / "share"; }

    test_support::PairedProgram program;
    test_support::TempDir bin;
    base::proc::Started front;
};

TEST_F(ShareWindow, ShowsTheFileAndTheWorkspacesAndAddSendsItToThePickedOnesUploads) {
    program.executor().answer("GET", "/api/executor/workspaces",
                              test_support::Reply{.body = R"({"workspaces":[{"id":"w1","name":"Team"},)"
                                                          R"({"id":"w2","name":"Design"}]})"});
    // The program headless, against the loopback executor.
    ASSERT_TRUE(program.start({{"DISPLAY", ""}}));
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(share_folder() / "workspaces.json"); }));
    const fs::path notes = write_file(program.home() / "notes.txt", "my notes");
    start({notes.string()}, true);

    const auto shown = ready();
    ASSERT_FALSE(shown.empty()) << "no window came";
    EXPECT_EQ(text_of(shown.front(), "AXTitle"), "Add to a wenlox workspace");
    for (const std::string_view label :
         {"wenlox", "notes.txt", "Workspace", "It's added to Downloads in the workspace you pick."})
        EXPECT_TRUE(find(shown, "AXStaticText", label)) << label;
    EXPECT_TRUE(find(shown, "AXButton", "Cancel"));
    // The picker, labelled, shows the first workspace and offers both.
    const auto picker = std::ranges::find(shown, std::string("AXComboBox"),
                                          [](const auto& e) { return text_of(e, "AXRole"); });
    ASSERT_NE(picker, shown.end());
    EXPECT_EQ(text_of(*picker, "AXValue"), "Team");
    std::vector<std::string> offered;
    for (const auto& element : below(*picker))
        if (text_of(element, "AXRole") == "AXMenuItem" && !text_of(element, "AXTitle").empty())
            offered.push_back(text_of(element, "AXTitle"));
    EXPECT_EQ(offered, (std::vector<std::string>{"Team", "Design"}));

    const std::string window = window_id();
    ASSERT_FALSE(window.empty());
    // Beside the program, the window carries the program's icon.
    const auto icons = test_support::window_icons(window);
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front(), test_support::picture_icon(test_support::tool("wenlox").parent_path() /
                                                        "resources" / "icons" / "16.png"));
    EXPECT_TRUE(pictured(window, test_support::screenshots() / "share-sheet.png",
                         redness_at(shown.front(), find(shown, "AXButton", "Add")),
                         [](int red) { return red < 128; }));

    ASSERT_TRUE(click(find(shown, "AXButton", "Add")));
    const auto end = ended();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (base::proc::Ended{.exited = true, .code = wenlox_share::kAdded}));
    bool uploaded = false;
    for (const auto& request : program.executor().requests())
        if (request.method == "POST" && request.path == "/api/executor/file" && request.body == "my notes")
            for (const auto& [key, value] : request.pairs())
                uploaded = uploaded || (key == "path" && value == "Downloads/uploads/notes.txt");
    EXPECT_TRUE(uploaded);
}

// Cancel clicked, or Escape pressed, with the workspace asked for picked first.
TEST_F(ShareWindow, CancelStagesNothing) {
    const fs::path folder = share_folder();
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    write_file(folder / "workspaces.json",
               R"({"workspaces":[{"id":"w1","name":"Team"},{"id":"w2","name":"Design"}]})");
    const auto before = test_support::names_in(folder);
    const fs::path file = write_file(program.home() / "a.txt", "a");
    for (const bool escape : {false, true}) {
        start({"--workspace", "w2", file.string()});
        const auto shown = ready();
        ASSERT_FALSE(shown.empty()) << "no window came";
        const auto picker = std::ranges::find(shown, std::string("AXComboBox"),
                                              [](const auto& e) { return text_of(e, "AXRole"); });
        ASSERT_NE(picker, shown.end());
        EXPECT_TRUE(test_support::eventually([&] { return text_of(*picker, "AXValue") == "Design"; }));
        if (escape)
            EXPECT_TRUE(test_support::desktop_tool(
                            "xdotool", {"search", "--sync", "--onlyvisible", "--name",
                                        std::string(kFrontTitle), "windowfocus", "--sync", "key", "Escape"})
                            .ok());
        else
            ASSERT_TRUE(click(find(shown, "AXButton", "Cancel")));
        const auto end = ended();
        ASSERT_TRUE(end) << escape;
        EXPECT_EQ(*end, (base::proc::Ended{.exited = true, .code = wenlox_share::kNotAdded}));
        EXPECT_TRUE(test_support::names_in(folder / "in").empty());
        EXPECT_EQ(test_support::names_in(folder), before);
    }
}

// A refusing answer shows in red, and Close leaves the published share to the desktop program.
TEST_F(ShareWindow, ARefusalShowsInRedUntilClosed) {
    const fs::path folder = share_folder();
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    write_file(folder / "workspaces.json", R"({"workspaces":[{"id":"w1","name":"Team"}]})");
    start({write_file(program.home() / "a.txt", "a").string(),
           write_file(program.home() / "b.txt", "b").string()});
    const auto shown = ready();
    ASSERT_FALSE(shown.empty()) << "no window came";
    ASSERT_TRUE(click(find(shown, "AXButton", "Add")));
    std::vector<std::string> published;
    ASSERT_TRUE(test_support::eventually([&] {
        published = test_support::names_in(folder / "in");
        return published.size() == 1 && !published.front().starts_with(".");
    }));
    write_file(
        folder / "out" / (published.front() + ".json"),
        R"({"ok":false,"added":["a.txt"],"refused":[{"name":"b.txt","said":"b.txt is not allowed here."}]})");

    const std::string failure = "Some files couldn't be added. b.txt is not allowed here.";
    mac::Elements now;
    ASSERT_TRUE(test_support::eventually([&] {
        now = below(list_of(mac::accessibility().application(front.pid()), "AXWindows").front());
        return find(now, "AXStaticText", failure) && enabled(find(now, "AXButton", "Close"));
    }));
    const std::string window = window_id();
    ASSERT_FALSE(window.empty());
    // Drawn, with the status in red.
    EXPECT_TRUE(pictured(window, test_support::screenshots() / "share-sheet-refused.png", kRedness,
                         [](int red) { return red > 0; }));
    ASSERT_TRUE(click(find(now, "AXButton", "Close")));
    const auto end = ended();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (base::proc::Ended{.exited = true, .code = wenlox_share::kNotAdded}));
    EXPECT_EQ(test_support::names_in(folder / "in"), published);
}

// Without a share folder the window asks to sign in, with Close alone to press.
TEST_F(ShareWindow, SignInShowsOnlyTheHintAndClose) {
    start({"/etc/hostname"});
    mac::Elements shown;
    ASSERT_TRUE(test_support::eventually([&] {
        const auto windows = list_of(mac::accessibility().application(front.pid()), "AXWindows");
        if (windows.empty()) return false;
        shown = below(windows.front());
        shown.insert(shown.begin(), windows.front());
        return find(shown, "AXButton", "Close") != nullptr;
    }));
    EXPECT_TRUE(find(shown, "AXStaticText", "Sign in to wenlox first"));
    EXPECT_TRUE(find(shown, "AXStaticText", "Open the wenlox app and sign in, then share again."));
    const std::string window = window_id();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(pictured(window, test_support::screenshots() / "share-sheet-sign-in.png", kLightness,
                         [](int light) { return light > 60 && light < 99; }));
    ASSERT_TRUE(click(find(shown, "AXButton", "Close")));
    const auto end = ended();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (base::proc::Ended{.exited = true, .code = wenlox_share::kSignIn}));
}

TEST_F(ShareWindow, WithoutAWindowItIsTheCommandLineFront) {
    start({"--no-window", "/etc/hostname"});
    const auto end = ended();
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, (base::proc::Ended{.exited = true, .code = wenlox_share::kSignIn}));
    EXPECT_FALSE(
        test_support::desktop_tool("xdotool", {"search", "--onlyvisible", "--name", std::string(kFrontTitle)})
            .ok());
}

}  // namespace
