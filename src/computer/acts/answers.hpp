// Every act ends in one answer object. These build the ordinary ones, carry a refusal's reason code to the
// point where the answer is built, and write times the way answers show them.
//
// acts/ holds: the answers `ok`, `fail`, `record`, `switched_off`, `could_not_run` and the reason frame
// `why`, `plain`, `kReasons` (answers.hpp); reading an act's arguments `arguments_of`, `argument_text`,
// `argument_flag`, `argument_offset`, and the app an app act addresses `Addressed` (arguments.hpp); a file's
// kind `acts::kind_of` (kind.hpp); a file not opened `acts::No` (not_opened.hpp); the
// path guard `inside`, `private_place`, `leaf_of` (inside.hpp); a file's state and the read map `file_state`,
// `know`, `freshness`, the guarded, recorded read `read_known` and the witness `seen`, `with_witness`,
// `without_witness`, `stamped` (witness.hpp); the picture converter `jpeg_of`, a PDF page's drawn size
// `drawn_size` (pictures.hpp); the script runner `osa` (osa.hpp). Its scripts (scripts/) are built into the
// program as `computer::scripts::NAME` (computer/scripts/NAME.hpp, by `wenlox_script`), never read from disk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer::acts {

// The refusal every module gives while This computer is switched off.
inline constexpr std::string_view kSwitchedOff =
    "The member has switched This computer off in the wenlox app, so nothing was done.";

// The receipt of a refusal for a missing macOS permission, with the System Settings pane that grants it
// (`kPanes`). A Linux desktop has no such panes: its receipt says what this computer lacks.
inline constexpr base::Worded kNoPermissions{
    .on_mac =
        "Nothing was done: macOS is not giving the wenlox app {} access, which this needs. The member is "
        "shown a button for it under this step \u2014 tell them so in one line, and do not write out the "
        "steps.",
    .on_linux = "Nothing was done: this needs {} \u2014 tell them so in one line."};
inline constexpr std::string_view kNoPermission = kNoPermissions.here();

// Each permission code's pane on a Mac, and on a Linux desktop what stands in for the permission there.
inline constexpr std::array<std::pair<std::string_view, base::Worded>, 7> kPanes = {{
    {"screen",
     {.on_mac = "Screen Recording",
      .on_linux =
          "pictures of other apps' windows, which wenlox takes on an X display or, in a Wayland session, "
          "through the desktop's screenshot portal (xdg-desktop-portal); this session has neither"}},
    {"speech",
     {.on_mac = "Speech Recognition", .on_linux = "speech recognition, which this computer does not have"}},
    {"photos",
     {.on_mac = "Photos", .on_linux = "a photo library wenlox may use, which this computer does not have"}},
    {"contacts",
     {.on_mac = "Contacts",
      .on_linux =
          "the desktop's contact store (Evolution Data Server), which does not answer on this computer"}},
    {"calendars",
     {.on_mac = "Calendars",
      .on_linux =
          "the desktop's calendar store (Evolution Data Server), which does not answer on this computer"}},
    {"reminders",
     {.on_mac = "Reminders",
      .on_linux = "the desktop's task lists (Evolution Data Server), which do not answer on this computer"}},
    {"accessibility",
     {.on_mac = "Accessibility",
      .on_linux = "the desktop's accessibility bus, which does not answer on this computer"}},
}};
inline constexpr base::Worded kAutomationPanes{
    .on_mac = "Automation",
    .on_linux = "an app's scripting (Apple events), which this computer does not have"};

// {} is the act's name (nothing for an act without one).
inline constexpr std::string_view kNotAnAct = "{} is not an act this computer performs.";

// The answer to an act whose blocking work did not deliver (it failed, or was dropped at shutdown).
inline constexpr std::string_view kCouldNotRun = "The act could not run on this computer.";

// The reason codes a refusal text may carry in a frame; any other framed code is dropped.
inline constexpr std::array<std::string_view, 17> kReasons = {
    "off",      "busy",      "never",     "unread",      "screen",       "speech",
    "photos",   "paused",    "signin",    "no_means",    "contacts",     "declined",
    "outdated", "calendars", "reminders", "not_granted", "accessibility"};

// Never framed: set when the text shows macOS refusing Apple events.
inline constexpr std::string_view kAutomation = "automation";

// The frame's mark, U+001F, on both sides of the code.
inline constexpr char kUnitSeparator = '\x1f';

// The record of an act for the workspace's history: {act, subject, changed}.
base::Json record(std::string_view act, std::string_view subject, bool changed);

// The answer to an act while This computer is switched off: most modules frame it with the reason `off`;
// office, save, upload and the see path of shown workspace files send it bare.
base::Json switched_off(bool with_reason = true);

// The refusal answer of an act module's blocking step that did not deliver.
base::Json could_not_run();

// {success: true, receipt, record}; `record` left out when none is given.
base::Json ok(std::string_view receipt, std::optional<base::Json> record = std::nullopt);

// The refusal answer for a text that may carry a reason frame.
base::Json fail(std::string_view text);

// The text with the reason code framed in front of it.
std::string why(std::string_view code, std::string_view text);

// A text's reason code (only one of `kReasons`, the first frame's) and the text with every frame cut out. A
// frame is a separator, a code (one word of ASCII letters, digits and underscores, known or not) and a
// separator; any other separator is an ordinary character of the text and stays.
struct Plain {
    std::optional<std::string> code;
    std::string text;
};
Plain plain(std::string_view text);

// The System Settings pane of a permission code (`kPanes`, in this build's words); nothing for every other
// code.
std::optional<std::string_view> switch_name(std::string_view code);

// `automation` when the text shows macOS refusing to let the program send Apple events.
std::optional<std::string_view> unsent(std::string_view text);

// Seconds since the start of 1970 as UTC text YYYY-MM-DDTHH:MM:SSZ, as answers show times.
using base::utc;

}  // namespace computer::acts
