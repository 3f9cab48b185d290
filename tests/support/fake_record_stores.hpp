// The Mac's three record stores as a test sets them: the permission each answers, and what the system's
// question does when it is asked, answered at once (the member's answer written first) or kept open for the
// test to answer late, twice or never; the calendar store also with what it keeps. Install them with `Faked`.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mac/contact_store.hpp"
#include "mac/event_store.hpp"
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
                                                          base::WallTime since,
                                                          base::WallTime until) override {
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
            if (in_calendar && event.start && *event.start <= until &&
                event.end.value_or(*event.start) >= since)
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

struct FakeContactStore final : mac::ContactStore {
    int now = 0;
    Question<std::function<void(bool)>> question;

    int status() override { return now; }
    void request(std::function<void(bool)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now == 3);
    }
};

struct FakePhotoLibrary final : mac::PhotoLibrary {
    int now = 0;
    Question<std::function<void(int)>> question;

    int status() override { return now; }
    void request(std::function<void(int)> done) override {
        ++question.asked;
        if (!question.answer) return question.pending.push_back(std::move(done));
        now = *question.answer;
        done(now);
    }
};

}  // namespace test_support
