#include "mac/linux/records/occurrences.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "mac/linux/records/calendar.hpp"

namespace mac::records {
namespace {

constexpr int kDay = 24 * 60 * 60;

struct Unref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// How long an occurrence lasts: whole days (on the clock of its zone) and seconds besides.
struct Length {
    int days = 0;
    int seconds = 0;
};

Length length_of(std::time_t span) {
    span = std::max<std::time_t>(span, 0);
    return {.days = static_cast<int>(span / kDay), .seconds = static_cast<int>(span % kDay)};
}

Length length_of(ICalDuration* duration) {
    if (!duration || i_cal_duration_is_null_duration(duration)) return {};
    const std::time_t seconds = static_cast<std::time_t>(i_cal_duration_get_weeks(duration)) * 7 * kDay +
                                static_cast<std::time_t>(i_cal_duration_get_days(duration)) * kDay +
                                i_cal_duration_get_hours(duration) * 3600 +
                                i_cal_duration_get_minutes(duration) * 60 +
                                i_cal_duration_get_seconds(duration);
    return length_of(i_cal_duration_is_neg(duration) ? 0 : seconds);
}

// The moment `length` after `start`, as the store counts it: a day alone stays one unless seconds are added.
Ref<ICalTime> after(const ICalTime* start, Length length) {
    Ref<ICalTime> end{i_cal_time_clone(start)};
    if (length.seconds != 0) i_cal_time_set_is_date(end.get(), FALSE);
    i_cal_time_adjust(end.get(), length.days, 0, 0, length.seconds);
    return end;
}

// Gives a moment of the event the zone it is read in: UTC stays UTC; a day alone and a floating time take
// `fallback`; a time whose property names a zone by TZID takes that zone when the calendar or the library
// knows it. A zone the value came with is not trusted: it may belong to another component.
void zone(ECalClient* client, ICalTime* value, ICalProperty* property, ICalTimezone* fallback) {
    ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
    if (i_cal_time_get_timezone(value) == utc) return;
    i_cal_time_set_timezone(value, fallback);
    if (i_cal_time_is_date(value) || !property) return;
    const Ref<ICalParameter> tzid{i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)};
    if (!tzid) return;
    if (ICalTimezone* named = zone_named(client, i_cal_parameter_get_tzid(tzid.get())))
        i_cal_time_set_timezone(value, named);
}

std::optional<std::time_t> instant_of(ECalClient* client, const ICalTime* value) {
    return instant(client, value, nullptr);
}

// A start one of the event's sources gives, with how long its occurrence lasts.
struct Candidate {
    Ref<ICalTime> start;
    std::time_t at = 0;
    Length length;
};

// One source of starts, in order: the event's own start, a rule, or the extra dates.
struct Source {
    std::function<std::optional<Candidate>()> next;
    std::optional<Candidate> pending;

    void advance() { pending = next(); }
};

// A rule's starts, from the event's start on. A rule that gives the same start twice has run out.
Source rule_source(ECalClient* client, ICalProperty* property, ICalRecurrence* rule, ICalTime* first,
                   Length length) {
    const Ref<ICalTime> until{i_cal_recurrence_get_until(rule)};
    if (until && !i_cal_time_is_null_time(until.get())) {
        zone(client, until.get(), property, i_cal_time_get_timezone(first));
        // A rule that ends on a day ends after it, for an event with times.
        if (i_cal_time_is_date(until.get()) && !i_cal_time_is_date(first))
            i_cal_time_adjust(until.get(), 1, 0, 0, 0);
        i_cal_recurrence_set_until(rule, until.get());
    }
    auto iterator = std::shared_ptr<ICalRecurIterator>(i_cal_recur_iterator_new(rule, first), Unref{});
    auto last = std::make_shared<std::optional<std::time_t>>();
    ICalTimezone* first_zone = i_cal_time_get_timezone(first);
    return Source{.next = [client, iterator, last, first_zone, length]() -> std::optional<Candidate> {
        if (!iterator) return std::nullopt;
        while (true) {
            Ref<ICalTime> start{i_cal_recur_iterator_next(iterator.get())};
            if (!start || i_cal_time_is_null_time(start.get())) return std::nullopt;
            if (!i_cal_time_get_timezone(start.get())) i_cal_time_set_timezone(start.get(), first_zone);
            const auto at = instant_of(client, start.get());
            if (!at) continue;
            if (*last == *at) return std::nullopt;
            *last = *at;
            return Candidate{.start = std::move(start), .at = *at, .length = length};
        }
    }};
}

// The extra dates (RDATE), each a start or a period of its own length, by start.
Source dates_source(ECalClient* client, ICalComponent* event, ICalTimezone* first_zone, Length length) {
    auto dates = std::make_shared<std::vector<Candidate>>();
    for (Ref<ICalProperty> property{i_cal_component_get_first_property(event, I_CAL_RDATE_PROPERTY)};
         property; property.reset(i_cal_component_get_next_property(event, I_CAL_RDATE_PROPERTY))) {
        const Ref<ICalDatetimeperiod> date{i_cal_property_get_rdate(property.get())};
        if (!date) continue;
        Ref<ICalTime> start{i_cal_datetimeperiod_get_time(date.get())};
        Length own = length;
        if (!start || i_cal_time_is_null_time(start.get())) {
            const Ref<ICalPeriod> period{i_cal_datetimeperiod_get_period(date.get())};
            if (!period || i_cal_period_is_null_period(period.get())) continue;
            start.reset(i_cal_period_get_start(period.get()));
            const Ref<ICalTime> end{i_cal_period_get_end(period.get())};
            if (end && !i_cal_time_is_null_time(end.get())) {
                own = length_of(i_cal_time_as_timet(end.get()) - i_cal_time_as_timet(start.get()));
            } else {
                const Ref<ICalDuration> duration{i_cal_period_get_duration(period.get())};
                if (duration && !i_cal_duration_is_null_duration(duration.get()))
                    own = length_of(duration.get());
            }
        }
        if (!start || i_cal_time_is_null_time(start.get())) continue;
        zone(client, start.get(), property.get(), first_zone);
        const auto at = instant_of(client, start.get());
        if (!at) continue;
        dates->push_back(Candidate{.start = std::move(start), .at = *at, .length = own});
    }
    std::ranges::stable_sort(*dates, {}, &Candidate::at);
    auto next = std::make_shared<std::size_t>(0);
    return Source{.next = [dates, next]() -> std::optional<Candidate> {
        if (*next >= dates->size()) return std::nullopt;
        return std::move((*dates)[(*next)++]);
    }};
}

}  // namespace

bool walk(ECalClient* client, ICalComponent* event, std::time_t since, std::time_t until,
          GCancellable* cancel, const std::function<bool(const Occurrence&)>& visit) {
    const Ref<ICalProperty> start_property{i_cal_component_get_first_property(event, I_CAL_DTSTART_PROPERTY)};
    const Ref<ICalTime> first{i_cal_component_get_dtstart(event)};
    if (!first || i_cal_time_is_null_time(first.get())) return true;
    zone(client, first.get(), start_property.get(), local_zone());
    ICalTimezone* first_zone = i_cal_time_get_timezone(first.get());
    const auto first_at = instant_of(client, first.get());
    if (!first_at) return true;

    // How long each occurrence lasts: to the event's end, its due time or its duration; without any, an
    // instant, or the whole of a day alone.
    Ref<ICalTime> end;
    Ref<ICalProperty> end_property;
    if (i_cal_component_isa(event) == I_CAL_VEVENT_COMPONENT) {
        end_property.reset(i_cal_component_get_first_property(event, I_CAL_DTEND_PROPERTY));
        if (end_property) end.reset(i_cal_component_get_dtend(event));
    }
    if (!end || i_cal_time_is_null_time(end.get())) {
        end.reset(i_cal_component_get_due(event));
        end_property.reset(i_cal_component_get_first_property(event, I_CAL_DUE_PROPERTY));
    }
    Length length;
    if (end && !i_cal_time_is_null_time(end.get())) {
        zone(client, end.get(), end_property.get(), local_zone());
        // Two days alone, the same day: the store takes the event to last that day.
        if (i_cal_time_is_date(first.get()) && i_cal_time_is_date(end.get())) {
            ICalTimezone* utc = i_cal_timezone_get_utc_timezone();
            const std::time_t days = (i_cal_time_as_timet_with_zone(end.get(), utc) -
                                      i_cal_time_as_timet_with_zone(first.get(), utc)) /
                                     kDay;
            length = Length{.days = static_cast<int>(std::max<std::time_t>(days, 1)), .seconds = 0};
        } else if (const auto end_at = instant_of(client, end.get())) {
            length = length_of(*end_at - *first_at);
        }
    } else {
        const Ref<ICalDuration> duration{i_cal_component_get_duration(event)};
        length = length_of(duration.get());
        if (length.days == 0 && length.seconds == 0 && i_cal_time_is_date(first.get())) length.days = 1;
    }

    std::vector<Source> sources;
    const auto start_at = *first_at;
    auto given = std::make_shared<bool>(false);
    ICalTime* first_raw = first.get();
    sources.push_back(Source{.next = [given, first_raw, start_at, length]() -> std::optional<Candidate> {
        if (std::exchange(*given, true)) return std::nullopt;
        return Candidate{
            .start = Ref<ICalTime>{i_cal_time_clone(first_raw)}, .at = start_at, .length = length};
    }});
    std::vector<Ref<ICalRecurrence>> rules;
    for (Ref<ICalProperty> property{i_cal_component_get_first_property(event, I_CAL_RRULE_PROPERTY)};
         property; property.reset(i_cal_component_get_next_property(event, I_CAL_RRULE_PROPERTY))) {
        Ref<ICalRecurrence> rule{i_cal_property_get_rrule(property.get())};
        if (!rule) continue;
        sources.push_back(rule_source(client, property.get(), rule.get(), first.get(), length));
        rules.push_back(std::move(rule));
    }
    sources.push_back(dates_source(client, event, first_zone, length));

    std::set<std::time_t> excluded;
    for (Ref<ICalProperty> property{i_cal_component_get_first_property(event, I_CAL_EXDATE_PROPERTY)};
         property; property.reset(i_cal_component_get_next_property(event, I_CAL_EXDATE_PROPERTY))) {
        const Ref<ICalTime> date{i_cal_property_get_exdate(property.get())};
        if (!date || i_cal_time_is_null_time(date.get())) continue;
        zone(client, date.get(), property.get(), first_zone);
        if (const auto at = instant_of(client, date.get())) excluded.insert(*at);
    }
    std::vector<Source> excluding;
    for (Ref<ICalProperty> property{i_cal_component_get_first_property(event, I_CAL_EXRULE_PROPERTY)};
         property; property.reset(i_cal_component_get_next_property(event, I_CAL_EXRULE_PROPERTY))) {
        Ref<ICalRecurrence> rule{i_cal_property_get_exrule(property.get())};
        if (!rule) continue;
        excluding.push_back(rule_source(client, property.get(), rule.get(), first.get(), length));
        rules.push_back(std::move(rule));
    }
    for (Source& source : sources)
        source.advance();
    for (Source& source : excluding)
        source.advance();
    // Starts come in order, so each excluding rule is only ever moved on.
    const auto ruled_out = [&](std::time_t at) {
        for (Source& source : excluding) {
            while (source.pending && source.pending->at < at)
                source.advance();
            if (source.pending && source.pending->at == at) return true;
        }
        return false;
    };

    std::optional<std::time_t> last;
    while (true) {
        if (g_cancellable_is_cancelled(cancel)) return false;
        Source* earliest = nullptr;
        for (Source& source : sources)
            if (source.pending && (!earliest || source.pending->at < earliest->pending->at))
                earliest = &source;
        // Nothing that starts at the window's end or later meets it.
        if (!earliest || earliest->pending->at >= until) return true;
        Candidate taken = std::move(*earliest->pending);
        earliest->advance();
        if (last && *last == taken.at) continue;
        last = taken.at;
        if (excluded.contains(taken.at) || ruled_out(taken.at)) continue;
        const Ref<ICalTime> ends = after(taken.start.get(), taken.length);
        const std::time_t ends_at = instant_of(client, ends.get()).value_or(taken.at);
        const bool meets = ends_at <= taken.at ? since <= taken.at : since < ends_at;
        if (!meets) continue;
        if (!visit(Occurrence{
                .start = taken.start.get(), .end = ends.get(), .starts = taken.at, .ends = ends_at}))
            return true;
    }
}

}  // namespace mac::records
