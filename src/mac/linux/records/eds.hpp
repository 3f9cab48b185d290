// What the calendar store and the contact store over Evolution Data Server share: one call's hold on the
// store (the registry of its sources on the session bus and the clients the call opens), the identifiers that
// name a record in one source, and the store's words for a failure.
#pragma once

#include <libedataserver/libedataserver.h>

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mac/linux/gio.hpp"

namespace mac::records {

// What a source keeps: events (a calendar), tasks (a task list: reminders), memos (a memo list: notes),
// contacts (an address book) or mail (a mail account, which no client of the store opens: its mail is read
// through the mail library).
enum class Kind { events, tasks, memos, contacts, mail };

// How long one call to the store may take, from reaching its registry to its last answer: past it, whatever
// the call waits for is given up (the store may still be busy with it) and the call fails in `kLate`'s words.
// The store's own limit on one of its answers is three minutes.
inline constexpr std::chrono::seconds kCallLimit{30};
inline constexpr std::string_view kLate = "The store did not answer in time.";

// One call's hold on the store, on the calling thread. While it lives a main context of its own is the
// thread's default, so that what the library hands to a context stays with this call and goes when it ends,
// and its cancellable (`cancellable()`) is the one every wait of the call is given, cancelled at the call's
// deadline; every client is connected at most once, without waiting for its source to come online (which
// the store would sleep through), and let go with the session. Nothing is kept between calls.
class Session {
public:
    // The store's registry of sources; the bus's words when it cannot be reached, or nothing when there is
    // no store to reach: no session bus to look on (none is ever launched), or none of the store on it. The
    // call is given up once `limit` has passed.
    static std::expected<std::unique_ptr<Session>, std::optional<std::string>> open(
        std::chrono::seconds limit = kCallLimit);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The enabled sources of the kind, by their accounts' names and then their own.
    std::vector<gio::Object<ESource>> sources(Kind kind);
    // The enabled source of that identifier, when it keeps the kind.
    gio::Object<ESource> source(std::string_view uid, Kind kind);
    // Where the store puts a new record of the kind when nobody says; none when it has no such source.
    gio::Object<ESource> preferred(Kind kind);
    // The name of the account the source belongs to (its parent's); empty when it has none.
    std::string account(ESource* source);
    // The source's client, owned by the session; the store's words when it cannot be opened.
    std::expected<EClient*, std::string> client(ESource* source, Kind kind);
    // The member's own mail addresses: their mail accounts' and the one the source signs in with.
    std::vector<std::string> addresses(ESource* source);
    // Gives the call up now, as its deadline would.
    void cancel();
    // The registry itself, owned by the session, for what reads sources beyond these (the mail store).
    ESourceRegistry* registry() { return registry_.get(); }

private:
    Session() = default;

    GMainContext* context_ = nullptr;
    gio::Object<GCancellable> cancellable_;
    GCancellable* before_ = nullptr;  // the thread's cancellable when this session began
    gio::Object<ESourceRegistry> registry_;
    std::map<std::pair<std::string, Kind>, gio::Object<EClient>> clients_;
    std::jthread deadline_;  // ended first, while the cancellable it cancels lives
};

// The cancellable of the session the calling thread is in; none outside one.
GCancellable* cancellable();

// The framework's numbers for a permission given and one refused: the store is open exactly while it answers.
inline constexpr int kOpen = 3;
inline constexpr int kClosed = 2;

// A refusal in these words.
template <class T = void>
std::expected<T, std::string> refused(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Why a session did not open, in the bus's words, else `missing` (there is no store to reach).
inline std::string unreached(const std::optional<std::string>& why, std::string_view missing) {
    return why ? *why : std::string(missing);
}

// Whether the error is a wait given up: the session's deadline passed, or its caller gave it up.
bool cancelled(const GError* error);
// The error's own words, `kLate` for a wait given up, else `otherwise`.
std::string said(const GError* error, std::string_view otherwise);
// A text the library handed over, freed; empty for none.
std::string taken(gchar* text);

// A record's identifier: its source's and its own, with "/" between. In the record's own "%" and "~" are
// written %25 and %7E: a record address writes "/" as "~", so this is what brings every identifier back.
std::string record_id(std::string_view source, std::string_view uid);
struct Named {
    std::string source, uid;
};
// The source's and the record's own identifiers; none for a text that is no record's identifier.
std::optional<Named> named(std::string_view id);

}  // namespace mac::records
