// The Mac's three record stores as a test sets them: the permission each answers, and what the system's
// question does when it is asked, answered at once (the member's answer written first) or kept open for the
// test to answer late, twice or never; the calendar store also with what it keeps; the note store with its
// lists and notes; and the mail store with its accounts, mailboxes and messages. Install them with `Faked`.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
#include "mac/mail_store.hpp"
#include "mac/note_store.hpp"
#include "mac/photo_library.hpp"

namespace test_support {

// The member's answer to the system's question: the permission number it leaves, or nothing while the
// question stays open and its completion waits in `pending`.
template <class Done>
struct Question {
    std::optional<int> answer;
    std::vector<Done> pending;
    int asked = 0;
};

// The calendar store held in memory: calendars and lists, events (each occurrence of a repeating one kept
// apart, under the same id), reminders, the default calendars, and a log of every call with what was saved
// and removed. The reminders' completion comes at once, or is kept in `fetches` for the test to call late,
// twice or never. For one thread at a time, but for the completions the test calls.
struct FakeEventStore final : mac::EventStore {
    std::array<int, 2> statuses{0, 0};  // events, reminders
    Question<std::function<void(bool)>> question;

    std::array<std::vector<Calendar>, 2> calendars_of;  // events, reminders
    std::array<std::optional<Calendar>, 2> defaults;
    std::vector<Event> events_kept;
    std::vector<Reminder> reminders_kept;
    bool hold_reminders = false;
    std::vector<RemindersDone> fetches;
    // The framework's words for a failed save or removal; empty while they succeed.
    std::string refuse;
    // Every call but the permission's, as "events Work,Home", "save event E1 future", "remove reminder R1".
    std::vector<std::string> calls;
    // The windows `events` was asked for, in order.
    std::vector<std::pair<base::WallTime, base::WallTime>> windows;

    int status(Entity entity) override { return statuses[static_cast<std::size_t>(entity)]; }
    void request(Entity entity, std::function<void(bool)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        statuses[static_cast<std::size_t>(entity)] = *question.answer;
        done(*question.answer == 3);
    }

    std::expected<std::vector<Calendar>, std::string> calendars(Entity entity) override {
        calls.push_back(entity == Entity::events ? "calendars events" : "calendars reminders");
        return calendars_of[static_cast<std::size_t>(entity)];
    }
    std::expected<std::optional<Calendar>, std::string> calendar(std::string_view id) override {
        calls.push_back("calendar " + std::string(id));
        for (const auto& kept : calendars_of)
            for (const Calendar& calendar : kept)
                if (calendar.id == id) return calendar;
        return std::nullopt;
    }
    std::expected<std::optional<Calendar>, std::string> default_calendar(Entity entity) override {
        calls.push_back("default");
        return defaults[static_cast<std::size_t>(entity)];
    }
    std::expected<std::vector<Event>, std::string> events(const std::vector<Calendar>& calendars,
                                                          base::WallTime since, base::WallTime until,
                                                          const Wanted& wanted) override {
        std::string ids;
        for (const Calendar& calendar : calendars)
            ids += (ids.empty() ? "" : ",") + calendar.id;
        calls.push_back("events " + ids);
        windows.emplace_back(since, until);
        std::vector<Event> found;
        for (const Event& event : events_kept) {
            const bool in_calendar = event.calendar && std::ranges::any_of(calendars, [&](const Calendar& c) {
                                         return c.id == event.calendar->id;
                                     });
            const auto same = [&](const Event& one) { return one.id == event.id; };
            if (in_calendar && event.start && *event.start <= until &&
                event.end.value_or(*event.start) >= since && wanted.keep(event) &&
                static_cast<std::size_t>(std::ranges::count_if(found, same)) < wanted.most)
                found.push_back(event);
        }
        return found;
    }
    std::expected<Found, std::string> item(std::string_view id) override {
        calls.push_back("item " + std::string(id));
        for (const Event& event : events_kept)
            if (event.id == id) return event;
        for (const Reminder& reminder : reminders_kept)
            if (reminder.id == id) return reminder;
        return std::monostate{};
    }
    std::expected<void, std::string> reminders(const std::vector<Calendar>& lists,
                                               RemindersDone done) override {
        calls.push_back("reminders");
        if (hold_reminders) {
            fetches.push_back(std::move(done));
            return {};
        }
        std::vector<Reminder> found;
        for (const Reminder& reminder : reminders_kept)
            if (reminder.calendar &&
                std::ranges::any_of(lists, [&](const Calendar& c) { return c.id == reminder.calendar->id; }))
                found.push_back(reminder);
        done(std::move(found));
        return {};
    }
    std::expected<Event, std::string> save(const Event& event, Span span) override {
        calls.push_back("save event " + event.id + (span == Span::this_event ? " this" : " future"));
        if (!refuse.empty()) return std::unexpected(refuse);
        Event saved = event;
        if (saved.id.empty()) saved.id = "new-" + std::to_string(calls.size());
        const auto same = std::ranges::find_if(events_kept, [&](const Event& kept) {
            return kept.id == saved.id && kept.occurrence == saved.occurrence;
        });
        if (same != events_kept.end())
            *same = saved;
        else
            events_kept.push_back(saved);
        return saved;
    }
    std::expected<void, std::string> remove(const Event& event, Span span) override {
        calls.push_back("remove event " + event.id + (span == Span::this_event ? " this" : " future"));
        if (!refuse.empty()) return std::unexpected(refuse);
        std::erase_if(events_kept, [&](const Event& kept) {
            return kept.id == event.id && (span == Span::future_events ? kept.start >= event.start
                                                                       : kept.occurrence == event.occurrence);
        });
        return {};
    }
    std::expected<Reminder, std::string> save(const Reminder& reminder) override {
        calls.push_back("save reminder " + reminder.id);
        if (!refuse.empty()) return std::unexpected(refuse);
        Reminder saved = reminder;
        if (saved.id.empty()) saved.id = "new-" + std::to_string(calls.size());
        const auto same =
            std::ranges::find_if(reminders_kept, [&](const Reminder& kept) { return kept.id == saved.id; });
        if (same != reminders_kept.end())
            *same = saved;
        else
            reminders_kept.push_back(saved);
        return saved;
    }
    std::expected<void, std::string> remove(const Reminder& reminder) override {
        calls.push_back("remove reminder " + reminder.id);
        if (!refuse.empty()) return std::unexpected(refuse);
        std::erase_if(reminders_kept, [&](const Reminder& kept) { return kept.id == reminder.id; });
        return {};
    }
};

// The contact store held in memory: people, groups and who is in which, with a log of every call but the
// permission's. A phone number is any text holding a digit; `refuse` makes every save fail with those words.
struct FakeContactStore final : mac::ContactStore {
    int now = 0;
    Question<std::function<void(bool)>> question;

    std::vector<Contact> people;
    std::vector<Group> groups_kept;
    // (person, group) identifiers.
    std::vector<std::pair<std::string, std::string>> members;
    std::string refuse;
    // "matching name Acme", "contact C1", "groups", "walk", "add", "update C1", "remove C1", …
    std::vector<std::string> calls;

    int status() override { return now; }
    void request(std::function<void(bool)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now == 3);
    }

    std::optional<std::string> phone(std::string_view text) override {
        if (std::ranges::none_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        return std::string(text);
    }
    std::expected<std::vector<Contact>, std::string> matching(const Match& match) override {
        static constexpr const char* kBy[] = {"group", "email", "phone", "name"};
        calls.push_back(std::string("matching ") + kBy[static_cast<int>(match.by)] + " " + match.text);
        std::vector<Contact> found;
        for (const Contact& person : people) {
            const auto holds = [&](const std::vector<Labelled>& kept) {
                return std::ranges::any_of(kept,
                                           [&](const Labelled& one) { return one.value == match.text; });
            };
            bool in = false;
            switch (match.by) {
                case Match::By::group:
                    in = std::ranges::find(members, std::pair{person.id, match.text}) != members.end();
                    break;
                case Match::By::email:
                    in = holds(person.emails);
                    break;
                case Match::By::phone:
                    in = holds(person.phones);
                    break;
                case Match::By::name:
                    in = (person.given + " " + person.family).find(match.text) != std::string::npos;
                    break;
            }
            if (in) found.push_back(person);
        }
        return found;
    }
    std::optional<Contact> contact(std::string_view id) override {
        calls.push_back("contact " + std::string(id));
        const auto found = std::ranges::find(people, id, &Contact::id);
        if (found == people.end()) return std::nullopt;
        return *found;
    }
    std::expected<std::vector<Group>, std::string> groups() override {
        calls.push_back("groups");
        return groups_kept;
    }
    std::expected<void, std::string> walk(const std::function<bool(const Contact&)>& each) override {
        calls.push_back("walk");
        for (const Contact& person : people)
            if (!each(person)) break;
        return {};
    }
    std::expected<std::string, std::string> add(const Contact& contact) override {
        calls.push_back("add");
        if (!refuse.empty()) return std::unexpected(refuse);
        people.push_back(contact);
        people.back().id = "new-" + std::to_string(people.size());
        return people.back().id;
    }
    std::expected<void, std::string> update(const Contact& contact) override {
        calls.push_back("update " + contact.id);
        if (!refuse.empty()) return std::unexpected(refuse);
        const auto found = std::ranges::find(people, contact.id, &Contact::id);
        if (found != people.end()) *found = contact;
        return {};
    }
    std::expected<void, std::string> remove(std::string_view id) override {
        calls.push_back("remove " + std::string(id));
        if (!refuse.empty()) return std::unexpected(refuse);
        std::erase_if(people, [&](const Contact& person) { return person.id == id; });
        return {};
    }
    std::expected<std::string, std::string> add_group(std::string_view name) override {
        calls.push_back("add group " + std::string(name));
        if (!refuse.empty()) return std::unexpected(refuse);
        groups_kept.push_back(
            {.id = "G" + std::to_string(groups_kept.size() + 1), .name = std::string(name)});
        return groups_kept.back().id;
    }
    std::expected<void, std::string> add_member(std::string_view contact, std::string_view group) override {
        calls.push_back("add member " + std::string(contact) + " " + std::string(group));
        if (!refuse.empty()) return std::unexpected(refuse);
        members.emplace_back(contact, group);
        return {};
    }
};

// The photo library held in memory: assets newest first, albums and what they hold, with a log of every call
// but the permission's. A write completes at once (writing the resource's name into the file), or is kept in
// `writes` for the test to complete late, twice or never; `failure` makes every change fail.
struct FakePhotoLibrary final : mac::PhotoLibrary {
    int now = 0;
    Question<std::function<void(int)>> question;

    std::vector<Asset> assets_kept;
    std::vector<Album> albums_kept;
    // (asset, album) identifiers.
    std::vector<std::pair<std::string, std::string>> held;
    bool hold_writes = false;
    std::vector<Written> writes;
    std::optional<Failure> failure;
    // Whether a new asset can be found at once after an import.
    bool imports_found = true;
    // Whether the library may be changed here (not where it is another app's, only read).
    bool may_change = true;
    // The words the library keeps of every asset itself; none: its app tells them.
    std::optional<Words> kept_words;
    // "assets A1 limit 5", "write P1 /tmp/…/x", "favourite P1 yes", "add P1 A1", "remove P1",
    // "make album Trips", "import film A1 /x.MOV", …
    std::vector<std::string> calls;

    int status() override { return now; }
    void request(std::function<void(int)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now);
    }

    std::expected<std::vector<Asset>, std::string> assets(const Fetch& fetch) override {
        calls.push_back("assets " + fetch.album.value_or("") + " limit " + std::to_string(fetch.limit));
        std::vector<Asset> found;
        for (const Asset& asset : assets_kept) {
            if (found.size() >= fetch.limit) break;
            if (fetch.album && std::ranges::find(held, std::pair{asset.id, *fetch.album}) == held.end())
                continue;
            if (fetch.window && !(asset.created && *asset.created >= fetch.window->first &&
                                  *asset.created <= fetch.window->second))
                continue;
            found.push_back(asset);
        }
        return found;
    }
    std::optional<Asset> asset(std::string_view id) override {
        const auto found = std::ranges::find(assets_kept, id, &Asset::id);
        if (found == assets_kept.end()) return std::nullopt;
        return *found;
    }
    std::optional<Album> album(std::string_view id) override {
        const auto found = std::ranges::find(albums_kept, id, &Album::id);
        if (found == albums_kept.end()) return std::nullopt;
        return *found;
    }
    std::expected<std::vector<Album>, std::string> albums() override { return albums_kept; }
    std::vector<Album> albums_of(std::string_view asset) override {
        calls.push_back("albums of " + std::string(asset));
        std::vector<Album> found;
        for (const Album& album : albums_kept)
            if (std::ranges::find(held, std::pair{std::string(asset), album.id}) != held.end())
                found.push_back(album);
        return found;
    }
    void write(std::string_view asset, const Resource& resource, const std::filesystem::path& file,
               Written done) override {
        calls.push_back("write " + std::string(asset) + " " + file.string());
        if (hold_writes) return writes.push_back(std::move(done));
        std::ofstream{file} << resource.original_name;
        done(std::nullopt);
    }
    bool changeable() override { return may_change; }
    std::optional<Words> words(std::string_view) override { return kept_words; }
    std::expected<std::string, Failure> perform(const Change& change) override {
        using Kind = Change::Kind;
        switch (change.kind) {
            case Kind::favourite:
                calls.push_back("favourite " + change.asset + (change.yes ? " yes" : " no"));
                break;
            case Kind::add_to_album:
                calls.push_back("add " + change.asset + " " + change.album);
                break;
            case Kind::remove:
                calls.push_back("remove " + change.asset);
                break;
            case Kind::make_album:
                calls.push_back("make album " + change.title);
                break;
            case Kind::import_picture:
            case Kind::import_film:
                calls.push_back(
                    std::string(change.kind == Kind::import_film ? "import film " : "import picture ") +
                    change.album + " " + change.file.string());
                break;
        }
        if (failure) return std::unexpected(*failure);
        switch (change.kind) {
            case Kind::favourite:
                for (Asset& asset : assets_kept)
                    if (asset.id == change.asset) asset.favourite = change.yes;
                return std::string{};
            case Kind::add_to_album:
                held.emplace_back(change.asset, change.album);
                return std::string{};
            case Kind::remove:
                std::erase_if(assets_kept, [&](const Asset& asset) { return asset.id == change.asset; });
                return std::string{};
            case Kind::make_album:
                albums_kept.push_back(
                    {.id = "AL" + std::to_string(albums_kept.size() + 1), .title = change.title});
                return albums_kept.back().id;
            case Kind::import_picture:
            case Kind::import_film: {
                const std::string id = "IMP" + std::to_string(calls.size());
                if (imports_found)
                    assets_kept.insert(
                        assets_kept.begin(),
                        {.id = id,
                         .media_type = change.kind == Kind::import_film ? video : image,
                         .resources = {{.type = change.kind == Kind::import_film ? film : photo,
                                        .original_name = change.file.filename().string()}}});
                held.emplace_back(id, change.album);
                return id;
            }
        }
        return std::string{};
    }
};

// The note store held in memory: its lists, the default one, and its notes, those kept aside marked so. A
// note saved anew is numbered "N1", "N2", …; one moved to another list is given that list's id before its
// own.
struct FakeNoteStore final : mac::NoteStore {
    std::vector<List> lists_kept;
    std::optional<List> preferred;
    std::vector<Note> notes_kept;
    std::vector<std::string> aside;  // the ids of the notes removed
    int made = 0;

    bool present() override { return true; }
    std::expected<std::vector<List>, std::string> lists() override { return lists_kept; }
    std::expected<std::optional<List>, std::string> default_list() override { return preferred; }
    std::expected<std::vector<Note>, std::string> notes(const std::vector<List>& lists) override {
        std::vector<Note> found;
        for (const Note& note : notes_kept)
            if (!set_aside(note.id) && std::ranges::find(lists, note.list, &List::id) != lists.end())
                found.push_back(note);
        return found;
    }
    std::expected<std::optional<Note>, std::string> note(std::string_view id) override {
        const auto found = std::ranges::find(notes_kept, id, &Note::id);
        if (found == notes_kept.end() || set_aside(id)) return std::nullopt;
        return *found;
    }
    std::expected<Note, std::string> save(const Note& note) override {
        if (note.id.empty()) {
            Note added = note;
            added.id = "N" + std::to_string(++made);
            notes_kept.push_back(added);
            return added;
        }
        const auto found = std::ranges::find(notes_kept, note.id, &Note::id);
        if (found == notes_kept.end())
            return std::unexpected(std::string("That note is not in the note store."));
        *found = note;
        return note;
    }
    std::expected<Note, std::string> move(const Note& note, std::string_view list) override {
        const auto found = std::ranges::find(notes_kept, note.id, &Note::id);
        if (found == notes_kept.end())
            return std::unexpected(std::string("That note is not in the note store."));
        if (found->list != list) {
            found->list = std::string(list);
            found->id = found->list + "/" + found->id;
        }
        return *found;
    }
    std::expected<void, std::string> remove(const Note& note) override {
        aside.push_back(note.id);
        return {};
    }
    std::expected<Note, std::string> put_back(std::string_view id, std::string_view list) override {
        std::erase(aside, id);
        return move(Note{.id = std::string(id)}, list);
    }

private:
    bool set_aside(std::string_view id) const { return std::ranges::find(aside, id) != aside.end(); }
};

// The mail store held in memory: accounts, mailboxes, the messages of each (by the mailbox's account and id),
// the bytes of their attachments, and what was sent and kept as drafts. A message filed elsewhere gets a new
// id there ("M1", "M2", …); a mailbox made gets the name as its id.
struct FakeMailStore final : mac::MailStore {
    std::vector<Account> accounts_kept;
    std::vector<Mailbox> mailboxes_kept;
    std::map<std::pair<std::string, std::string>, std::vector<Message>> messages_kept;
    // By message id, the bytes of each of its attachments in order.
    std::map<std::string, std::vector<std::string>> files;
    std::vector<Draft> sent, drafts;
    // What each message sent or kept carried of its files, read when the store had it: each file's name and
    // bytes, in order.
    std::vector<std::vector<std::pair<std::string, std::string>>> sent_files, kept_files;
    // Called as an attachment's bytes are asked for, before they are given: a store busy elsewhere.
    std::function<void()> before_attachment;
    int filed = 0;

    // The files of a draft as the store reads them: through the descriptors it was handed.
    static std::vector<std::pair<std::string, std::string>> read_files(const Draft& draft) {
        std::vector<std::pair<std::string, std::string>> read;
        for (const File& file : draft.files) {
            std::string bytes;
            char buffer[4096];
            ssize_t got = 0;
            for (off_t at = 0; (got = ::pread(file.fd, buffer, sizeof buffer, at)) > 0; at += got)
                bytes.append(buffer, static_cast<std::size_t>(got));
            read.emplace_back(file.name, std::move(bytes));
        }
        return read;
    }

    std::vector<Message>& in(const Mailbox& mailbox) { return messages_kept[{mailbox.account, mailbox.id}]; }

    bool present() override { return true; }
    std::expected<std::vector<Account>, std::string> accounts() override { return accounts_kept; }
    std::expected<std::vector<Mailbox>, std::string> mailboxes() override { return mailboxes_kept; }
    std::expected<std::vector<std::vector<Message>>, std::string> messages(
        const std::vector<Mailbox>& mailboxes, base::WallTime since, base::WallTime until) override {
        std::vector<std::vector<Message>> found;
        for (const Mailbox& mailbox : mailboxes) {
            found.emplace_back();
            for (Message message : in(mailbox))
                if (message.received && since < *message.received && *message.received < until) {
                    message.to = message.cc = message.reply_to = {};
                    message.attachments = {};
                    message.text.clear();
                    found.back().push_back(std::move(message));
                }
        }
        return found;
    }
    std::expected<std::optional<Message>, std::string> message(const Mailbox& mailbox,
                                                               std::string_view id) override {
        const auto& kept = in(mailbox);
        const auto found = std::ranges::find(kept, id, &Message::id);
        if (found == kept.end()) return std::nullopt;
        return *found;
    }
    std::expected<std::string, std::string> attachment(const Mailbox&, std::string_view id,
                                                       std::size_t index) override {
        if (before_attachment) before_attachment();
        const auto& bytes = files[std::string(id)];
        if (index >= bytes.size()) return std::unexpected(std::string("No such attachment."));
        return bytes[index];
    }
    std::expected<void, std::string> mark(const Mailbox& mailbox, std::string_view id,
                                          std::optional<bool> read, std::optional<bool> flagged) override {
        auto& kept = in(mailbox);
        const auto found = std::ranges::find(kept, id, &Message::id);
        if (found == kept.end())
            return std::unexpected(std::string("That message is not in the mail store."));
        if (read) found->read = *read;
        if (flagged) found->flagged = *flagged;
        return {};
    }
    std::expected<std::optional<std::string>, std::string> move(const Mailbox& from, std::string_view id,
                                                                const Mailbox& to) override {
        auto& here = in(from);
        const auto found = std::ranges::find(here, id, &Message::id);
        if (found == here.end())
            return std::unexpected(std::string("That message is not in the mail store."));
        Message message = *found;
        here.erase(found);
        message.id = "M" + std::to_string(++filed);
        in(to).push_back(message);
        return message.id;
    }
    std::expected<Mailbox, std::string> make_mailbox(const Account& account, std::string_view name) override {
        Mailbox made{.account = account.id, .id = std::string(name), .path = {std::string(name)}};
        mailboxes_kept.push_back(made);
        return made;
    }
    std::expected<void, std::string> send(const Draft& draft) override {
        sent.push_back(draft);
        sent_files.push_back(read_files(draft));
        return {};
    }
    std::expected<void, std::string> keep(const Draft& draft) override {
        drafts.push_back(draft);
        kept_files.push_back(read_files(draft));
        return {};
    }
};

}  // namespace test_support
