// The desktop's shared store of calendars, tasks, memos and contacts (Evolution Data Server) as a second
// client sees it, beside whatever the test drives: in a desktop test's session
// (tests/support/desktop-session), where the bus starts the store on demand in the session's own home. It
// reads what the store's default calendar, task list and address book, and any memo list, keep, as the
// iCalendar and vCard texts the store hands any client, and lays records and memo lists there for a test.
// Built into the desktop tests only.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class SharedStore {
public:
    // Reaches the store on the session bus and opens its defaults; why not, when it cannot.
    static std::expected<std::unique_ptr<SharedStore>, std::string> open();
    ~SharedStore();
    SharedStore(const SharedStore&) = delete;
    SharedStore& operator=(const SharedStore&) = delete;

    // The identifiers of the default calendar, task list and address book.
    const std::string& calendar() const { return calendar_; }
    const std::string& tasks() const { return tasks_; }
    const std::string& book() const { return book_; }
    // The identifier of the default memo list.
    const std::string& memo_list() const { return memo_list_; }

    // Every component the default calendar (a repeating event and its changed occurrences apart) or task list
    // keeps, and every vCard of the default address book, as text; sorted, so that two reads compare.
    std::vector<std::string> events() const;
    std::vector<std::string> todos() const;
    std::vector<std::string> cards() const;
    // The events, to-dos and cards whose text holds `words`.
    std::vector<std::string> events_with(std::string_view words) const;
    std::vector<std::string> todos_with(std::string_view words) const;
    std::vector<std::string> cards_with(std::string_view words) const;
    // Every memo the memo list of that identifier keeps, as text; sorted.
    std::vector<std::string> memos(std::string_view list) const;

    // Lays an event (a VEVENT's text) in the default calendar and a vCard in the default address book; their
    // identifiers, or empty (and a test failure) when the store refused them.
    std::string add_event(std::string_view ics);
    std::string add_card(std::string_view vcard);
    // Lays a memo (a VJOURNAL's text) in the memo list of that identifier; its identifier, or empty (and a
    // test failure) when the store refused it.
    std::string add_memo(std::string_view list, std::string_view ics);
    // Lays a memo list of that name on this computer, beside the default one, among the store's sources in
    // the session's home; its identifier. The store reads them as it starts, so this comes before `open`: a
    // list made while a client watches is one GLib's bus objects lose memory over.
    static std::string lay_memo_list(std::string_view name);

private:
    struct Held;
    SharedStore();
    std::unique_ptr<Held> held_;
    std::string calendar_, tasks_, book_, memo_list_;
};

}  // namespace test_support
