#include "computer/records/mac/this_mac.hpp"

#include <array>

#include <fmt/format.h>

#include "base/threads.hpp"

#include "computer/acts/answers.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/tasks.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/mac/calendars.hpp"
#include "computer/records/mac/contacts.hpp"
#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/mail.hpp"
#include "computer/records/mac/notes.hpp"
#include "computer/records/mac/photos.hpp"
#include "computer/records/mac/stored_mail.hpp"
#include "computer/records/mac/stored_notes.hpp"
#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
#include "mac/mail_store.hpp"
#include "mac/note_store.hpp"
#include "mac/photo_library.hpp"

namespace computer::records::mac {
namespace {

namespace fs = std::filesystem;

// The frameworks' permission numbers 0 to 4 (not asked, restricted, denied, granted, the framework's fifth
// state) as `Access`; any other number counts as denied.
using Table = std::array<Access, 5>;
constexpr Table kEventTable = {Access::NotAsked, Access::Restricted, Access::Denied, Access::Full,
                               Access::WriteOnly};
// A part of the contacts the member chose is full access to that part.
constexpr Table kContactTable = {Access::NotAsked, Access::Restricted, Access::Denied, Access::Full,
                                 Access::Full};
constexpr Table kPhotoTable = {Access::NotAsked, Access::Restricted, Access::Denied, Access::Full,
                               Access::Limited};

Access mapped(const Table& table, int status) {
    return status >= 0 && static_cast<std::size_t>(status) < table.size()
               ? table[static_cast<std::size_t>(status)]
               : Access::Denied;
}

// A filing that answers no new id: the record keeps its id in its new shelf.
std::expected<std::optional<std::string>, std::string> kept_id(std::expected<void, std::string> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return std::nullopt;
}

bool in_event_store(Place kind) {
    return kind == Place::Calendar || kind == Place::Reminders;
}

}  // namespace

Access event_access(int status) {
    return mapped(kEventTable, status);
}

Access contact_access(int status) {
    return mapped(kContactTable, status);
}

Access photo_access(int status) {
    return mapped(kPhotoTable, status);
}

Access ThisMac::access(Place kind) {
    switch (kind) {
        case Place::Calendar:
        case Place::Reminders:
            return event_access(::mac::event_store().status(entity_of(kind)));
        case Place::Contacts:
            return contact_access(::mac::contact_store().status());
        case Place::Photos:
            return photo_access(::mac::photo_library().status());
        case Place::Notes:
        case Place::Mail:
            return Access::Full;
    }
    return Access::Denied;
}

Access ThisMac::ask(Place kind) {
    if (kind == Place::Notes || kind == Place::Mail) return Access::Full;
    // The answer only ends the wait: the permission is read again afterwards. The store holds the one sender,
    // so a store that lets the completion go unanswered ends the wait at once, and a completion that comes
    // again, or after the wait gave up, finds the channel spent and is dropped.
    auto [sender, receiver] = base::one_shot<bool>();
    auto answered = [sender = std::move(sender)](auto) { sender.send(true); };
    switch (kind) {
        case Place::Calendar:
        case Place::Reminders:
            ::mac::event_store().request(entity_of(kind), std::move(answered));
            break;
        case Place::Contacts:
            ::mac::contact_store().request(std::move(answered));
            break;
        case Place::Photos:
            ::mac::photo_library().request(std::move(answered));
            break;
        case Place::Notes:
        case Place::Mail:
            break;
    }
    {
        // The system's question is the member's: the next act waiting runs meanwhile.
        const tasks::Aside waiting_on_the_member;
        receiver.wait_for(clock_, kAskWait);
    }
    return access(kind);
}

Civil ThisMac::now() {
    return civil_of(clock_.wall());
}

Calendars ThisMac::calendars() {
    return Calendars{::mac::event_store(), clock_};
}

Contacts ThisMac::contacts() {
    return Contacts{::mac::contact_store()};
}

std::unique_ptr<NotesSide> ThisMac::notes() {
    ::mac::NoteStore& store = ::mac::note_store();
    if (store.present()) return std::make_unique<StoredNotes>(store);
    return std::make_unique<NotesApp>();
}

MailSide& ThisMac::mail() {
    if (!mail_) {
        ::mac::MailStore& store = ::mac::mail_store();
        if (store.present())
            mail_ = std::make_shared<StoredMail>(store);
        else
            mail_ = std::make_shared<MailApp>();
    }
    return *mail_;
}

Photos ThisMac::photos() {
    return Photos{::mac::photo_library(), clock_};
}

std::expected<std::vector<Shelf>, std::string> ThisMac::shelves(Place kind) {
    if (in_event_store(kind)) return calendars().shelves(kind);
    if (kind == Place::Notes) return notes()->shelves();
    if (kind == Place::Mail) return mail().shelves();
    if (kind == Place::Contacts) return contacts().shelves();
    return photos().shelves();
}

std::expected<std::vector<Item>, std::string> ThisMac::items(Place kind, const std::optional<Shelf>& shelf,
                                                             const std::optional<Span>& span,
                                                             std::string_view query, std::size_t most) {
    if (in_event_store(kind)) return calendars().items(kind, shelf, span, query, most);
    if (kind == Place::Notes) return notes()->items(shelf, query, most);
    if (kind == Place::Mail) {
        if (span) return mail().items(shelf, *span, query, most);
        const Civil until = now();
        return mail().items(shelf, Span{days_after(until, -kMailDays), until}, query, most);
    }
    if (kind == Place::Contacts) return contacts().items(shelf, query, most);
    return photos().items(shelf, span, most);
}

std::expected<std::optional<Item>, std::string> ThisMac::item(Place kind, std::string_view shelf,
                                                              std::string_view id,
                                                              const std::optional<std::string>& occurrence) {
    if (in_event_store(kind)) return calendars().item(kind, id, occurrence);
    if (kind == Place::Notes) return notes()->item(id);
    if (kind == Place::Mail) return mail().item(shelf, id);
    if (kind == Place::Contacts) return contacts().item(id);
    return photos().item(id);
}

std::expected<Item, std::string> ThisMac::create(Place kind, const std::optional<Shelf>& shelf,
                                                 const Fields& fields) {
    if (in_event_store(kind)) return calendars().create(kind, shelf, fields);
    if (kind == Place::Notes) return notes()->create(shelf, fields);
    if (kind == Place::Mail) return std::unexpected(std::string{kWrittenByCompose});
    if (kind == Place::Contacts) return contacts().create(fields);
    return photos().create();
}

std::expected<Item, std::string> ThisMac::change(Place kind, const Item& item, const Fields& fields) {
    if (in_event_store(kind)) return calendars().change(kind, item, fields);
    if (kind == Place::Notes) return notes()->change(item, fields);
    if (kind == Place::Mail) return mail().change(item, fields);
    if (kind == Place::Contacts) return contacts().change(item, fields);
    return photos().change(item, fields);
}

std::expected<std::optional<std::string>, std::string> ThisMac::put_in(Place kind, const Item& item,
                                                                       const Shelf& shelf) {
    // An event or a reminder stays in the calendar or list it was made in.
    if (in_event_store(kind)) return std::unexpected(std::string(kNotPutIn));
    if (kind == Place::Notes) return notes()->put_in(item, shelf);
    if (kind == Place::Mail) return mail().put_in(item, shelf);
    if (kind == Place::Contacts) return kept_id(contacts().put_in(item, shelf));
    return kept_id(photos().put_in(item, shelf));
}

std::expected<void, std::string> ThisMac::remove(Place kind, const Item& item) {
    if (in_event_store(kind)) return calendars().remove(kind, item);
    if (kind == Place::Notes) return notes()->remove(item);
    if (kind == Place::Mail) return mail().remove(item);
    if (kind == Place::Contacts) return contacts().remove(item);
    return photos().remove(item);
}

std::expected<Item, std::string> ThisMac::put_back(Place kind, std::string_view id, const Shelf& shelf) {
    if (kind != Place::Notes) return std::unexpected(std::string{kOnlyANote});
    return notes()->put_back(id, shelf);
}

std::expected<Shelf, std::string> ThisMac::make_shelf(Place kind, std::string_view name) {
    if (kind == Place::Contacts) return contacts().make_shelf(name);
    if (kind == Place::Photos) return photos().make_shelf(name);
    // Only groups and albums can be made from outside their apps.
    return std::unexpected(fmt::format(fmt::runtime(kMadeInApp), place::shelf(kind), place::app(kind)));
}

std::expected<Item, std::string> ThisMac::import(const fs::path& file, const Shelf& album) {
    return photos().import(file, album);
}

std::expected<fs::path, std::string> ThisMac::export_(const Item& photo, const acts::Held& folder) {
    return photos().export_(photo, folder);
}

std::expected<base::Json, std::string> ThisMac::compose(const Outgoing& message, bool send) {
    return mail().compose(message, send);
}

std::expected<std::vector<fs::path>, NotAllSaved> ThisMac::attachments(const Item& message,
                                                                       const acts::Held& folder,
                                                                       std::string_view name) {
    return mail().attachments(message, folder, name);
}

std::expected<void, std::string> ThisMac::picture(const Item& photo, const fs::path& file) {
    return photos().picture(photo, file);
}

base::Json run(Computer& computer, Door door, const base::Json& act) {
    if (!computer.enabled()) return acts::switched_off();
    auto outcome = base::blocking().run([&computer, door, act] {
        ThisMac here;
        return act_on(here, computer, door, act);
    });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

}  // namespace computer::records::mac
