// Reading records: List a kind (its shelves) or a shelf (its records), Read one record, Find records by their
// words. Also the resolvers of addresses and the texts that changing and erasing share with reading.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "computer/records/address.hpp"
#include "computer/records/item.hpp"
#include "computer/records/place.hpp"
#include "computer/records/records.hpp"

namespace computer::records {

// An answer object, or a refusal text (reason-framed where it has a code) that becomes one at the door.
using Answer = std::expected<base::Json, std::string>;

// A refusal of the front's own: the text framed `no_means`; with arguments, the form's holes filled first.
std::string no_means(std::string_view text);
template <class... Args>
std::string no_means(std::string_view form, Args&&... args) {
    return no_means(std::string_view{fmt::format(fmt::runtime(form), std::forward<Args>(args)...)});
}

// Refusals, framed `no_means`.
// The text (trimmed), the item noun, the prefix.
inline constexpr std::string_view kNotOne =
    "Nothing was done: {} is not one {} \u2014 name one as its List gives it ({}Name/\u2026).";
// The item noun, the text (trimmed), the shelf noun.
inline constexpr std::string_view kNoItem =
    "Nothing was done: no {} is at {} \u2014 it was removed, or the address is not one a List gave. List its "
    "{} again.";
// The shelf noun, the name, the app, the prefix.
inline constexpr std::string_view kNoShelf =
    "Nothing was done: there is no {} \u201c{}\u201d in their {}. List {} names them.";
inline constexpr std::string_view kNoQuery = "Nothing was found: Find takes the words to look for (`query`).";
// The prefix twice.
inline constexpr std::string_view kFindWhere = "Nothing was found: Find looks under {} or {}Name.";

// Added to the note of every read while the member shares only a part of their photos.
inline constexpr std::string_view kLimitedLibrary =
    " Only the photos they picked for wenlox are there; the rest is theirs to share, in System Settings "
    "\u203a "
    "Privacy & Security \u203a Photos.";

// Receipts. The count, the plural item noun, the query, then " in " and the shelf (when there is one), then
// the window's words of the kind.
inline constexpr std::string_view kFound = "Found {} {} for \u201c{}\u201d{}{}.";
inline constexpr std::string_view kFoundInCalendar = " in the year before and after today";
// {} is the window.
inline constexpr std::string_view kFoundInMail = ", received {}, by sender or subject";
// The count, the shelf noun, the app, the kind's hint.
inline constexpr std::string_view kListedShelves = "Listed {} {} in {}.{}";
inline constexpr std::string_view kContactsHint =
    " Everyone in their contacts is found by Find under contacts:, a group's people by List contacts:Group.";
inline constexpr std::string_view kPhotosHint =
    " Their library by when each was taken is List photos: with `since` and `until`.";
inline constexpr std::string_view kMailHint =
    " The newest of every account is List mail:Inbox; a mailbox's own, List mail:Account/Mailbox \u2014 the "
    "last "
    "14 days unless `since` and `until` say. A message is written at mail:Drafts and sent at mail:Outbox.";
// {} is the window.
inline constexpr std::string_view kLibrary = "their library, {}";
// The count, the item noun, the head.
inline constexpr std::string_view kListed = "Listed {} {} in {}.";
// {} is how many are listed.
inline constexpr std::string_view kMoreByWords =
    "There are more than {}; these are the first. Find narrows them by their words.";
inline constexpr std::string_view kMoreByWindow = "There are more than {}: narrow `since` and `until`.";
// {} is the title.
inline constexpr std::string_view kRead = "Read {}.";
// {} is the fields an Edit may set.
inline constexpr std::string_view kEditHint = "Edit it with `set`: {}.";
// {} is the message's address, then the attachments' hint when it has any.
inline constexpr std::string_view kMessageHint =
    "Edit it with `set`: read, flagged. Move it to file it; Delete puts it in its account's Trash. Answer it "
    "with Write at mail:Drafts or mail:Outbox and `reply: {}`{}.";
inline constexpr std::string_view kAttachmentsHint =
    "; Copy it to a folder on their computer for its attachments";
// {} is who was invited.
inline constexpr std::string_view kToldByServer = " {} told by the calendar's own server.";
inline constexpr std::string_view kOneInvited = "The other person invited is";
inline constexpr std::string_view kAllInvited = "Everyone invited is";

// How many records a listing answers; the store is asked for one more, to tell that there are more.
inline constexpr std::size_t kMostListed = 100;
// How many a Find looks for: the default and the most.
inline constexpr std::uint64_t kFindDefault = 25;
inline constexpr std::uint64_t kFindMost = 50;
// The most bytes of a record's printed text.
inline constexpr std::size_t kMostPrinted = 60'000;

// List, Read or Find (`verb` "Find"; any other verb reads what the address names) once access is settled;
// `access` is the kind's permission (`Limited` adds the limited library's note).
Answer read(Records& records, Place kind, std::string_view verb, std::string_view address,
            const base::Json& arguments, Access access);

// The answer of a listing of `items` (as the store gave them for 101 asked) in the shelf named (empty for
// none); `head` says what was listed.
base::Json list_answer(Place kind, std::string_view shelf, const std::vector<Item>& items,
                       std::string_view head);

// The records as the agent reads them in a list: {address, title, then the kind's list columns the record
// has}.
base::Json listed(Place kind, std::string_view shelf, const std::vector<Item>& items);

// The record's text: "field: value" lines in the kind's print order, cut to `kMostPrinted` bytes on a
// character boundary.
std::string printed(Place kind, const Fields& fields);

// An address resolved: the whole kind, a shelf, or a record (with the record when it exists). An address of a
// record that is not there is tried as a shelf name first (a mailbox "Work/Inbox").
struct Located {
    At at;
    std::optional<Item> item;
};
std::expected<Located, std::string> located(Records& records, Place kind, std::string_view text);

// An address that must name one existing record: the record and the shelf text its address gave.
struct Addressed {
    Item item;
    std::string shelf;
};
std::expected<Addressed, std::string> item_at(Records& records, Place kind, std::string_view text);

// The kind's shelf of that name: written exactly, else in any ASCII case; nothing when there is none.
std::expected<std::optional<Shelf>, std::string> shelf_named(Records& records, Place kind,
                                                             std::string_view name);

// The kind's shelf of that name, made when there is none.
std::expected<Shelf, std::string> shelf_made(Records& records, Place kind, std::string_view name);

// The refusal for a shelf of that name that does not exist.
std::string no_shelf(Place kind, std::string_view name);

// For an event with people invited: `left` set in the record, and the receipt told that the calendar's own
// server tells them.
void left(Place kind, std::uint64_t invited, base::Json& record, std::string& receipt);

}  // namespace computer::records
