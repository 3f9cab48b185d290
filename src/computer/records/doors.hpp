// The way into the records: the doors that reach the member's records, each of one kind and one class (the
// act table gives each of the seventeen records acts its door), and `act_on`, which settles the member's
// permission for the kind (asking the system when it has not asked yet) before it hands the act to reading,
// changing, erasing, seeing or sending.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "computer/records/place.hpp"
#include "computer/records/read.hpp"
#include "computer/records/records.hpp"

namespace computer {
class Computer;
}

namespace computer::records {

// What a door does.
enum class Class { read, change, erase, see, send };

struct Door {
    Place kind;
    Class does;
    bool operator==(const Door&) const = default;
};

// The text framed with the reason code of a kind the member keeps this program from: `calendars`,
// `reminders`, `contacts`, `photos`, and `declined` for Notes and Mail.
std::string switched_off(Place kind, std::string_view text);

// Where the member lets this program in; {} is the kind's pane.
inline constexpr std::string_view kSettingsPath =
    "System Settings \u203a Privacy & Security \u203a {} \u203a wenlox";
// The refusals of a kind this program may not read. The noun, then the settings path.
inline constexpr std::string_view kSaidNo =
    "Nothing was done: they said no when macOS asked whether wenlox may use their {}; it is theirs to "
    "change, "
    "in {}.";
inline constexpr std::string_view kAddOnly =
    "Nothing was done: macOS lets wenlox only add to their {}, never read them; full access is theirs to "
    "give, in {}.";
// Framed `never`; {} is the noun.
inline constexpr std::string_view kRestricted =
    "Nothing was done: this Mac does not let wenlox use their {} (a profile or Screen Time restricts it), "
    "and "
    "that is not theirs to change in wenlox. Tell them that in one line.";
// The answer while the system's own question is still open: not framed, its reason `consent` written into
// the record. {} is the noun.
inline constexpr std::string_view kAsking =
    "Nothing was done: macOS is asking them whether wenlox may use their {}. Ask them to press Allow on "
    "macOS's question \u2014 it can be behind other windows \u2014 then ask again.";
inline constexpr std::string_view kConsent = "consent";

// The answer while the member has not answered the system's question for the kind.
base::Json consent(Place kind);

// Runs one records act through its door against the store given; always an answer object.
base::Json act_on(Records& records, Computer& computer, Door door, const base::Json& act);

// The entries of the changing side of the front (change.cpp, compose.cpp), which tests may replace.
// Edit, Write, Copy, Move, Delete and Restore of a record (the change doors); an answer or a refusal text.
extern base::Hook<Answer(Records& records, Computer& computer, Place kind, std::string_view verb,
                         std::string_view address, const base::Json& arguments)>
    change;
// A mail message written and sent (`send`) or kept as a draft.
extern base::Hook<Answer(Records& records, Computer& computer, std::string_view address,
                         const base::Json& arguments, bool send)>
    compose;

}  // namespace computer::records
