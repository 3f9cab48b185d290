// The fields an agent names when it changes a record: which names each kind knows (and the other names it
// takes for them), how Edit's `set` object and Write's `content` text become one list of fields, which fields
// each verb may set, how every value is tested and written in its one normal form, which fields a new record
// needs, and how an event's end is completed or moved with its start. Plain text work: nothing here asks a
// store, and every refusal is framed `no_means` and ends the act before anything is changed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/records/item.hpp"
#include "computer/records/place.hpp"

namespace computer::records {

// The article and item noun ("an event"), the name as written, the fields an Edit takes.
inline constexpr std::string_view kNoSuchField =
    "Nothing was done: {} has no field \u201c{}\u201d. It takes {}.";
// Mail's list of fields in `kNoSuchField`: what a Write takes, then what an Edit takes.
inline constexpr std::string_view kMailTakes = "{} written, and {} by an Edit";
inline constexpr std::string_view kAttachAfterText =
    "Nothing was written: `attach` came after `text`, and `text` takes every line after it \u2014 say "
    "`attach` before `text`.";
// The field, why it is not set, the article and item noun, the fields the verb takes.
inline constexpr std::string_view kNotSet =
    "Nothing was done: `{}` is not set by wenlox \u2014 {}. {} takes {}.";
// The field, what its value must be.
inline constexpr std::string_view kValueIs = "Nothing was done: `{}` is {}.";
inline constexpr base::Worded kADates{
    .on_mac = "a date, as 2026-11-18 or 2026-11-18 10:00 on the Mac's own clock",
    .on_linux = "a date, as 2026-11-18 or 2026-11-18 10:00 on this computer's own clock"};
inline constexpr std::string_view kADate = kADates.here();
inline constexpr std::string_view kYesOrNo = "yes or no";
inline constexpr std::string_view kAPriority = "high, medium, low or none";
inline constexpr std::string_view kADay = "a day, as 1990-04-02, or --04-02 with no year";
inline constexpr std::string_view kAWebAddress = "an address that starts https://";
inline constexpr std::string_view kAnAccount =
    "the address of one of their accounts in Mail, which it is sent from";
inline constexpr std::string_view kAMessage =
    "the address of a message, as a List gives it (mail:Account/Mailbox/\u2026)";
// What a message's header takes: a mail header ends at a line break, and a carriage return or another control
// character would let the text go on as a header (a `Reply-To`, a `Bcc`) or a part of its own.
inline constexpr std::string_view kALine = "one line, without control characters (a carriage return, a tab)";
inline constexpr std::string_view kAddressesOnALine =
    "email addresses, one or more, between commas, without control characters (a carriage return, a tab)";
inline constexpr std::string_view kFilesOnALine =
    "files on their computer, between semicolons, their names without control characters (a carriage "
    "return, a tab)";
// The field, the first piece that is no mail address.
inline constexpr std::string_view kNotAnAddress =
    "Nothing was done: `{}` is email addresses, one or more, between commas \u2014 \u201c{}\u201d is not "
    "one.";
// The item noun, the field.
inline constexpr std::string_view kNeeds = "Nothing was made: a new {} needs `{}`.";
inline constexpr std::string_view kPersonNeeds =
    "Nothing was made: a new person needs `given`, `family` or `organisation`.";
inline constexpr std::string_view kEndsBeforeStarts = "Nothing was done: an event `ends` after it `starts`.";

// The kind's field for what the agent wrote (any case, `_` for a blank, the other names the kind takes);
// nothing when the kind has no such field.
std::optional<std::string_view> known(Place kind, std::string_view name);

// The refusal of a field the kind does not have; `name` as the agent wrote it.
std::string unknown(Place kind, std::string_view name);

// Edit's `set` (a JSON object with at least one member) as fields in its own order, every value as text.
std::expected<Fields, std::string> fields_of_set(Place kind, const base::Json& set);

// A `content` text, one field a line ("name: value"), as fields. The kind's long field (an event's or a
// reminder's `notes`, a note's or a message's `text`) takes every line after it as it stands.
std::expected<Fields, std::string> fields_of(Place kind, std::string_view text);

// The fields with every name one the verb sets (`write` false: an Edit, true: a Write or a message written),
// each value in its normal form, each name once (the last value given wins, in the order of last mention),
// and for a Write what a new record needs.
std::expected<Fields, std::string> checked(Place kind, const Fields& fields, bool write);

// A new event's `all-day` and `ends` when the fields leave them out; other kinds' fields as they are.
Fields with_ends(Place kind, Fields fields);

// An Edit that moves an event's start and says nothing of its end moves the end by as much, from the event's
// fields as they read now; other kinds' changes as they are.
Fields with_ends_kept(Place kind, const Fields& item_fields, Fields changes);

}  // namespace computer::records
