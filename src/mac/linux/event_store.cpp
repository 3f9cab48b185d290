// No Linux program keeps the member's calendars and reminders in a store this program could be let into: the
// store answers as a Mac where the member never let wenlox in, and a question asked anyway is answered no at
// once.
#include <memory>

#include "mac/event_store.hpp"

namespace mac {
namespace {

// The framework's number for a permission the member refused.
constexpr int kDenied = 2;

struct LinuxEventStore final : EventStore {
    int status(Entity) override { return kDenied; }
    void request(Entity, std::function<void(bool)> done) override {
        if (done) done(false);
    }
};

}  // namespace

template <>
std::unique_ptr<EventStore> built_in<EventStore>() {
    return std::make_unique<LinuxEventStore>();
}

}  // namespace mac
