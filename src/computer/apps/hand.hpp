// Starting wenlox's hand, the add-in panel, in a document the agent has just opened: in Word, Excel or
// PowerPoint by pressing the add-in's ribbon button (or the Add-ins button, then the add-in in its list), in
// the Figma desktop app by choosing the development plugin from the Plugins menu. It works the way the member
// would, through Accessibility, and only once the member has paused at the keys; it brings the app forward
// only where the press needs it and gives the front back to the app the member was in. Every outcome is a
// `Hand`: the open act has already succeeded when the hand is tried.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/platform/mac/waking.hpp"

namespace computer::apps::start {

using namespace std::chrono_literals;

// How often the document, the app and the member are looked at while waiting for them.
inline constexpr auto kPoll = 250ms;
// How long the document and the add-in's control are waited for, counted in whole seconds.
inline constexpr auto kOfficeWait = 30s;
inline constexpr auto kFigmaWait = 75s;
// The member counts as busy while a key, a button or the scroll wheel was used within this ...
inline constexpr auto kBusyWithin = 3s;
// ... and is waited for this long at most to pause.
inline constexpr auto kMostPauseWait = 20s;
// After a press made in front, before the front is given back.
inline constexpr auto kAfterPress = 400ms;
// `beside`: how long Figma is given to come forward.
inline constexpr auto kBesideWait = 5s;

// The labels looked for in an Office window, among these roles; the menu path of Figma's plugin, pressed
// through the ref kMenuRef makes of it.
inline constexpr std::string_view kOwnLabel = "wenlox";
inline constexpr std::string_view kAddInsLabel = "Add-ins";
inline constexpr std::string_view kRoles[] = {"AXButton", "AXMenuButton", "AXCheckBox"};
inline constexpr std::string_view kPluginPath = "Plugins > Development > wenlox";
inline constexpr std::string_view kMenuRef = "menu:{}";

// The manual ways every refusal ends with; {} is the Office app's short name.
inline constexpr std::string_view kOfficeWay =
    "in the document they press Home \u2192 Add\u2011ins \u2192 wenlox in {}";
inline constexpr std::string_view kFigmaWay =
    "in the file they choose Plugins \u2192 Development \u2192 wenlox";

// `office` refusals; {} is the app's name.
inline constexpr std::string_view kNoAppSaid =
    "this computer did not say which app opened it, and wenlox's hand starts in Word, Excel, PowerPoint or a "
    "Figma file opened by its link.";
inline constexpr std::string_view kOpenedElsewhere =
    "it opened in {}, and wenlox's hand starts in Word, Excel, PowerPoint or a Figma file opened by its "
    "link.";

// `start` refusals; {app} is the short name or "Figma", {how} the manual way.
// This build presses through the desktop's accessibility bus, which no setting of wenlox's turns on.
inline constexpr base::Worded kNoAccessibilities{
    .on_mac =
        "macOS is not giving the wenlox app Accessibility access, so nothing was pressed in {app}. They "
        "turn it on in Settings \u2192 Computer & browser; until then, {how}.",
    .on_linux =
        "the desktop's accessibility bus does not answer, so nothing was pressed in {app}; until it "
        "does, {how}."};
inline constexpr std::string_view kNoAccessibility = kNoAccessibilities.here();
inline constexpr std::string_view kNotPressed = "{text} Nothing was pressed: {how}.";
inline constexpr std::string_view kBusy =
    "they were busy at the keys, so {app} was not {what}. Nothing was pressed: {how}, or ask again once they "
    "pause.";
inline constexpr std::string_view kBroughtForward = "brought forward";
inline constexpr std::string_view kPressedWhileTheyWork = "pressed in while they work there";
inline constexpr base::Worded kNotForwards{
    .on_mac = "macOS did not bring {app} forward, so nothing was pressed: {how}.",
    .on_linux = "the desktop did not bring {app} forward, so nothing was pressed: {how}."};
inline constexpr std::string_view kNotForward = kNotForwards.here();
inline constexpr std::string_view kPressNotTaken = "{app} did not take the press ({text}): {how}.";

// What finding the document says while it waits, or why it never will; {app} the short name or "Figma",
// {name} the document's file name, {title} the Figma file's title.
inline constexpr std::string_view kDidNotOpen = "{app} did not open in time.";
inline constexpr std::string_view kNotInAWindow = "{app} did not show {name} in a window in time.";
inline constexpr std::string_view kNoButton =
    "{app} shows neither a wenlox button nor an Add\u2011ins button for {name}.";
inline constexpr base::Worded kNoTitles{
    .on_mac =
        "wenlox could not tell the file is the one in Figma's window: its link names no file, and Figma "
        "has not shown it on this Mac before.",
    .on_linux =
        "wenlox could not tell the file is the one in Figma's window: its link names no file, and "
        "Figma has not shown it on this computer before."};
inline constexpr std::string_view kNoTitle = kNoTitles.here();
inline constexpr std::string_view kMenuNotBuilt =
    "Figma has not shown wenlox in its Plugins menu yet \u2014 wenlox is in Figma's plugins, and Figma "
    "builds "
    "that menu once the file has loaded. Open the file again with `hand` in a moment; do not set it up "
    "again.";
// {} is kThisMac.
inline constexpr std::string_view kNotAmongPlugins =
    "wenlox is not among Figma's development plugins on this {}: set it up (ComputerSetUp, figma), then open "
    "the file again with `hand`.";
inline constexpr base::Worded kThisMacs{.on_mac = "Mac", .on_linux = "computer"};
inline constexpr std::string_view kThisMac = kThisMacs.here();
inline constexpr std::string_view kFigmaDidNotShow = "Figma did not show {title} in its window in time.";

// Why a press did not happen; {short} is the Office app's short name. The last has no full stop: it ends up
// inside the parentheses of kPressNotTaken.
inline constexpr std::string_view kMenuPressNotTaken = "it did not take it";
inline constexpr std::string_view kButtonGone = "the button was not there to press";
inline constexpr std::string_view kNotInList =
    "wenlox is not in {short}'s Add\u2011ins list: {short} reads its add-ins when it starts \u2014 if it was "
    "open when wenlox was set up, quit it (ComputerQuit) and open the file again with `hand`; if wenlox was "
    "never set up, set it up (ComputerSetUp, office)";

inline constexpr std::string_view kFigma = "Figma";

// A document open in Word, Excel or PowerPoint.
struct Office {
    std::filesystem::path path;
    std::string_view short_name;  // "Word", "Excel" or "PowerPoint": every text says this
    std::string_view app;         // "Microsoft Word", …: the running app is found by it
    bool operator==(const Office&) const = default;
};
// A Figma file, by its title: a known file's with the link's key, else the name the link writes; none when
// neither gives one.
struct Figma {
    std::optional<std::string> title;
    bool operator==(const Figma&) const = default;
};
// Where the hand is to start.
using Place = std::variant<Office, Figma>;

// The outcome: started, or not and why (a sentence that ends with the manual way).
struct Hand {
    bool started = false;
    std::optional<std::string> reason = std::nullopt;

    // {started} and, when there is one, {reason}.
    base::Json json() const;
    bool operator==(const Hand&) const = default;
};

// What `find` saw of the place.
struct Found {
    enum class Is {
        waiting,       // not there yet: `text` says what is missing
        refused,       // it never will be: `text` says why
        press,         // the add-in's control or the plugin's menu item is there, in the app `pid`
        through_list,  // Office shows the Add-ins button and no wenlox control: press it, then wenlox
        already_open,  // the wenlox control is there and on
    };
    Is is = Is::waiting;
    std::string text = {};
    std::int64_t pid = 0;
    bool operator==(const Found&) const = default;
};

// What starting the hand needs of the Mac.
struct Mac {
    virtual ~Mac() = default;
    // Whether the member trusted this program for Accessibility.
    virtual bool trusted() = 0;
    // Seconds since the member last pressed a key or a mouse button, changed a modifier or scrolled; none
    // when the Mac does not say.
    virtual std::optional<double> quiet() = 0;
    virtual Found find(const Place& place) = 0;
    // The active app's process id.
    virtual std::optional<std::int64_t> front() = 0;
    // The running app of the place.
    virtual std::optional<std::int64_t> pid(const Place& place) = 0;
    // Presses the add-in's control (or Office's Add-ins, then wenlox in its list) or the plugin's menu item;
    // why not, when it did not.
    virtual std::optional<std::string> press(const Place& place, std::int64_t pid) = 0;
    // Brings the app to the front, marked as the program's own doing; whether it came.
    virtual bool forward(std::int64_t pid) = 0;
};

// The Mac this program runs on, through the platform layer's engine.
class ThisMac final : public Mac {
public:
    explicit ThisMac(const platform::mac::Engine& at = platform::mac::engine()) : at_(at) {}

    bool trusted() override;
    std::optional<double> quiet() override;
    Found find(const Place& place) override;
    std::optional<std::int64_t> front() override;
    std::optional<std::int64_t> pid(const Place& place) override;
    std::optional<std::string> press(const Place& place, std::int64_t pid) override;
    bool forward(std::int64_t pid) override;

private:
    const platform::mac::Engine& at_;
};

// The Office place of a document, by the shown name of the app that opened it; the refusal when that is not
// Word, Excel or PowerPoint.
std::expected<Place, std::string> office(const std::filesystem::path& path,
                                         std::optional<std::string_view> app);

// Starts the hand at the place. `before` is the app that was in front when the open act began (none when no
// app was), `show` whether the member asked to see the app.
Hand start(Mac& mac, const Place& place, std::optional<std::int64_t> before, bool show,
           base::Clock& clock = base::system_clock());

// For a Figma file opened without the hand: waits a little for Figma to come forward with the file, and
// puts the app the member was in back in front of it. Nothing when `show` or without Accessibility.
void beside(Mac& mac, const Place& place, std::optional<std::int64_t> before, bool show,
            base::Clock& clock = base::system_clock());

// Whether a window (its title and its document, a file URL) holds the document at `path`: by the document
// when the window names one, else by the title beginning with the file's name or stem.
bool holds(const std::filesystem::path& path, std::string_view title, std::string_view document);

}  // namespace computer::apps::start
