// The act that presses a control or sets a field in another app's window, by the ref AppRead gave the agent.
// It is the agent's hand in the apps the member uses every day, so before a press it reads what the control
// says: a press that pays, signs up, agrees to terms, closes an account or erases something for good waits
// for the member's approval, given as a one-time sign-off of an approval card. Everything else is pressed at
// once. Setting a value is never held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// The classes of press that may need the member's approval, in the order they are listed.
inline constexpr std::string_view kPays = "pays";
inline constexpr std::string_view kSignsUp = "signs_up";
inline constexpr std::string_view kAgrees = "agrees";
inline constexpr std::string_view kCloses = "closes";
inline constexpr std::string_view kErases = "erases";

// The held answer's receipt; {} are the control's label and the app's name.
inline constexpr std::string_view kPressWaits =
    "Pressing \u201c{}\u201d in {} waits for the member's approval; nothing was pressed.";
// Framed `signin`; {} are the label and the app's name.
inline constexpr std::string_view kTakesAPassword =
    "Nothing was typed: \u201c{}\u201d in {} takes a password, and that is the member's own to type. Say so "
    "in "
    "a line.";
// {} are the ref, the control's name now and the label the agent sent.
inline constexpr std::string_view kControlChanged =
    "Nothing done: the control at {} is now \u201c{}\u201d, not \u201c{}\u201d. Read the window again.";
// {} are the app's name and the platform's words.
inline constexpr std::string_view kCouldNotAct = "Could not act in {}: {}.";
// {} are kSet or kPressed, the label, the app's name and kReads or nothing.
inline constexpr std::string_view kActed = "{} \u201c{}\u201d in {}{}.";
inline constexpr std::string_view kSet = "Set";
inline constexpr std::string_view kPressed = "Pressed";
// {} is the control's value after the act.
inline constexpr std::string_view kReads = " \u2014 it reads \u201c{}\u201d";

// What the act is asked: the arguments as texts, empty when missing.
struct Press {
    std::string app;
    std::string ref;
    std::string name;    // the control's label as the agent read it: what the guard sorts
    std::string action;  // "set" sets the value; anything else presses
    std::string value;   // what "set" sets
};

// What the act needs of the Mac: the platform's reading of the app's front window, the document shown in
// it, and the press or set itself.
struct AppMac {
    virtual ~AppMac() = default;
    // {window, elements, …} as AppRead gives it.
    virtual base::Json read(std::string_view name, std::int64_t pid) = 0;
    // A file URL; nothing when the front window shows no document.
    virtual std::optional<std::string> front_document(std::int64_t pid) = 0;
    // {ok, value_after} when done; {error, now} when the control's name changed; {error} otherwise.
    virtual base::Json act(std::string_view name, std::int64_t pid, bool frontmost, std::string_view ref,
                           std::string_view expected, std::string_view action, std::string_view value) = 0;
};

// The Mac this program runs on.
struct ThisAppMac final : AppMac {
    base::Json read(std::string_view name, std::int64_t pid) override;
    std::optional<std::string> front_document(std::int64_t pid) override;
    base::Json act(std::string_view name, std::int64_t pid, bool frontmost, std::string_view ref,
                   std::string_view expected, std::string_view action, std::string_view value) override;
};

// The act: the answer (`ok` with its record, a witness of the front document when it lies in a granted
// folder, or the held answer), or the refusal text, reason-framed where it has a code. `act` is the whole
// act, whose `approvals` and `signoff` the guard reads. The window is read at most once.
std::expected<base::Json, std::string> app_act(Computer& computer, AppMac& mac, const base::Json& act,
                                               const Press& press);

}  // namespace computer::apps
