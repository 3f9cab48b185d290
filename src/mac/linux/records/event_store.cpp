// This build's calendar store: the member's calendars (their events) and task lists (their reminders) in the
// desktop's shared store, Evolution Data Server, on the session bus. There is no permission on Linux: the
// store is open to this program exactly when it answers, and closed, as to a Mac where the member said no,
// when it does not (no session bus, or no store on it).
//
// A calendar or list is a source of the store, named by its identifier; an event or reminder by its source's
// identifier and its own (eds::record_id). A repeating event's occurrences are its instances, told apart by
// the start each was made for (its recurrence identifier); one is changed or removed alone, with those after
// it, or with all of them, through the store's own kinds of change. Every call opens what it needs and lets
// it go (eds::Session); reminders are fetched on a thread of the store's, which ends when the store does.
#include <libecal/libecal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <system_error>
#include <thread>

#include "mac/linux/records/calendar.hpp"
#include "mac/linux/records/eds.hpp"
#include "mac/linux/records/module.hpp"

namespace mac {
namespace {

namespace chrono = std::chrono;
using eds::Kind;
using eds::refused;
using eds::Session;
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

// An occurrence is looked for this far either side of the start it was made for.
constexpr chrono::seconds kAroundAnOccurrence = chrono::hours{24};

Kind kind_of(EventStore::Entity entity) {
    return entity == EventStore::Entity::reminders ? Kind::tasks : Kind::events;
}

std::time_t seconds_of(base::WallTime at) {
    return static_cast<std::time_t>(chrono::floor<chrono::seconds>(at).time_since_epoch().count());
}

// What the store answered, taken over.
struct Failure {
    GError* error = nullptr;
    ~Failure() { g_clear_error(&error); }
    GError** out() { return &error; }
    bool not_found() const {
        return error && error->domain == E_CAL_CLIENT_ERROR &&
               error->code == E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND;
    }
    std::string words() const { return eds::said(error, "The calendar store did not answer."); }
};

struct ComponentUnref {
    void operator()(ECalComponent* component) const { g_object_unref(component); }
};
using Component = std::unique_ptr<ECalComponent, ComponentUnref>;

// One calendar or list opened in a call.
struct Opened {
    ECalClient* client = nullptr;
    eds::Reading reading;
};

Calendar calendar_of(Session& session, ESource* source, Kind kind) {
    Calendar calendar{.id = e_source_get_uid(source),
                      .title = eds::taken(e_source_dup_display_name(source)),
                      .source = session.account(source),
                      .writable = false};
    // Only an opened calendar says whether it takes changes.
    if (const auto client = session.client(source, kind)) calendar.writable = !e_client_is_readonly(*client);
    return calendar;
}

// The calendar or list of that identifier; none when it is gone.
std::expected<std::optional<Opened>, std::string> open(Session& session, std::string_view id, Kind kind,
                                                       GCancellable* cancel = nullptr) {
    const gio::Object<ESource> source = session.source(id, kind);
    if (!source) return std::nullopt;
    auto client = session.client(source.get(), kind, cancel);
    if (!client) return std::unexpected(std::move(client.error()));
    Opened opened{.client = E_CAL_CLIENT(*client)};
    opened.reading = eds::Reading{.client = opened.client,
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
    if (!e_cal_client_get_object_sync(opened.client, uid.c_str(), nullptr, &given, nullptr, failure.out())) {
        if (failure.not_found()) return Component{};
        return std::unexpected(failure.words());
    }
    return kept_component(given, kind);
}

struct Expansion {
    const eds::Reading* reading;
    std::optional<EventStore::Rule> rule;
    std::vector<Event> events;
    // When set, only the occurrence made for this start, kept whole.
    std::optional<std::time_t> wanted;
    Component found;
};

gboolean expanded(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                  GError**) {
    auto& expansion = *static_cast<Expansion*>(data);
    Component instance{e_cal_component_new_from_icalcomponent(i_cal_component_clone(component))};
    if (!instance) return TRUE;
    Event event = eds::event_of(*expansion.reading, instance.get(), start, end, expansion.rule);
    if (!expansion.wanted) {
        expansion.events.push_back(std::move(event));
        return TRUE;
    }
    if (event.occurrence && seconds_of(*event.occurrence) == *expansion.wanted) {
        expansion.found = std::move(instance);
        return FALSE;
    }
    return TRUE;
}

// The occurrence of the repeating event made for that start, as a component of its own (its start, end and
// recurrence identifier the occurrence's); none when it has no such occurrence.
Component occurrence_of(const Opened& opened, ECalComponent* master, std::time_t at) {
    Expansion expansion{.reading = &opened.reading, .rule = eds::rule_of(master), .wanted = at};
    const auto around = static_cast<std::time_t>(kAroundAnOccurrence.count());
    e_cal_client_generate_instances_for_object_sync(opened.client, e_cal_component_get_icalcomponent(master),
                                                    at - around, at + around, nullptr, expanded, &expansion);
    return std::move(expansion.found);
}

// The events of one calendar between the two instants, each occurrence of a repeating one apart.
std::expected<std::vector<Event>, std::string> occurrences(const Opened& opened, std::time_t since,
                                                           std::time_t until) {
    const std::string query = "(occur-in-time-range? (make-time \"" + eds::utc_text(since) +
                              "\") (make-time \"" + eds::utc_text(until) + "\"))";
    Failure failure;
    GSList* listed = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(opened.client, query.c_str(), &listed, nullptr,
                                                    failure.out()))
        return std::unexpected(failure.words());
    std::vector<Component> components;
    for (GSList* one = listed; one; one = one->next)
        components.emplace_back(static_cast<ECalComponent*>(one->data));

    g_slist_free(listed);

    // The store hands over a repeating event and its changed occurrences apart; they are expanded together,
    // once, from the event itself.
    std::vector<std::string> done;
    std::vector<Event> events;
    for (const Component& component : components) {
        if (e_cal_component_get_vtype(component.get()) != E_CAL_COMPONENT_EVENT) continue;
        const std::string uid = eds::uid_of(component.get());
        const bool repeating =
            e_cal_component_is_instance(component.get()) || e_cal_component_has_recurrences(component.get());
        if (!repeating) {
            events.push_back(eds::event_of(opened.reading, component.get()));
            continue;
        }
        if (std::ranges::find(done, uid) != done.end()) continue;
        done.push_back(uid);
        Component master;
        if (!e_cal_component_is_instance(component.get())) {
            master.reset(e_cal_component_clone(component.get()));
        } else {
            auto found = kept(opened, uid, I_CAL_VEVENT_COMPONENT);
            if (!found) return std::unexpected(std::move(found.error()));
            master = std::move(*found);
        }
        if (!master || e_cal_component_is_instance(master.get())) {
            // Occurrences whose event is not there stand alone.
            for (const Component& alone : components)
                if (eds::uid_of(alone.get()) == uid)
                    events.push_back(eds::event_of(opened.reading, alone.get()));
            continue;
        }
        Expansion expansion{.reading = &opened.reading, .rule = eds::rule_of(master.get())};
        e_cal_client_generate_instances_for_object_sync(opened.client,
                                                        e_cal_component_get_icalcomponent(master.get()),
                                                        since, until, nullptr, expanded, &expansion);
        for (Event& event : expansion.events)
            events.push_back(std::move(event));
    }
    return events;
}

bool starts_at(const Opened& opened, ECalComponent* master, std::time_t at) {
    const Event event = eds::event_of(opened.reading, master);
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
    if (!e_cal_client_get_object_list_as_comps_sync(opened.client, "#t", &listed, nullptr, failure.out()))
        return std::nullopt;
    std::optional<Event> found;
    for (GSList* one = listed; one; one = one->next) {
        auto* component = static_cast<ECalComponent*>(one->data);
        if (found || e_cal_component_get_vtype(component) != E_CAL_COMPONENT_EVENT ||
            e_cal_component_is_instance(component) || !e_cal_component_has_recurrences(component) ||
            old_uid == eds::uid_of(component))
            continue;
        Event event = eds::event_of(opened.reading, component);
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
    const auto named = eds::named(id);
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
                                         E_CAL_OPERATION_FLAG_NONE, nullptr, failure.out()))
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
    int status(Entity) override { return Session::open() ? eds::kOpen : eds::kClosed; }
    void request(Entity entity, std::function<void(bool)> done) override {
        if (done) done(status(entity) == eds::kOpen);
    }

    std::expected<std::vector<Calendar>, std::string> calendars(Entity entity) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Calendar>>(eds::unreached(session.error(), kMissing));
        std::vector<Calendar> found;
        for (const auto& source : (*session)->sources(kind_of(entity)))
            found.push_back(calendar_of(**session, source.get(), kind_of(entity)));
        return found;
    }

    std::expected<std::optional<Calendar>, std::string> calendar(std::string_view id) override {
        auto session = Session::open();
        if (!session) return refused<std::optional<Calendar>>(eds::unreached(session.error(), kMissing));
        for (const Kind kind : {Kind::events, Kind::tasks})
            if (const auto source = (*session)->source(id, kind))
                return calendar_of(**session, source.get(), kind);
        return std::nullopt;
    }

    std::expected<std::optional<Calendar>, std::string> default_calendar(Entity entity) override {
        auto session = Session::open();
        if (!session) return refused<std::optional<Calendar>>(eds::unreached(session.error(), kMissing));
        const auto source = (*session)->preferred(kind_of(entity));
        if (!source) return std::nullopt;
        return calendar_of(**session, source.get(), kind_of(entity));
    }

    std::expected<std::vector<Event>, std::string> events(const std::vector<Calendar>& calendars,
                                                          base::WallTime since,
                                                          base::WallTime until) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Event>>(eds::unreached(session.error(), kMissing));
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
            auto listed = occurrences(**opened, seconds_of(since), seconds_of(until));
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
        const auto named = eds::named(id);
        if (!named) return Found{};
        auto session = Session::open();
        if (!session) return refused<Found>(eds::unreached(session.error(), kMissing));
        for (const Kind kind : {Kind::events, Kind::tasks}) {
            auto opened = open(**session, named->source, kind);
            if (!opened) return std::unexpected(std::move(opened.error()));
            if (!*opened) continue;
            const bool events = kind == Kind::events;
            auto component =
                kept(**opened, named->uid, events ? I_CAL_VEVENT_COMPONENT : I_CAL_VTODO_COMPONENT);
            if (!component) return std::unexpected(std::move(component.error()));
            if (!*component) return Found{};
            if (events) return Found{eds::event_of((*opened)->reading, component->get())};
            return Found{eds::reminder_of((*opened)->reading, component->get())};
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
        if (!session) return refused<Event>(eds::unreached(session.error(), kMissing));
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
        const Event was = eds::event_of(here.reading, changed.get(), nullptr, nullptr, eds::rule_of(master));
        if (!eds::write_event(here.client, changed.get(), was, event)) return refused<Event>(kNoStart);
        Failure failure;
        if (!e_cal_client_modify_object_sync(here.client, e_cal_component_get_icalcomponent(changed.get()),
                                             mod, E_CAL_OPERATION_FLAG_NONE, nullptr, failure.out()))
            return std::unexpected(failure.words());

        if (mod == E_CAL_OBJ_MOD_THIS_AND_FUTURE) {
            const Event now = eds::event_of(here.reading, changed.get());
            if (auto split = now.start ? split_off(here, found.uid, seconds_of(*now.start)) : std::nullopt)
                return std::move(*split);
            return refused<Event>(kNotReadBack);
        }
        auto again = kept(here, found.uid, I_CAL_VEVENT_COMPONENT);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Event>(kNotReadBack);
        if (mod == E_CAL_OBJ_MOD_ALL) return eds::event_of(here.reading, again->get());
        Component occurrence = occurrence_of(here, again->get(), at);
        if (!occurrence) return refused<Event>(kNotReadBack);
        return eds::event_of(here.reading, occurrence.get(), nullptr, nullptr, eds::rule_of(again->get()));
    }

    std::expected<void, std::string> remove(const Event& event, Span span) override {
        auto session = Session::open();
        if (!session) return refused(eds::unreached(session.error(), kMissing));
        auto aim = aimed(**session, event, span);
        if (!aim) return std::unexpected(std::move(aim.error()));
        const auto& [found, mod, at] = *aim;
        const Opened& here = found.opened;
        ECalComponent* master = found.component.get();
        std::string recurrence;
        if (mod != E_CAL_OBJ_MOD_ALL) {
            const Component occurrence = occurrence_of(here, master, at);
            if (!occurrence) return refused(kNoOccurrence);
            recurrence = eds::taken(e_cal_component_get_recurid_as_string(occurrence.get()));
        }
        return removed(here, found.uid, recurrence, mod);
    }

    std::expected<Reminder, std::string> save(const Reminder& reminder) override {
        auto session = Session::open();
        if (!session) return refused<Reminder>(eds::unreached(session.error(), kMissing));
        if (reminder.id.empty()) {
            if (!reminder.calendar) return refused<Reminder>(kNoCalendar);
            auto opened = open(**session, reminder.calendar->id, Kind::tasks);
            if (!opened) return std::unexpected(std::move(opened.error()));
            if (!*opened) return refused<Reminder>(kNoCalendar);
            Component made = fresh(E_CAL_COMPONENT_TODO);
            eds::write_reminder(made.get(), Reminder{}, reminder);
            return created<Reminder>(**opened, made.get(), I_CAL_VTODO_COMPONENT);
        }
        auto found = held(**session, reminder.id, Kind::tasks, kReminderGone);
        if (!found) return std::unexpected(std::move(found.error()));
        const Opened& here = found->opened;
        ECalComponent* component = found->component.get();
        eds::write_reminder(component, eds::reminder_of(here.reading, component), reminder);
        Failure failure;
        if (!e_cal_client_modify_object_sync(here.client, e_cal_component_get_icalcomponent(component),
                                             E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                             failure.out()))
            return std::unexpected(failure.words());
        auto again = kept(here, found->uid, I_CAL_VTODO_COMPONENT);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Reminder>(kNotReadBack);
        return eds::reminder_of(here.reading, again->get());
    }

    std::expected<void, std::string> remove(const Reminder& reminder) override {
        auto session = Session::open();
        if (!session) return refused(eds::unreached(session.error(), kMissing));
        auto found = held(**session, reminder.id, Kind::tasks, kReminderGone);
        if (!found) return std::unexpected(std::move(found.error()));
        return removed(found->opened, found->uid, {}, E_CAL_OBJ_MOD_ALL);
    }

private:
    // A new component with an identifier of its own, stamped now.
    static Component fresh(ECalComponentVType type) {
        Component made{e_cal_component_new_vtype(type)};
        e_cal_component_set_uid(made.get(), eds::taken(e_util_generate_uid()).c_str());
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
                                             E_CAL_OPERATION_FLAG_NONE, &given, nullptr, failure.out()))
            return std::unexpected(failure.words());
        std::string uid = eds::taken(given);
        if (uid.empty()) uid = eds::uid_of(made);
        auto again = kept(opened, uid, kind);
        if (!again) return std::unexpected(std::move(again.error()));
        if (!*again) return refused<Record>(kNotReadBack);
        if constexpr (std::is_same_v<Record, Event>)
            return eds::event_of(opened.reading, again->get());
        else
            return eds::reminder_of(opened.reading, again->get());
    }

    static std::expected<Event, std::string> made(Session& session, const Event& event) {
        if (!event.calendar) return refused<Event>(kNoCalendar);
        if (!event.start) return refused<Event>(kNoStart);
        auto opened = open(session, event.calendar->id, Kind::events);
        if (!opened) return std::unexpected(std::move(opened.error()));
        if (!*opened) return refused<Event>(kNoCalendar);
        Component made = fresh(E_CAL_COMPONENT_EVENT);
        eds::write_event((*opened)->client, made.get(), Event{}, event);
        return created<Event>(**opened, made.get(), I_CAL_VEVENT_COMPONENT);
    }

    // Every reminder of the lists, on a thread of the store's; none when not one list could be read.
    static std::optional<std::vector<Reminder>> fetched(const std::vector<std::string>& ids,
                                                        std::stop_token stop) {
        const gio::Object<GCancellable> cancel{g_cancellable_new()};
        const std::stop_callback cancelled{stop, [&cancel] { g_cancellable_cancel(cancel.get()); }};
        auto session = Session::open();
        if (!session) return std::nullopt;
        std::vector<Reminder> reminders;
        bool read = false;
        for (const std::string& id : ids) {
            if (stop.stop_requested()) return std::nullopt;
            auto opened = open(**session, id, Kind::tasks, cancel.get());
            if (!opened || !*opened) continue;
            Failure failure;
            GSList* listed = nullptr;
            if (!e_cal_client_get_object_list_as_comps_sync((*opened)->client, "#t", &listed, cancel.get(),
                                                            failure.out()))
                continue;
            read = true;
            for (GSList* one = listed; one; one = one->next) {
                auto* component = static_cast<ECalComponent*>(one->data);
                // A changed occurrence of a repeating task is told by the task itself.
                if (e_cal_component_get_vtype(component) == E_CAL_COMPONENT_TODO &&
                    !e_cal_component_is_instance(component))
                    reminders.push_back(eds::reminder_of((*opened)->reading, component));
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
