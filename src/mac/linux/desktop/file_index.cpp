// The desktop's file index on Linux is Tracker 3: its file miner keeps the names of the member's files and
// the words in them, and answers SPARQL on the member's session bus, reached through libtracker-sparql. The
// search text is always a bound parameter, matched as one quoted phrase of the index's own full-text match
// (in names, and with `By::words` in the words too), so that no text can change what the query or its match
// does.
//
// A name is matched as the desktop's own search matches it: by its words, the last one possibly only begun
// ("okapi sigh" finds "okapi sightings.md", "sightings" does too, "ightings" does not). Matching any part of
// a name would read every name the index holds, for every search: over a large folder that is slower than
// looking through the folder itself, which the act does anyway when the index finds nothing.
//
// A folder counts as covered only when the miner has crawled it: it knows files in the folder, and when the
// folder is one of the miner's own roots, files further down as well (a root indexed without its subfolders,
// as the home folder is by default, knows its first level alone). A folder it has not crawled, or skipped
// (a hidden folder, a checkout), is not covered, and the caller looks through it itself.
//
// The connection to the miner is made once and kept for the searches after it (making one costs more than
// a search), and made again once it closed or the session bus is another. Each call runs on a main context
// of its own on the caller's thread; a watch on the caller's clock ends every step once the deadline passes,
// so a bus or a miner that does not answer costs no more than the time given. A miner that is not running is
// never started: the bus is asked whether it is there first, at every search.
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <libtracker-sparql/tracker-sparql.h>

#include "base/threads.hpp"
#include "mac/file_index.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMiner = "org.freedesktop.Tracker3.Miner.Files";

// Tracker's CONTAINS matches glob patterns and its STRSTARTS ignores case, so neither is given a text as it
// stands: a path must begin with exactly the folder's own address and a slash (~below), and where entries are
// looked up by their addresses, which the store keeps in order, a question about one folder costs what that
// folder holds, not what the whole index does. The addresses compare in the store's own collation, which
// costs a great deal per row: where many rows could be compared (the searches), the address is instead
// matched against a regular expression that spells the folder's address out (~inside), and only for the rows
// the full-text match found.

// Any entry the index holds below the folder.
constexpr const char* kAnyInside = R"(
SELECT ?url WHERE { ?entry nie:url ?url . FILTER (STRSTARTS(?url, ~below) && SUBSTR(?url, 1, STRLEN(~below)) = ~below) } LIMIT 1)";

// The folder, when it is one of the miner's own roots.
constexpr const char* kRoot = R"(
SELECT ?root WHERE { ?root nie:isStoredAs ?place ; a tracker:IndexedFolder . ?place nie:url ~folder } LIMIT 1)";

// An entry the index holds in a folder within the folder.
constexpr const char* kDeeper = R"(
SELECT ?url WHERE {
  ?entry nie:url ?url .
  FILTER (STRSTARTS(?url, ~below) && SUBSTR(?url, 1, STRLEN(~below)) = ~below &&
          CONTAINS(SUBSTR(?url, STRLEN(~below) + 1), "/"))
} LIMIT 1)";

// The entry, when the miner found it by crawling the folder (not another root within it).
constexpr const char* kCrawledFrom = R"(
SELECT ?entry WHERE {
  ?entry nie:url ~entry ; nie:dataSource ?root . ?root nie:isStoredAs ?place . FILTER (STR(?place) = ~folder)
} LIMIT 1)";

// The files and folders whose names hold the phrase: the full-text index of the file system's graph holds
// their names.
constexpr const char* kByName = R"(
SELECT ?url WHERE {
  GRAPH tracker:FileSystem { ?file fts:match ~words ; nie:url ?url . }
  FILTER (REGEX(?url, ~inside))
} LIMIT ~most)";

// Names first, then the words the miner's extractors took out of the files.
constexpr const char* kByWords = R"(
SELECT DISTINCT ?url WHERE {
  {
    GRAPH tracker:FileSystem { ?file fts:match ~words ; nie:url ?url . }
  } UNION {
    ?content fts:match ~words ; nie:isStoredAs ?file .
    GRAPH tracker:FileSystem { ?file nie:url ?url . }
  }
  FILTER (REGEX(?url, ~inside))
} LIMIT ~most)";

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

struct Freed {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Text = std::unique_ptr<gchar, Freed>;

// What a failed step reports is of no use to the caller: the folder merely goes unanswered.
struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    GError** out() { return &error; }
};

// The regular expression that matches what begins with the text, character for character.
std::string beginning_with(std::string_view text) {
    const Text escaped{g_regex_escape_string(text.data(), static_cast<gint>(text.size()))};
    return std::string("^") + escaped.get();
}

// The phrase the full-text match looks for: the words in this order, the last one possibly only begun.
std::string phrase(std::string_view query) {
    std::string quoted = "\"";
    for (const char c : query) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"*";
}

// One call's own main context, made the caller's thread default while the call lasts, and the watch that ends
// its steps at the deadline: it cancels them and, since not every step of Tracker's library heeds that, the
// call then closes its bus connection, which ends whatever still waits for an answer through it.
class Call {
public:
    Call(base::Clock& clock, base::Instant deadline) {
        g_main_context_push_thread_default(context_);
        try {
            watch_ = std::jthread([&clock, deadline, over = std::move(channel_.second),
                                   cancellable = cancellable_, context = context_]() mutable {
                if (over.wait_until(clock, deadline)) return;
                g_cancellable_cancel(cancellable);
                g_main_context_wakeup(context);
            });
        } catch (const std::system_error&) {
            // Without a watch nothing would end a step that never does: the call asks nothing.
        }
    }
    ~Call() {
        channel_.first.send(true);
        if (watch_.joinable()) watch_.join();
        bus_.reset();
        // What the steps left for this context (a closed connection's last signal, say) runs before it goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
        g_object_unref(cancellable_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // Whether the deadline is watched, so that the steps may begin.
    bool watched() const { return watch_.joinable(); }
    // The bus connection the steps go through from now on.
    void through(GDBusConnection* bus) { bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus))); }

    // The callback that keeps a step's result (a new reference) in the slot it was handed.
    static void keep(GObject*, GAsyncResult* ended, gpointer into) {
        *static_cast<GAsyncResult**>(into) = G_ASYNC_RESULT(g_object_ref(ended));
    }

    // Runs this context until `done` holds. Every step begun ends by then: with its result, or, once the
    // deadline has closed the bus under it, with its failure.
    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            if (bus_ && g_cancellable_is_cancelled(cancellable_) && !g_dbus_connection_is_closed(bus_.get()))
                g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
            g_main_context_iteration(context_, TRUE);
        }
    }

    // Begins an asynchronous step with `begin(callback, data)` and runs this context until it has ended; its
    // result, or none when the time was up before it began.
    template <class Begin>
    Owned<GAsyncResult> await(Begin&& begin) {
        if (g_cancellable_is_cancelled(cancellable_)) return nullptr;
        GAsyncResult* result = nullptr;
        begin(&Call::keep, &result);
        run_until([&] { return result != nullptr; });
        return Owned<GAsyncResult>(result);
    }

private:
    GMainContext* context_ = g_main_context_new();
    GCancellable* cancellable_ = g_cancellable_new();
    Owned<GDBusConnection> bus_;
    // Sent once the call is over; the watch cancels the steps unless it comes before the deadline.
    std::pair<base::Sender<bool>, base::Receiver<bool>> channel_ = base::one_shot<bool>();
    std::jthread watch_;
};

// One statement asked of the index, begun at once, so that several are under way side by side and cost one
// wait rather than one each; its rows are read once it has ended.
class Query {
public:
    Query(Call& call, TrackerSparqlConnection* index, const char* sparql,
          std::initializer_list<std::pair<const char*, std::string>> texts, std::size_t most)
        : call_(call), most_(most) {
        if (g_cancellable_is_cancelled(call.cancellable())) return;
        Error error;
        statement_.reset(
            tracker_sparql_connection_query_statement(index, sparql, call.cancellable(), error.out()));
        if (!statement_) return;
        for (const auto& [name, value] : texts)
            tracker_sparql_statement_bind_string(statement_.get(), name, value.c_str());
        if (std::string_view{sparql}.find("~most") != std::string_view::npos)
            tracker_sparql_statement_bind_int(statement_.get(), "most", static_cast<gint64>(most));
        tracker_sparql_statement_execute_async(statement_.get(), call.cancellable(), &Call::keep, &result_);
        begun_ = true;
    }
    ~Query() {
        // Never while the step may still write its result here.
        call_.run_until([this] { return ended(); });
        if (result_ != nullptr) g_object_unref(result_);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool ended() const { return !begun_ || result_ != nullptr; }

    // The first column of its rows, at most `most` of them; nothing when a step failed. Waits for it to end.
    std::optional<std::vector<std::string>> rows() {
        call_.run_until([this] { return ended(); });
        if (result_ == nullptr) return std::nullopt;
        Error error;
        const Owned<TrackerSparqlCursor> cursor{
            tracker_sparql_statement_execute_finish(statement_.get(), result_, error.out())};
        if (!cursor) return std::nullopt;
        // The rows have come whole into the cursor by now, or come on a pipe of their own: they are read as
        // they are, each a short read that the deadline's cancelling ends, rather than each a step of its
        // own.
        std::vector<std::string> found;
        while (found.size() < most_) {
            const bool more = tracker_sparql_cursor_next(cursor.get(), call_.cancellable(), error.out());
            if (error.error != nullptr) return std::nullopt;  // cancelled, or the miner failed
            if (!more) break;
            glong length = 0;
            const gchar* value = tracker_sparql_cursor_get_string(cursor.get(), 0, &length);
            found.emplace_back(value != nullptr ? std::string(value, static_cast<std::size_t>(length)) : "");
        }
        tracker_sparql_cursor_close(cursor.get());
        return found;
    }

private:
    Call& call_;
    const std::size_t most_;
    Owned<TrackerSparqlStatement> statement_;
    GAsyncResult* result_ = nullptr;  // a reference of its own once the step ended
    bool begun_ = false;
};

// The files and folders below the folder that the index finds, when the miner has crawled everything below
// it: it holds entries there, and when the folder is one of its roots, also entries further down that it
// found from there (a root indexed without its subfolders holds its first level alone; what lies deeper
// belongs to other roots within it, if any). Nothing when it has not, or a step failed. The questions of
// coverage and the search itself are asked side by side; only a root's last question waits for what they
// answered.
std::optional<std::vector<std::string>> covered_and_found(Call& call, TrackerSparqlConnection* index,
                                                          const std::string& folder, const std::string& below,
                                                          const char* search, const std::string& words,
                                                          std::size_t most) {
    Query inside{call, index, kAnyInside, {{"below", below}}, 1};
    Query root{call, index, kRoot, {{"folder", folder}}, 1};
    Query deeper{call, index, kDeeper, {{"below", below}}, 1};
    Query found{call, index, search, {{"inside", beginning_with(below)}, {"words", words}}, most};
    call.run_until([&] { return inside.ended() && root.ended() && deeper.ended() && found.ended(); });

    const auto any = inside.rows();
    if (!any || any->empty()) return std::nullopt;
    const auto rooted = root.rows();
    if (!rooted) return std::nullopt;
    if (!rooted->empty()) {
        const auto further = deeper.rows();
        if (!further || further->empty()) return std::nullopt;
        const auto crawled =
            Query{call, index, kCrawledFrom, {{"entry", further->front()}, {"folder", folder}}, 1}.rows();
        if (!crawled || crawled->empty()) return std::nullopt;
    }
    return found.rows();
}

// A connection to the miner on the session bus, for the bus at `address`.
struct Miner {
    std::string address;
    Owned<GDBusConnection> bus;
    Owned<TrackerSparqlConnection> index;

    Miner() = default;
    Miner(const Miner&) = delete;
    Miner& operator=(const Miner&) = delete;
    ~Miner() {
        index.reset();
        if (bus) g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    }
};

// Whether the miner is on the bus now; the bus starts none on this asking.
bool there(Call& call, GDBusConnection* bus) {
    Error error;
    auto asked = call.await([&](GAsyncReadyCallback ended, gpointer into) {
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", g_variant_new("(s)", kMiner), G_VARIANT_TYPE("(b)"),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, call.cancellable(), ended, into);
    });
    if (!asked) return false;
    GVariant* reply = g_dbus_connection_call_finish(bus, asked.get(), error.out());
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

// A new connection to the miner; nothing when there is no bus or the miner is not on it.
std::shared_ptr<Miner> reach(Call& call, const std::string& address) {
    Error error;
    auto miner = std::make_shared<Miner>();
    miner->address = address;
    auto made = call.await([&](GAsyncReadyCallback ended, gpointer into) {
        g_dbus_connection_new_for_address(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, call.cancellable(), ended, into);
    });
    if (!made) return nullptr;
    miner->bus.reset(g_dbus_connection_new_for_address_finish(made.get(), error.out()));
    if (!miner->bus) return nullptr;
    call.through(miner->bus.get());
    if (!there(call, miner->bus.get())) return nullptr;

    auto connected = call.await([&](GAsyncReadyCallback ended, gpointer into) {
        tracker_sparql_connection_bus_new_async(kMiner, nullptr, miner->bus.get(), call.cancellable(), ended,
                                                into);
    });
    if (!connected) return nullptr;
    miner->index.reset(tracker_sparql_connection_bus_new_finish(connected.get(), error.out()));
    if (!miner->index) return nullptr;
    return miner;
}

class Tracker final : public FileIndex {
public:
    std::optional<std::vector<std::string>> search(const fs::path& folder, std::string_view query, By by,
                                                   std::size_t most, base::Clock& clock,
                                                   base::Instant deadline) override {
        const auto address = gio::session_bus();
        if (!address || clock.now() >= deadline) return std::nullopt;
        const Text uri{g_filename_to_uri(folder.c_str(), nullptr, nullptr)};
        if (!uri) return std::nullopt;
        std::string below = uri.get();
        if (!below.ends_with('/')) below += '/';

        Call call{clock, deadline};
        if (!call.watched()) return std::nullopt;
        const auto miner = reached(call, *address);
        if (!miner) return std::nullopt;
        const auto urls = covered_and_found(call, miner->index.get(), uri.get(), below,
                                            by == By::name ? kByName : kByWords, phrase(query), most);
        // The deadline closed the connection under a step: the next search makes a new one.
        if (g_cancellable_is_cancelled(call.cancellable())) forget(miner);
        if (!urls) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& url : *urls) {
            if (const Text path{g_filename_from_uri(url.c_str(), nullptr, nullptr)})
                paths.emplace_back(path.get());
        }
        return paths;
    }

private:
    void forget(const std::shared_ptr<Miner>& miner) {
        std::lock_guard hold{mutex_};
        if (miner_ == miner) miner_.reset();
    }

    // The kept connection when it is still open, to the same bus, and the miner is on it; else a new one,
    // kept from now on. Nothing when the miner cannot be reached.
    std::shared_ptr<Miner> reached(Call& call, const std::string& address) {
        std::shared_ptr<Miner> kept;
        {
            std::lock_guard hold{mutex_};
            kept = miner_;
        }
        if (kept && kept->address == address && !g_dbus_connection_is_closed(kept->bus.get())) {
            call.through(kept->bus.get());
            return there(call, kept->bus.get()) ? kept : nullptr;
        }
        auto made = reach(call, address);
        if (made) {
            std::lock_guard hold{mutex_};
            miner_ = made;
        }
        return made;
    }

    std::mutex mutex_;
    std::shared_ptr<Miner> miner_;  // under `mutex_`
};

}  // namespace

}  // namespace mac

extern "C" mac::FileIndex* wenlox_desktop_file_index() {
    return new mac::Tracker();
}
