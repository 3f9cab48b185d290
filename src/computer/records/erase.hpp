// Erasing an event, a reminder or a person for good. Nothing can bring it back, so the erase waits for the
// member's approval of a card that says what goes and where it is, unless the act says the member does not
// need to approve erases.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "computer/records/place.hpp"
#include "computer/records/read.hpp"
#include "computer/records/records.hpp"

namespace computer::records {

// The approval class of an erase.
inline constexpr std::string_view kErases = "erases";
// The card's button; {} is the title.
inline constexpr std::string_view kPressLabel = "Delete \u201c{}\u201d for good";
// {} is the title.
inline constexpr std::string_view kEraseWaits =
    "Deleting \u201c{}\u201d for good waits for the member's approval; nothing was changed.";
// The title, the app.
inline constexpr std::string_view kErased = "Deleted \u201c{}\u201d from {} for good.";
inline constexpr std::string_view kEveryOccurrence = " It repeated: every occurrence is gone.";
inline constexpr std::string_view kThisOccurrence =
    " Only this occurrence; the others of the repeating event stay.";

// Where the record is and what it is, as the card tells the member: "Calendar › Work · 10:00 to 11:00 · 2
// invited".
std::string where_of(Place kind, const Item& item);

// The card the member approves: {class, kind, press, site, where}, compact, non-ASCII as itself.
std::expected<std::string, std::string> erase_card(Place kind, const Item& item);

// The document reference that binds the card to the record as it reads now: "0:" and 40 hex digits.
std::string erase_doc(Place kind, std::string_view card, const Item& item);

// CalendarErase, RemindersErase, ContactsErase of the record at `address`: held for the member, or erased.
Answer erase(Records& records, Place kind, const base::Json& act, std::string_view address);

}  // namespace computer::records
