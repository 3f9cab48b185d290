// The calendar store, from the records module (mac/linux/records/module.hpp): the desktop's shared store,
// Evolution Data Server, through the module's own sources when this program links them, else `kEventsModule` beside
// the executable, loaded the first time the store is asked for. When the module cannot be loaded the store
// answers as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once;
// past the permission, as a Mac whose store cannot be opened: every call fails, nothing is written and no
// reminders ever come.
#include <memory>

#include "mac/event_store.hpp"
#include "mac/linux/modules.hpp"
#include "mac/linux/records/module.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::EventStore* wenlox_records_event_store();
}

namespace mac {
namespace {

constexpr std::string_view kEventsModule = "wenlox-records.so";

// The framework's number for a permission the member refused.
constexpr int kEventsDenied = 2;

constexpr std::string_view kNoEventStore = "This computer has no calendar store.";

template <class T = void>
std::expected<T, std::string> no_event_store() {
    return std::unexpected(std::string(kNoEventStore));
}

struct ClosedEventStore final : EventStore {
    int status(Entity) override { return kEventsDenied; }
    void request(Entity, std::function<void(bool)> done) override {
        if (done) done(false);
    }

    std::expected<std::vector<Calendar>, std::string> calendars(Entity) override {
        return no_event_store<std::vector<Calendar>>();
    }
    std::expected<std::optional<Calendar>, std::string> calendar(std::string_view) override {
        return no_event_store<std::optional<Calendar>>();
    }
    std::expected<std::optional<Calendar>, std::string> default_calendar(Entity) override {
        return no_event_store<std::optional<Calendar>>();
    }
    std::expected<std::vector<Event>, std::string> events(const std::vector<Calendar>&, base::WallTime,
                                                          base::WallTime, const Wanted&) override {
        return no_event_store<std::vector<Event>>();
    }
    std::expected<Found, std::string> item(std::string_view) override { return no_event_store<Found>(); }
    std::expected<void, std::string> reminders(const std::vector<Calendar>&, RemindersDone) override {
        return no_event_store();
    }
    std::expected<Event, std::string> save(const Event&, Span) override { return no_event_store<Event>(); }
    std::expected<void, std::string> remove(const Event&, Span) override { return no_event_store(); }
    std::expected<Reminder, std::string> save(const Reminder&) override { return no_event_store<Reminder>(); }
    std::expected<void, std::string> remove(const Reminder&) override { return no_event_store(); }
};

}  // namespace

template <>
std::unique_ptr<EventStore> built_in<EventStore>() {
    auto made = modules::made<EventStore>(wenlox_records_event_store, kEventsModule, "wenlox_records_event_store");
    if (!made) return std::make_unique<ClosedEventStore>();
    return std::unique_ptr<EventStore>(*made);
}

}  // namespace mac
