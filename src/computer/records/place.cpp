#include "computer/records/place.hpp"

#include "base/wording.hpp"

namespace computer::records {
namespace {

// The app that holds the member's mail accounts, named in the mail's answers: on a Linux desktop the accounts
// this build reads are those of the desktop's shared store, which Evolution keeps.
constexpr base::Worded kMailApps{.on_mac = "Mail", .on_linux = "Evolution"};

struct Words {
    std::string_view item, items, shelf, shelves, prefix, app, pane, noun;
};

constexpr std::array<Words, 6> kWords = {{
    {"event", "events", "calendar", "calendars", "calendar:", "Calendar", "Calendars", "calendars"},
    {"reminder", "reminders", "list", "lists", "reminders:", "Reminders", "Reminders", "reminders"},
    {"person", "people", "group", "groups", "contacts:", "Contacts", "Contacts", "contacts"},
    {"note", "notes", "folder", "folders", "notes:", "Notes", "Automation", "notes"},
    {"photo", "photos", "album", "albums", "photos:", "Photos", "Photos", "photos"},
    {"message", "messages", "mailbox", "mailboxes", "mail:", kMailApps.here(), "Automation", "mail"},
}};

constexpr std::string_view kCalendarFields[] = {"title",     "calendar", "starts", "ends",
                                                "all-day",   "location", "url",    "repeats",
                                                "organiser", "people",   "notes"};
constexpr std::string_view kCalendarEdits[] = {"title",    "starts", "ends", "all-day",
                                               "location", "url",    "notes"};
constexpr std::string_view kRemindersFields[] = {"title",    "list", "done",      "due",
                                                 "priority", "url",  "completed", "notes"};
constexpr std::string_view kRemindersEdits[] = {"title", "done", "due", "priority", "url", "notes"};
constexpr std::string_view kContactsFields[] = {"name",         "given",     "family", "nickname",
                                                "organisation", "job title", "email",  "phone",
                                                "address",      "birthday",  "groups"};
constexpr std::string_view kContactsEdits[] = {"given",     "family", "nickname", "organisation",
                                               "job title", "email",  "phone",    "birthday"};
constexpr std::string_view kNotesFields[] = {"title", "folder", "created", "modified", "text"};
constexpr std::string_view kNotesEdits[] = {"title", "text"};
constexpr std::string_view kPhotosFields[] = {"file",   "taken",     "place", "kind",    "size",
                                              "albums", "favourite", "title", "caption", "keywords"};
constexpr std::string_view kPhotosEdits[] = {"favourite", "title", "caption", "keywords"};
constexpr std::string_view kMailFields[] = {"subject", "from",      "to",      "cc",      "bcc",
                                            "date",    "mailbox",   "read",    "flagged", "attachments",
                                            "reply",   "reply all", "forward", "attach",  "text"};
constexpr std::string_view kMailEdits[] = {"read", "flagged"};
constexpr std::string_view kMailWrites[] = {"from",  "to",        "cc",      "bcc",    "subject",
                                            "reply", "reply all", "forward", "attach", "text"};

struct KindFields {
    std::span<const std::string_view> fields, edits, writes;
};

// Every kind but Mail writes the fields it edits.
const std::array<KindFields, 6> kFields = {{
    {kCalendarFields, kCalendarEdits, kCalendarEdits},
    {kRemindersFields, kRemindersEdits, kRemindersEdits},
    {kContactsFields, kContactsEdits, kContactsEdits},
    {kNotesFields, kNotesEdits, kNotesEdits},
    {kPhotosFields, kPhotosEdits, kPhotosEdits},
    {kMailFields, kMailEdits, kMailWrites},
}};

const Words& words(Place kind) {
    return kWords[static_cast<std::size_t>(kind)];
}

const KindFields& fields_of(Place kind) {
    return kFields[static_cast<std::size_t>(kind)];
}

}  // namespace

namespace place {

std::string_view item(Place kind) {
    return words(kind).item;
}
std::string_view items(Place kind) {
    return words(kind).items;
}
std::string_view shelf(Place kind) {
    return words(kind).shelf;
}
std::string_view shelves(Place kind) {
    return words(kind).shelves;
}
std::string_view prefix(Place kind) {
    return words(kind).prefix;
}
std::string_view app(Place kind) {
    return words(kind).app;
}
std::string_view pane(Place kind) {
    return words(kind).pane;
}
std::string_view noun(Place kind) {
    return words(kind).noun;
}
std::span<const std::string_view> fields(Place kind) {
    return fields_of(kind).fields;
}
std::span<const std::string_view> edits(Place kind) {
    return fields_of(kind).edits;
}
std::span<const std::string_view> writes(Place kind) {
    return fields_of(kind).writes;
}

}  // namespace place

std::string a(std::string_view word) {
    const bool vowel =
        !word.empty() && std::string_view{"aeiou"}.find(word.front()) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(word);
}

}  // namespace computer::records
