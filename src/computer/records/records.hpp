// The one seam between the records front, which speaks only of kinds, shelves, items and fields, and the
// stores that keep the member's records. The front is handed a `Records&` and never names a store; the Mac's
// implementation is `mac::ThisMac`, and tests hand it a fake.
//
// records/ holds: the seam `Records`, `Access` (records.hpp); the kinds and their words `Place`, `place::…`,
// `a` (place.hpp); `Item`, `Shelf`, `Fields`, `shelf_json` (item.hpp); the wall-clock dates `Civil`, `Span`,
// `span_of`, `span_words`, `when_of`, `with_time`, `days_after` and the date texts (dates.hpp); addresses
// `At`, `address_of`, `rest_of`, `at` (address.hpp); the doors `Door`, `Class`, `switched_off`, `consent`,
// `act_on` and the entries of the changing side `change`, `compose` (doors.hpp); reading `read`,
// `list_answer`, `listed`, `printed`, `located`, `item_at`, `shelf_named`, `shelf_made`, `no_shelf`, `left`
// and the front's refusal frame `no_means` (read.hpp); the fields an agent names `known`, `unknown`,
// `fields_of_set`, `fields_of`, `checked`, `with_ends`, `with_ends_kept` (fields.hpp); the verbs of the
// change doors, which fill `change`, and the Notes ledger `ledger`, `keep`, `remember`, `forget`
// (change.hpp); a message being written `Outgoing` with `people` (outgoing.hpp) and writing it, which fills
// `compose` (compose.hpp); records to and from files `save_attachments`, `export_`, `import` (exchange.hpp);
// erasing with the member's approval `erase`, `erase_card`, `erase_doc`, `where_of` (erase.hpp); a picture of
// a photo `see` (see.hpp).
//
// records/mac/ holds the Mac's side: `ThisMac` over the stores and `run`, the records' entry of the act table
// (this_mac.hpp); Calendar and Reminders `Calendars` (calendars.hpp) over the calendar store's `Ek` (ek.hpp);
// Contacts `Contacts` (contacts.hpp) over `Cn` with `label_said`, `label_kept`, `values`, `composed_name`
// (cn.hpp); Photos `Photos` with `photo_item`, `write_resource`, `resource` (photos.hpp) and a photo's words
// `photo_words` (photo_words.hpp); Mail `MailSide`, `MailApp`, `mail`, `mail_item`, `mail_row`,
// `mail_shelves`, `mail_message`, `mail_instant` (mail.hpp) and over the mail store `StoredMail`
// (stored_mail.hpp); Notes `NotesApp`, `notes`, `note_item`, `note_row`, `note_shelves` (notes.hpp); one run
// of a records script `scripted`, `verb_and_quit`, `read_answer` (scripted.hpp); dates on the local time zone
// `civil_of`, `date_of`, `components_of` (dates.hpp); `named`, `has` (named.hpp).
//
// records/scripts/ holds the scripts mail.js, notes.js and photos.js, each joined after scripts/shared.js and
// common.js (what the three share) into `computer::scripts::mail`, `notes`, `photos`; their node tests lie in
// tests/computer/records/scripts/, with small fakes of an app's scripting objects in
// tests/support/scripting.js.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/item.hpp"
#include "computer/records/place.hpp"

namespace computer::records {

// Why a message's attachments were not all saved, and those saved before that, which stay.
struct NotAllSaved {
    std::string why;
    std::vector<std::filesystem::path> saved;
};

// The member's permission for one kind.
enum class Access : std::uint8_t {
    Full,        // it may be read and changed
    Limited,     // the member let this program see a part they chose (Photos); reads say so
    NotAsked,    // the system has not asked the member yet
    Denied,      // the member said no
    WriteOnly,   // this program may add to the store but not read it
    Restricted,  // a profile or Screen Time forbids it; the member cannot change it
};

// A mail message being written, handed to `compose`; made by the composing side of the front.
struct Outgoing;

// Every operation but the first three answers its value or an error text for the act, which may carry a
// reason frame; the front passes that text on as the act's refusal unchanged. Operations block: they run on
// the worker that performs the records act.
class Records {
public:
    virtual ~Records() = default;

    // The kind's permission as it stands; never asks.
    virtual Access access(Place kind) = 0;
    // The kind's permission after the system has asked the member, when asking is needed; may wait minutes.
    virtual Access ask(Place kind) = 0;
    // The local date and time now, with a time.
    virtual Civil now() = 0;

    // The kind's shelves in the store's order.
    virtual std::expected<std::vector<Shelf>, std::string> shelves(Place kind) = 0;
    // At most `most` records of the shelf (without one, of the whole kind): within the window when there is
    // one (events by time, messages by the day received, photos by the day taken), narrowed by the words of
    // `query` where the store can (an empty query narrows nothing).
    virtual std::expected<std::vector<Item>, std::string> items(Place kind, const std::optional<Shelf>& shelf,
                                                                const std::optional<Span>& span,
                                                                std::string_view query, std::size_t most) = 0;
    // The record of that id (one occurrence of it when given), the shelf as its address names it (may be
    // empty); nothing when there is no such record.
    virtual std::expected<std::optional<Item>, std::string> item(
        Place kind, std::string_view shelf, std::string_view id,
        const std::optional<std::string>& occurrence) = 0;

    // A new record in the shelf (the store's default without one) with the checked fields.
    virtual std::expected<Item, std::string> create(Place kind, const std::optional<Shelf>& shelf,
                                                    const Fields& fields) = 0;
    // The record with the checked fields set, as it reads afterwards.
    virtual std::expected<Item, std::string> change(Place kind, const Item& item, const Fields& fields) = 0;
    // Moves the record to the shelf; its new id when the store gave it one.
    virtual std::expected<std::optional<std::string>, std::string> put_in(Place kind, const Item& item,
                                                                          const Shelf& shelf) = 0;
    // Removes the record: for good, or where the store keeps what was removed (a note, a message).
    virtual std::expected<void, std::string> remove(Place kind, const Item& item) = 0;
    // Puts a removed record back into the shelf; only a note can be put back.
    virtual std::expected<Item, std::string> put_back(Place kind, std::string_view id,
                                                      const Shelf& shelf) = 0;
    // A new shelf of that name.
    virtual std::expected<Shelf, std::string> make_shelf(Place kind, std::string_view name) = 0;

    // The picture or film file brought into the album, as a new photo; the file is a copy of wenlox's own,
    // which the store takes into itself.
    virtual std::expected<Item, std::string> import(const std::filesystem::path& file,
                                                    const Shelf& album) = 0;
    // The photo's original saved into the folder the path guard held, written there through what it holds;
    // the path written, as the folder's path names it. (`export` is a word of the language.)
    virtual std::expected<std::filesystem::path, std::string> export_(const Item& photo,
                                                                      const acts::Held& folder) = 0;
    // The message sent (`send`) or kept as a draft; what Mail answered.
    virtual std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) = 0;
    // The message's attachments (only the one of that name, when not empty) saved into the folder the path
    // guard held, written there through what it holds; the paths written, as the folder's path names them.
    virtual std::expected<std::vector<std::filesystem::path>, NotAllSaved> attachments(
        const Item& message, const acts::Held& folder, std::string_view name) = 0;
    // A picture of the photo written to the file.
    virtual std::expected<void, std::string> picture(const Item& photo,
                                                     const std::filesystem::path& file) = 0;
};

}  // namespace computer::records
