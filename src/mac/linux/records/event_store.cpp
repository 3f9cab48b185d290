// This build's calendar store: the member's calendars (their events) and task lists (their reminders) in the
// desktop's shared store, Evolution Data Server, on the session bus. There is no permission on Linux: the
// store is open to this program exactly when it answers, and closed, as to a Mac where the member said no,
// when it does not (no session bus, or no store on it).
//
// A calendar or list is a source of the store, named by its identifier; an event or reminder by its source's
// identifier and its own (records::record_id). A repeating event's occurrences are its instances, told apart
// by the start each was made for (its recurrence identifier); one is changed or removed alone, with those
// after it, or with all of them, through the store's own kinds of change. Every call opens what it needs and
// lets it go (records::Session); reminders are fetched on a thread of the store's, which ends when the store
// does.
#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

#include "mac/linux/records/calendar.hpp"
#include "mac/linux/records/eds.hpp"
#include "mac/linux/records/module.hpp"
#include "mac/linux/records/occurrences.hpp"

namespace mac {
namespace {

namespace chrono = std::chrono;
using records::Component;
using records::Kind;
using records::refused;
using records::Session;
using Calendar = EventStore::Calendar;
using Event = EventStore::Event;
using Reminder = EventStore::Reminder;

constexpr std::string_view kMissing = "This computer has no calendar store.";
constexpr std::string_view kNoCalendar = "That calendar is not in the calendar store.";
constexpr std::string_view kEventGone = "That event is not in the calendar store.";
constexpr std::string_view kReminderGone = "That reminder is not in the calendar store.";
constexpr std::string_view kNoOccurrence = "That occurrence is not in the calendar store.";
constexpr std::string_view kNoStart = "The event has no start date.";
constexpr std::string_view kNotReadBack = "The calendar store kept it but does not give it back.";
constexpr std::string_view kLate = "The calendar store did not answer in time.";

// An occurrence is looked for this far either side of the start it was made for.
constexpr chrono::seconds kAroundAnOccurrence = chrono::hours{24};

Kind kind_of(EventStore::Entity entity) {
    return entity == EventStore::Entity::reminders ? Kind::tasks : Kind::events;
}

std::time_t seconds_of(base::WallTime at) {
    return static_cast<std::time_t>(chrono::floor<chrono::seconds>(at).time_since_epoch().count());
}

// What the store answered, taken over.
struct Failure : records::CallFailure {
    std::string words() const { return CallFailure::words(kLate, "The calendar store did not answer."); }
};

struct RangeFree {
    void operator()(ECalComponentRange* range) const { e_cal_component_range_free(range); }
};
using Range = std::unique_ptr<ECalComponentRange, RangeFree>;
struct DateTimeFree {
    void operator()(ECalComponentDateTime* value) const { e_cal_component_datetime_free(value); }
};
using DateTime = std::unique_ptr<ECalComponentDateTime, DateTimeFree>;

// One calendar or list opened in a call.
struct Opened {
    ECalClient* client = nullptr;
    records::Reading reading;
};

Calendar calendar_of(Session& session, ESource* source, Kind kind) {
    Calendar calendar{.id = e_source_get_uid(source),
                      .title = records::taken(e_source_dup_display_name(source)),
                      .source = session.account(source),
                      .writable = false};
    // Only an opened calendar says whether it takes changes.
    if (const auto client = session.client(source, kind)) calendar.writable = !e_client_is_readonly(*client);
    return calendar;
}

// The calendar or list of that identifier; none when it is gone.
std::expected<std::optional<Opened>, std::string> open(Session& session, std::string_view id, Kind kind) {
    const gio::Object<ESource> source = session.source(id, kind);
    if (!source) return std::nullopt;
    auto client = session.client(source.get(), kind);
    if (!client) return std::unexpected(std::move(client.error()));
    Opened opened{.client = E_CAL_CLIENT(*client)};
    opened.reading = records::Reading{.client = opened.client,
                                      .calendar = calendar_of(session, source.get(), kind),
                                      .mine = session.addresses(source.get())};
    return opened;
}

// The component of that kind the store keeps under the identifier: the one that is no single occurrence,
// when the store hands several over.
Component kept_component(ICalComponent* given, ICalComponentKind kind) {
    if (!given) return nullptr;
    if (i_cal_component_isa(given) == kind) return Component{e_cal_component_new_from_icalcomponent(given)};
    Component found;
    for (ICalComponent* inner = i_cal_component_get_first_component(given, kind); inner;
         inner = i_cal_component_get_next_component(given, kind)) {
        Component one{e_cal_component_new_from_icalcomponent(inner)};
        if (!one) continue;
        const bool single = e_cal_component_is_instance(one.get());
        if (!found || (!single && e_cal_component_is_instance(found.get()))) found = std::move(one);
    }
    g_object_unref(given);
    return found;
}

// The component kept under the uid; none when there is none.
std::expected<Component, std::string> kept(const Opened& opened, const std::string& uid,
                                           ICalComponentKind kind) {
    Failure failure;
    ICalComponent* given = nullptr;
    if (!e_cal_client_get_object_sync(opened.client, uid.c_str(), nullptr, &given, records::cancellable(),
                                      failure.out())) {
        if (failure.not_found()) return Component{};
        return std::unexpected(failure.words());
    }
    return kept_component(given, kind);
}

// When the occurrence a component kept apart from its event was made for starts (its recurrence
// identifier); none for a component that is no occurrence.
std::optional<std::time_t> made_for(const Opened& opened, ECalComponent* component) {
    const Range recurrence{e_cal_component_get_recurid(component)};
    const ECalComponentDateTime* at =
        recurrence ? e_cal_component_range_get_datetime(recurrence.get()) : nullptr;
    if (!at) return std::nullopt;
    return records::instant(opened.client, e_cal_component_datetime_get_value(at),
                            e_cal_component_datetime_get_tzid(at));
}

// The occurrences the store keeps apart from the event of that uid (changed or moved ones).
std::expected<std::vector<Component>, std::string> kept_apart(const Opened& opened, const std::string& uid) {
    Failure failure;
    GSList* listed = nullptr;
    if (!e_cal_client_get_objects_for_uid_sync(opened.client, uid.c_str(), &listed, records::cancellable(),
                                               failure.out())) {
        if (failure.not_found()) return std::vector<Component>{};
        return std::unexpected(failure.words());
    }
    std::vector<Component> apart;
    for (GSList* one = listed; one; one = one->next) {
        Component component{static_cast<ECalComponent*>(one->data)};
        if (e_cal_component_is_instance(component.get())) apart.push_back(std::move(component));
    }
    g_slist_free(listed);
    return apart;
}

// The occurrence of a repeating event that starts at `start`, as a component of its own, as the store makes
// one: the event's copy with that start and end, and the start as its recurrence identifier.
Component instance_of(ECalComponent* master, ICalTime* start, ICalTime* end) {
    Component made{e_cal_component_clone(master)};
    const DateTime starts{e_cal_component_datetime_new(start, i_cal_time_get_tzid(start))};
    e_cal_component_set_dtstart(made.get(), starts.get());
    const Range recurrence{e_cal_component_range_new(E_CAL_COMPONENT_RANGE_SINGLE, starts.get())};
    e_cal_component_set_recurid(made.get(), recurrence.get());
    const DateTime ends{e_cal_component_datetime_new(end, i_cal_time_get_tzid(end))};
    e_cal_component_set_dtend(made.get(), ends.get());
    return made;
}

// The occurrence of the repeating event made for that start, as a component of its own (its start, end and
// recurrence identifier the occurrence's; the store's own when it keeps that one apart), looked for a day
// either side; none when it has no such occurrence.
Component occurrence_of(const Opened& opened, ECalComponent* master, std::time_t at) {
    if (auto apart = kept_apart(opened, records::uid_of(master))) {
        for (Component& one : *apart)
            if (made_for(opened, one.get()) == at) return std::move(one);
    }
    const auto around = static_cast<std::time_t>(kAroundAnOccurrence.count());
    Component found;
    records::walk(opened.client, e_cal_component_get_icalcomponent(master), at - around, at + around,
                  records::cancellable(), [&](const records::Occurrence& occurrence) {
                      if (occurrence.starts < at) return true;
                      if (occurrence.starts == at)
                          found = instance_of(master, occurrence.start, occurrence.end);
                      return false;
                  });
    return found;
}

// Whether an event as it stands (no occurrence made of a rule) meets the window, as the store's own test of
// a time range has it: an event of no length where it starts.
bool meets(const Event& event, std::time_t since, std::time_t until) {
    if (!event.start) return false;
    const std::time_t starts = seconds_of(*event.start);
    const std::time_t ends = event.end ? seconds_of(*event.end) : starts;
    return starts < until && (ends <= starts ? since <= starts : since < ends);
}

// The words an occurrence of the event made for `at` takes: those of the last occurrence kept apart for it
// and every one after it (or before it) that reaches it, else the event's own.
struct Words {
    std::time_t from = 0;
    bool later = true;  // for this one and those after it; else for it and those before
    Event event;
};

// The wanted occurrences of a repeating event in the window, by start, at most `wanted.most` of them. They
// are made from the event itself, one by one and only as far as needed; those the store keeps apart stand in
// for the ones made for their starts, where they now lie. False when the call was given up on the way.
bool repeating(const Opened& opened, ECalComponent* master, std::vector<Component>& apart, std::time_t since,
               std::time_t until, const EventStore::Wanted& wanted, std::vector<Event>& into) {
    const std::optional<EventStore::Rule> rule = records::rule_of(master);
    std::vector<Event> found;
    std::set<std::time_t> standing_in;
    std::vector<Words> ranged;
    for (Component& one : apart) {
        const auto at = made_for(opened, one.get());
        if (!at) continue;
        const Range recurrence{e_cal_component_get_recurid(one.get())};
        const auto kind = e_cal_component_range_get_kind(recurrence.get());
        if (kind == E_CAL_COMPONENT_RANGE_SINGLE) {
            standing_in.insert(*at);
            Event event = records::event_of(opened.reading, one.get(), nullptr, nullptr, rule);
            if (meets(event, since, until) && wanted.keep(event)) found.push_back(std::move(event));
        } else {
            ranged.push_back(
                Words{.from = *at,
                      .later = kind == E_CAL_COMPONENT_RANGE_THISFUTURE,
                      .event = records::event_of(opened.reading, one.get(), nullptr, nullptr, rule)});
        }
    }
    const Event own = records::event_of(opened.reading, master, nullptr, nullptr, rule);
    const auto words_for = [&](std::time_t at) -> const Event& {
        const Event* chosen = &own;
        for (const Words& words : ranged)
            if (words.later ? words.from <= at : words.from >= at) chosen = &words.event;
        return *chosen;
    };

    // Every occurrence made from the rule has the event's words or those of a change kept from one on: when
    // the caller reads only words and takes none of these, none of them is wanted, and none is made.
    const bool words_wanted =
        !wanted.words_only || wanted.keep(own) ||
        std::ranges::any_of(ranged, [&](const Words& words) { return wanted.keep(words.event); });

    // One event is filled in for each occurrence and copied only when it is wanted.
    Event occurrence;
    const Event* words = nullptr;
    std::size_t made = 0;
    const auto made_one = [&](const records::Occurrence& one) {
        if (standing_in.contains(one.starts)) return true;
        if (const Event& now = words_for(one.starts); &now != words) {
            words = &now;
            occurrence = now;
        }
        occurrence.all_day = i_cal_time_is_date(one.start);
        occurrence.start = base::WallTime{std::chrono::seconds{one.starts}};
        // The framework's all-day event ends within its last day.
        const std::time_t ends = occurrence.all_day && one.ends > one.starts ? one.ends - 1 : one.ends;
        occurrence.end = base::WallTime{std::chrono::seconds{ends}};
        occurrence.occurrence = occurrence.start;
        if (!wanted.keep(occurrence)) return true;
        found.push_back(occurrence);
        return ++made < wanted.most;
    };
    if (words_wanted && !records::walk(opened.client, e_cal_component_get_icalcomponent(master), since, until,
                                       records::cancellable(), made_one))
        return false;
    std::ranges::stable_sort(found, {},
                             [](const Event& event) { return event.start.value_or(base::WallTime::min()); });
    if (found.size() > wanted.most) found.resize(wanted.most);
    for (Event& event : found)
        into.push_back(std::move(event));
    return true;
}

// The wanted events of one calendar between the two instants, each occurrence of a repeating one apart.
std::expected<std::vector<Event>, std::string> occurrences(const Opened& opened, std::time_t since,
                                                           std::time_t until,
                                                           const EventStore::Wanted& wanted) {
    // Every repeating event is handed over whatever its times, and walked here: asked whether one occurs in
    // the window, the store would make all of its occurrences there first, from its first start on.
    const std::string query = "(or (has-recurrences?) (occur-in-time-range? (make-time \"" +
                              records::utc_text(since) + "\") (make-time \"" + records::utc_text(until) +
                              "\")))";
    Failure failure;
    GSList* listed = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(opened.client, query.c_str(), &listed,
                                                    records::cancellable(), failure.out()))
        return std::unexpected(failure.words());
    std::vector<Component> components;
    for (GSList* one = listed; one; one = one->next)
        components.emplace_back(static_cast<ECalComponent*>(one->data));
    g_slist_free(listed);

    // The store hands over a repeating event and the occurrences it keeps apart side by side; they are
    // gone through together, once.
    std::vector<std::string> done;
    std::vector<Event> events;
    for (const Component& component : components) {
        if (e_cal_component_get_vtype(component.get()) != E_CAL_COMPONENT_EVENT) continue;
        const std::string uid = records::uid_of(component.get());
        const bool repeating_one =
            e_cal_component_is_instance(component.get()) || e_cal_component_has_recurrences(component.get());
        if (!repeating_one) {
            Event event = records::event_of(opened.reading, component.get());
            if (wanted.keep(event)) events.push_back(std::move(event));
            continue;
        }
        if (std::ranges::find(done, uid) != done.end()) continue;
        done.push_back(uid);
        ECalComponent* master = nullptr;
        std::vector<Component> apart;
        for (const Component& other : components) {
            if (records::uid_of(other.get()) != uid) continue;
            if (!e_cal_component_is_instance(other.get()))
                master = other.get();
            else
                apart.emplace_back(e_cal_component_clone(other.get()));
        }
        if (!master) {
            // Occurrences whose event is not there stand alone.
            for (const Component& alone : apart) {
                Event event = records::event_of(opened.reading, alone.get());
                if (meets(event, since, until) && wanted.keep(event)) events.push_back(std::move(event));
            }
            continue;
        }
        if (!repeating(opened, master, apart, since, until, wanted, events))
            return std::unexpected(std::string(kLate));
    }
    // The store hands its components over in no order of their times.
    std::ranges::stable_sort(events, {},
                             [](const Event& event) { return event.start.value_or(base::WallTime::min()); });
    return events;
}

bool starts_at(const Opened& opened, ECalComponent* master, std::time_t at) {
    const Event event = records::event_of(opened.reading, master);
    return event.start && seconds_of(*event.start) == at;
}

// How much of the event a change or removal reaches, as the store's kind of change: the occurrence named
// alone, or with those after it (all of them, from the first); named without one, the whole event.
ECalObjModType reach(const Opened& opened, ECalComponent* master, const Event& event, EventStore::Span span) {
    if (!event.occurrence || !e_cal_component_has_recurrences(master)) return E_CAL_OBJ_MOD_ALL;
    if (span == EventStore::Span::this_event) return E_CAL_OBJ_MOD_THIS;
    return starts_at(opened, master, seconds_of(*event.occurrence)) ? E_CAL_OBJ_MOD_ALL
                                                                    : E_CAL_OBJ_MOD_THIS_AND_FUTURE;
}

// The series the store split off from an occurrence on: the repeating event, under an identifier of its own,
// that starts where the changed occurrence does.
std::optional<Event> split_off(const Opened& opened, const std::string& old_uid, std::time_t starts) {
    Failure failure;
    GSList* listed = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(opened.client, "#t", &listed, records::cancellable(),
                                                    failure.out()))
        return std::nullopt;
    std::optional<Event> found;
    for (GSList* one = listed; one; one = one->next) {
        auto* component = static_cast<ECalComponent*>(one->data);
        if (found || e_cal_component_get_vtype(component) != E_CAL_COMPONENT_EVENT ||
            e_cal_component_is_instance(component) || !e_cal_component_has_recurrences(component) ||
            old_uid == records::uid_of(component))
            continue;
        Event event = records::event_of(opened.reading, component);
        if (event.start && seconds_of(*event.start) == starts) found = std::move(event);
    }
    g_slist_free_full(listed, g_object_unref);
    return found;
}

// What an identifier names in a call: its calendar or list, opened, its own identifier and what the store
// keeps under it (of an event, the event itself, whose occurrences are made from it).
struct Held {
    Opened opened;
    std::string uid;
    Component component;
};

// The event (of a calendar) or reminder (of a list) of that identifier; `gone` when it is not there.
std::expected<Held, std::string> held(Session& session, std::string_view id, Kind kind,
                                      std::string_view gone) {
    const auto named = records::named(id);
    if (!named) return refused<Held>(gone);
    auto opened = open(session, named->source, kind);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return refused<Held>(gone);
    auto component =
        kept(**opened, named->uid, kind == Kind::events ? I_CAL_VEVENT_COMPONENT : I_CAL_VTODO_COMPONENT);
    if (!component) return std::unexpected(std::move(component.error()));
    if (!*component) return refused<Held>(gone);
    return Held{.opened = std::move(**opened), .uid = named->uid, .component = std::move(*component)};
}

// The event an identifier names, with how much of it a change or removal reaches and the start of the
// occurrence named (0 for none).
struct Aimed {
    Held found;
    ECalObjModType mod = E_CAL_OBJ_MOD_ALL;
    std::time_t at = 0;
};

std::expected<Aimed, std::string> aimed(Session& session, const Event& event, EventStore::Span span) {
    auto found = held(session, event.id, Kind::events, kEventGone);
    if (!found) return std::unexpected(std::move(found.error()));
    const ECalObjModType mod = reach(found->opened, found->component.get(), event, span);
    const std::time_t at = event.occurrence ? seconds_of(*event.occurrence) : 0;
    return Aimed{.found = std::move(*found), .mod = mod, .at = at};
}

// Removes what the store keeps under the uid (of an occurrence, the one made for `recurrence`) as the kind of
// change says.
std::expected<void, std::string> removed(const Opened& opened, const std::string& uid,
                                         const std::string& recurrence, ECalObjModType mod) {
    Failure failure;
    if (!e_cal_client_remove_object_sync(opened.client, uid.c_str(),
                                         recurrence.empty() ? nullptr : recurrence.c_str(), mod,
                                         E_CAL_OPERATION_FLAG_NONE, records::cancellable(), failure.out()))
        return std::unexpected(failure.words());
    return {};
}

// Reminders fetched on threads of the store's own, each ended with the store.
class Fetches {
public:
    ~Fetches() {
        std::lock_guard hold{mutex_};
        for (auto& fetch : running_)
            fetch.thread.request_stop();
    }

    // Starts the work; false when the system gives no thread.
    bool start(std::function<void(std::stop_token)> work) {
        std::lock_guard hold{mutex_};
        std::erase_if(running_, [](const Fetch& fetch) { return fetch.over->load(); });
        auto over = std::make_shared<std::atomic<bool>>(false);
        try {
            running_.push_back(Fetch{over, std::jthread([over, work = std::move(work)](std::stop_token stop) {
                                         work(stop);
                                         over->store(true);
                                     })});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

private:
    struct Fetch {
        std::shared_ptr<std::atomic<bool>> over;
        std::jthread thread;
    };
    std::mutex mutex_;
    std::list<Fetch> running_;
};

class EdsEventStore final : public EventStore {
public:
    int status(Entity) override { return Session::open() ? records::kOpen : records::kClosed; }
    void request(Entity entity, std::function<void(bool)> done) override {
        if (done) done(status(entity) == records::kOpen);
    }

    std::expected<std::vector<Calendar>, std::string> calendars(Entity entity) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Calendar>>(records::unreached(session.error(), kMissing));
        std::vector<Calendar> found;
        for (const auto& source : (*session)->sources(kind_of(entity)))
            found.push_back(calendar_of(**session, source.get(), kind_of(entity)));
        return found;
    }

    std::expected<std::optional<Calendar>, std::string> calendar(std::string_view id) override {
        auto session = Session::open();
        if (!session) return refused<std::optional<Calendar>>(records::unreached(session.error(), kMissing));
        for (const Kind kind : {Kind::events, Kind::tasks})
            if (const auto source = (*session)->source(id, kind))
                return calendar_of(**session, source.get(), kind);
        return std::nullopt;
    }

    std::expected<std::optional<Calendar>, std::string> default_calendar(Entity entity) override {
        auto session = Session::open();
        if (!session) return refused<std::optional<Calendar>>(records::unreached(session.error(), kMissing));
        const auto source = (*session)->preferred(kind_of(entity));
        if (!source) return std::nullopt;
        return calendar_of(**session, source.get(), kind_of(entity));
    }

    std::expected<std::vector<Event>, std::string> events(const std::vector<Calendar>& calendars,
                                                          base::WallTime since, base::WallTime until,
                                                          const Wanted& wanted) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Event>>(records::unreached(session.error(), kMissing));
        // A calendar that cannot be read is passed over, unless none can be.
        std::vector<Event> events;
        std::optional<std::string> failed;
        bool read = false;
        for (const Calendar& calendar : calendars) {
            auto opened = open(**session, calendar.id, Kind::events);
            if (!opened) {
                failed = std::move(opened.error());
                continue;
            }
            // A calendar that is gone lists nothing.
            if (!*opened) continue;
            auto listed = occurrences(**opened, seconds_of(since), seconds_of(until), wanted);
            if (!listed) {
                failed = std::move(listed.error());
                continue;
            }
            read = true;
            for (Event& event : *listed)
                events.push_back(std::move(event));
        }
        if (!read && failed) return std::unexpected(std::move(*failed));
        return events;
    }

    std::expected<Found, std::string> item(std::string_view id) override {
        const auto named = records::named(id);
        if (!named) return Found{};
        auto session = Session::open();
        if (!session) return refused<Found>(records::unreached(session.error(), kMissing));
        for (const Kind kind : {Kind::events, Kind::tasks}) {
            auto opened = open(**session, named->source, kind);
            if (!opened) return std::unexpected(std::move(opened.error()));
            if (!*opened) continue;
            const bool events = kind == Kind::events;
            auto component =
                kept(**opened, named->uid, events ? I_CAL_VEVENT_COMPONENT : I_CAL_VTODO_COMPONENT);
            if (!component) return std::unexpected(std::move(component.error()));
            if (!*component) return Found{};
            if (events) return Found{records::event_of((*opened)->reading, component->get())};
            return Found{records::reminder_of((*opened)->reading, component->get())};
        }
        return Found{};
    }

    std::expected<void, std::string> reminders(const std::vector<Calendar>& lists,
                                               RemindersDone done) override {
        std::vector<std::string> ids;
        for (const Calendar& list : lists)
            ids.push_back(list.id);
        const bool started = fetches_.start([ids = std::move(ids), done = std::move(done)](
                                                std::stop_token stop) { done(fetched(ids, stop)); });
        if (!started) return refused("The calendar store could not start fetching the reminders.");
        return {};
    }

    std::expected<Event, std::string> save(const Event& event, Span span) override {
        auto session = Session::open();
        if (!session) return refused<Event>(records::unreached(session.error(), kMissing));
        if (event.id.empty()) return made(**session, event);
        auto aim = aimed(**session, event, span);
        if (!aim) return std::unexpected(std::move(aim.error()));
        const auto& [found, mod, at] = *aim;
        const Opened& here = found.opened;
        ECalComponent* master = found.component.get();
        Component changed;
        if (mod == E_CAL_OBJ_MOD_ALL) {
            changed.reset(e_cal_component_clone(master));
        } else {
            changed = occurrence_of(here, master, at);
            if (!changed) return refused<Event>(kNoOccurrence);
            // The one occurrence is changed as a single event; from it on, the store keeps the rule going.
            if (mod == E_CAL_OBJ_MOD_THIS) {
                e_cal_component_set_rrules(changed.get(), nullptr);
                e_cal_component_set_rdates(changed.get(), nullptr);
                e_cal_component_set_exrules(changed.get(), nullptr);
                e_cal_component_set_exdates(changed.get(), nullptr);
            }
        }
        const Event was =
            records::event_of(here.reading, changed.get(), nullptr, nullptr, records::rule_of(master));
        if (!records::write_event(here.client, changed.get(), was, event)) return refused<Event>(kNoStart);
        Failure failure;
        if (!e_cal_client_modify_object_sync(here.client, e_cal_component_get_icalcomponent(changed.get()),
                                             mod, E_CAL_OPERATION_FLAG_NONE, records::cancellable(),
                                             failure.out()))
            return std::unexpected(failure.words());

        if (mod == E_CAL_OBJ_MOD_THIS_AND_FUTURE) {
            const Event now = records::event_of(here.reading, changed.get());
            if (auto split = now.start ? split_off(here, found.uid, seconds_of(*now.start)) : std::nullopt)
                return std::move(*split);
            return refused<Event>(kNotReadBack);
        }
        auto again = kept(here, found.uid, I_CAL_VEVENT_COMPONENT);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Event>(kNotReadBack);
        if (mod == E_CAL_OBJ_MOD_ALL) return records::event_of(here.reading, again->get());
        Component occurrence = occurrence_of(here, again->get(), at);
        if (!occurrence) return refused<Event>(kNotReadBack);
        return records::event_of(here.reading, occurrence.get(), nullptr, nullptr,
                                 records::rule_of(again->get()));
    }

    std::expected<void, std::string> remove(const Event& event, Span span) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto aim = aimed(**session, event, span);
        if (!aim) return std::unexpected(std::move(aim.error()));
        const auto& [found, mod, at] = *aim;
        const Opened& here = found.opened;
        ECalComponent* master = found.component.get();
        std::string recurrence;
        if (mod != E_CAL_OBJ_MOD_ALL) {
            const Component occurrence = occurrence_of(here, master, at);
            if (!occurrence) return refused(kNoOccurrence);
            recurrence = records::taken(e_cal_component_get_recurid_as_string(occurrence.get()));
        }
        return removed(here, found.uid, recurrence, mod);
    }

    std::expected<Reminder, std::string> save(const Reminder& reminder) override {
        auto session = Session::open();
        if (!session) return refused<Reminder>(records::unreached(session.error(), kMissing));
        if (reminder.id.empty()) {
            if (!reminder.calendar) return refused<Reminder>(kNoCalendar);
            auto opened = open(**session, reminder.calendar->id, Kind::tasks);
            if (!opened) return std::unexpected(std::move(opened.error()));
            if (!*opened) return refused<Reminder>(kNoCalendar);
            Component made = fresh(E_CAL_COMPONENT_TODO);
            records::write_reminder(made.get(), Reminder{}, reminder);
            return created<Reminder>(**opened, made.get(), I_CAL_VTODO_COMPONENT);
        }
        auto found = held(**session, reminder.id, Kind::tasks, kReminderGone);
        if (!found) return std::unexpected(std::move(found.error()));
        const Opened& here = found->opened;
        ECalComponent* component = found->component.get();
        records::write_reminder(component, records::reminder_of(here.reading, component), reminder);
        Failure failure;
        if (!e_cal_client_modify_object_sync(here.client, e_cal_component_get_icalcomponent(component),
                                             E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                             records::cancellable(), failure.out()))
            return std::unexpected(failure.words());
        auto again = kept(here, found->uid, I_CAL_VTODO_COMPONENT);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Reminder>(kNotReadBack);
        return records::reminder_of(here.reading, again->get());
    }

    std::expected<void, std::string> remove(const Reminder& reminder) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto found = held(**session, reminder.id, Kind::tasks, kReminderGone);
        if (!found) return std::unexpected(std::move(found.error()));
        return removed(found->opened, found->uid, {}, E_CAL_OBJ_MOD_ALL);
    }

private:
    // A new component with an identifier of its own, stamped now.
    static Component fresh(ECalComponentVType type) {
        Component made{e_cal_component_new_vtype(type)};
        e_cal_component_set_uid(made.get(), records::taken(e_util_generate_uid()).c_str());
        ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
        e_cal_component_set_dtstamp(made.get(), now);
        g_object_unref(now);
        return made;
    }

    // The component added to the calendar, read back as the store keeps it.
    template <class Record>
    static std::expected<Record, std::string> created(const Opened& opened, ECalComponent* made,
                                                      ICalComponentKind kind) {
        Failure failure;
        gchar* given = nullptr;
        if (!e_cal_client_create_object_sync(opened.client, e_cal_component_get_icalcomponent(made),
                                             E_CAL_OPERATION_FLAG_NONE, &given, records::cancellable(),
                                             failure.out()))
            return std::unexpected(failure.words());
        std::string uid = records::taken(given);
        if (uid.empty()) uid = records::uid_of(made);
        auto again = kept(opened, uid, kind);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Record>(kNotReadBack);
        if constexpr (std::is_same_v<Record, Event>)
            return records::event_of(opened.reading, again->get());
        else
            return records::reminder_of(opened.reading, again->get());
    }

    static std::expected<Event, std::string> made(Session& session, const Event& event) {
        if (!event.calendar) return refused<Event>(kNoCalendar);
        if (!event.start) return refused<Event>(kNoStart);
        auto opened = open(session, event.calendar->id, Kind::events);
        if (!opened) return std::unexpected(std::move(opened.error()));
        if (!*opened) return refused<Event>(kNoCalendar);
        Component made = fresh(E_CAL_COMPONENT_EVENT);
        records::write_event((*opened)->client, made.get(), Event{}, event);
        return created<Event>(**opened, made.get(), I_CAL_VEVENT_COMPONENT);
    }

    // Every reminder of the lists, on a thread of the store's; none when not one list could be read.
    static std::optional<std::vector<Reminder>> fetched(const std::vector<std::string>& ids,
                                                        std::stop_token stop) {
        auto session = Session::open();
        if (!session) return std::nullopt;
        const std::stop_callback cancelled{stop, [&session] { (*session)->cancel(); }};
        std::vector<Reminder> reminders;
        bool read = false;
        for (const std::string& id : ids) {
            if (stop.stop_requested()) return std::nullopt;
            auto opened = open(**session, id, Kind::tasks);
            if (!opened || !*opened) continue;
            Failure failure;
            GSList* listed = nullptr;
            if (!e_cal_client_get_object_list_as_comps_sync((*opened)->client, "#t", &listed,
                                                            records::cancellable(), failure.out()))
                continue;
            read = true;
            for (GSList* one = listed; one; one = one->next) {
                auto* component = static_cast<ECalComponent*>(one->data);
                // A changed occurrence of a repeating task is told by the task itself.
                if (e_cal_component_get_vtype(component) == E_CAL_COMPONENT_TODO &&
                    !e_cal_component_is_instance(component))
                    reminders.push_back(records::reminder_of((*opened)->reading, component));
            }
            g_slist_free_full(listed, g_object_unref);
        }
        if (!read && !ids.empty()) return std::nullopt;
        return reminders;
    }

    Fetches fetches_;
};

}  // namespace
}  // namespace mac

extern "C" mac::EventStore* wenlox_records_event_store() {
    return new mac::EdsEventStore();
}
