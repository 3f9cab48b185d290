// The six kinds of the member's own records the agent works with, and each kind's words: what one record and
// its container are called, the address prefix that names the kind, the app and the System Settings pane
// named to the member, and the fields a record of the kind shows, takes in an Edit and takes in a Write.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace computer::records {

// The value is the index of every table of the kind.
enum class Place : std::uint8_t { Calendar, Reminders, Contacts, Notes, Photos, Mail };

inline constexpr std::array<Place, 6> kPlaces = {Place::Calendar, Place::Reminders, Place::Contacts,
                                                 Place::Notes,    Place::Photos,    Place::Mail};

// The kind's words and fields, looked up by its value; none fails.
namespace place {

// One record: "event"; several: "events".
std::string_view item(Place kind);
std::string_view items(Place kind);
// One container of records: "calendar"; several: "calendars".
std::string_view shelf(Place kind);
std::string_view shelves(Place kind);
// What every address of the kind begins with: "calendar:".
std::string_view prefix(Place kind);
// The app named to the member: "Calendar".
std::string_view app(Place kind);
// The pane of Privacy & Security that lets this program in: "Calendars".
std::string_view pane(Place kind);
// What the member lets this program use, in the permission texts: "calendars".
std::string_view noun(Place kind);

// Every field a record shows, in the order it is printed.
std::span<const std::string_view> fields(Place kind);
// The fields an Edit may set.
std::span<const std::string_view> edits(Place kind);
// The fields a Write takes.
std::span<const std::string_view> writes(Place kind);

}  // namespace place

// The word with its article: "an event", "a person"; only a lower-case vowel takes "an".
std::string a(std::string_view word);

}  // namespace computer::records
