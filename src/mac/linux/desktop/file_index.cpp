// The desktop's file index on Linux is Tracker 3: its file miner keeps the names of the member's files and
// the words in them, and answers SPARQL on the member's session bus, reached through libtracker-sparql. The
// search text is always a bound parameter, matched as a regular expression that spells it out (in names) or
// as one quoted phrase of the index's own full-text match (in the words), so that no text can change what the
// query or its match does.
//
// A name is matched wherever the text stands in it, letter case aside, as looking through the folder finds
// it: the index is asked for the names its case-blind match finds (a few more than that, never fewer), and
// the caller keeps those that hold the text as its own look would. The words inside the files are matched as
// the desktop's own search matches them: by their words, the last one possibly only begun.
//
// A folder counts as covered only when the index holds everything a look through it would find there: the
// miner has done all it had to do, and every folder below it is one the miner crawled (a root of its own, one
// in a root it crawls whole, as a folder it found below that root's first level shows, or else one in which
// it holds an entry or that holds nothing to find), none was passed over (one holding a name that makes the
// miner leave it out, as a checkout's `.git` or a `.trackerignore`, by the miner's own settings; a hidden
// one, one of a name the miner's settings leave out, as `po`, or one the miner has not reached: each folder
// has as many folders in it as the index holds there, or the ones it lacks are hidden), and none changed
// since (a folder's time is the one the miner noted, or no later than the newest entry it holds in it: a file
// added, removed or renamed since makes it later). A folder reached through a link is one a look never
// enters: what the index holds below it is left out. The times are whole seconds, so a change in the same
// second as the last the index noted goes unseen until the miner hears of it.
//
// A file the miner's settings leave out by its own name (a backup ending in "~", "*.tmp", "Makefile", …) is
// never held, wherever it lies: each folder is looked through for such names, as the miner matches them, and
// what is found is given beside what the index found, for the caller to look at as its own look would. A
// folder's listing is kept, with what the folder was on the disk, until the folder changes, so that a folder
// is looked through once rather than at every search.
//
// The connection to the miner is made once and kept for the searches after it (making one costs more than
// a search), and made again once it closed or the session bus is another. Each call runs on a main context
// of its own on the caller's thread; a watch on the caller's clock ends every step once the deadline passes,
// so a bus or a miner that does not answer costs no more than the time given. A miner that is not running is
// never started: the bus is asked whether it is there first, at every search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <libtracker-sparql/tracker-sparql.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "mac/file_index.hpp"
#include "mac/linux/desktop/module.hpp"
#include "mac/linux/gio.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMiner = "org.freedesktop.Tracker3.Miner.Files";
constexpr const char* kMinerPath = "/org/freedesktop/Tracker3/Miner/Files";
constexpr const char* kMinerFace = "org.freedesktop.Tracker3.Miner";

// Tracker's CONTAINS matches glob patterns and its STRSTARTS ignores case, so neither is given a text as it
// stands: where many addresses could be compared, an address is matched against a regular expression that
// spells the folder's address out, then a slash (~inside), after what costs less to compare, as the store's
// own collation costs a great deal per row; where one folder's entries are looked up, an address must begin
// with exactly its address and a slash (~below).

// Every folder the index holds at or below the folder (~folder): its address, and the time of it the miner
// noted.
constexpr const char* kFolders = R"(
SELECT ?url ?modified WHERE {
  GRAPH tracker:FileSystem { ?entry nie:url ?url ; nie:interpretedAs ?folder ; nfo:fileLastModified ?modified . }
  ?folder a nfo:Folder .
  FILTER (?url = ~folder || REGEX(?url, ~inside))
})";

// The addresses of the miner's roots, the folders it was set to crawl.
constexpr const char* kRoots = R"(
SELECT DISTINCT (STR(?place) AS ?url) WHERE { ?root a tracker:IndexedFolder ; nie:isStoredAs ?place . })";

// Any entry the index holds in the folder whose address, with a slash, is ~below: the entries are looked up
// by their addresses, which the store keeps in order, so the question costs what the folder holds at the
// most.
constexpr const char* kAnyInside = R"(
SELECT ?url WHERE {
  GRAPH tracker:FileSystem { ?entry nie:url ?url . }
  FILTER (STRSTARTS(?url, ~below) && SUBSTR(?url, 1, STRLEN(~below)) = ~below)
} LIMIT 1)";

// The newest time the miner noted of the entries it holds in the folder at the address (~url). (The store
// finds nothing where the folder and what it holds are asked of in one group.)
constexpr const char* kNewestInside = R"(
SELECT ?modified WHERE {
  GRAPH tracker:FileSystem { ?entry nie:url ~url ; nie:interpretedAs ?folder . }
  GRAPH tracker:FileSystem { ?child nfo:belongsToContainer ?folder ; nfo:fileLastModified ?modified . }
} ORDER BY DESC(?modified) LIMIT 1)";

// The files and folders whose names the case-blind regular expression (~name) finds.
constexpr const char* kByName = R"(
SELECT ?url WHERE {
  GRAPH tracker:FileSystem { ?file nfo:fileName ?name ; nie:url ?url . }
  FILTER (REGEX(?name, ~name, "i") && REGEX(?url, ~inside))
} LIMIT ~most)";

// Names as above, then the words the miner's extractors took out of the files.
constexpr const char* kByWords = R"(
SELECT DISTINCT ?url WHERE {
  {
    GRAPH tracker:FileSystem { ?file nfo:fileName ?name ; nie:url ?url . }
    FILTER (REGEX(?name, ~name, "i"))
  } UNION {
    ?content fts:match ~words ; nie:isStoredAs ?file .
    GRAPH tracker:FileSystem { ?file nie:url ?url . }
  }
  FILTER (REGEX(?url, ~inside))
} LIMIT ~most)";

// The most folders a search checks below the folder it names (more are left for the caller to look
// through), and the most of them it asks about again (for having changed since the miner noted them, or for
// holding anything the miner found).
constexpr std::size_t kMostFolders = 100'000;
constexpr std::size_t kMostAskedAgain = 16;

// The miner's settings: what a folder holds that makes the miner pass over all that is in it, and the names
// of the files and folders it leaves out (glob patterns, or a path and all below it), where they cannot be
// read (they are the miner's own defaults).
constexpr const char* kMinerSettings = "org.freedesktop.Tracker3.Miner.Files";
constexpr const char* kPassedOverWith = "ignored-directories-with-content";
constexpr const char* kIgnoredFiles = "ignored-files";
constexpr const char* kIgnoredFolders = "ignored-directories";
constexpr std::array<const char*, 4> kPassedOverWithByDefault = {".trackerignore", ".git", ".hg", ".nomedia"};
constexpr std::array<const char*, 45> kIgnoredFilesByDefault = {
    "*~",       "*.o",       "*.la",     "*.lo",          "*.loT",      "*.in",      "*.m4",     "*.rej",
    "*.gmo",    "*.orig",    "*.pc",     "*.omf",         "*.aux",      "*.tmp",     "*.vmdk",   "*.vm*",
    "*.nvram",  "*.part",    "*.rcore",  "*.lzo",         "autom4te",   "conftest",  "confstat", "Makefile",
    "SCCS",     "ltmain.sh", "libtool",  "config.status", "confdefs.h", "configure", "#*#",      "~$*.doc?",
    "~$*.dot?", "~$*.xls?",  "~$*.xlt?", "~$*.xlam",      "~$*.ppt?",   "~$*.pot?",  "~$*.ppam", "~$*.ppsm",
    "~$*.ppsx", "~$*.vsd?",  "~$*.vss?", "~$*.vst?",      "*.directory"};
constexpr std::array<const char*, 4> kIgnoredFoldersByDefault = {"po", "CVS", "core-dumps", "lost+found"};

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

// The regular expression whose case-blind match finds every name that, lower-cased, holds the query
// lower-cased (`lowered`): its characters spelled out, case-blind matching each of them in either case, but
// for the one letter whose lower case is two characters (the capital I with a dot, "i" and a combining dot),
// which stands beside what it lowers to. Nothing when the query holds a character that stands for bytes that
// are no text, which no name the index gives spells as a look through the folder reads it.
std::optional<std::string> name_pattern(std::string_view lowered) {
    constexpr std::string_view kDot = "\xCC\x87";              // U+0307, the combining dot above
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    if (lowered.find(kReplacement) != std::string_view::npos) return std::nullopt;
    std::string pattern;
    std::string plain;
    const auto spell = [&] {
        const Text escaped{g_regex_escape_string(plain.data(), static_cast<gint>(plain.size()))};
        pattern += escaped.get();
        plain.clear();
    };
    for (std::size_t at = 0; at < lowered.size();) {
        const std::string_view rest = lowered.substr(at);
        const char* stands = nullptr;
        std::size_t taken = 0;
        if (rest.starts_with("i") && rest.substr(1).starts_with(kDot)) {
            stands = "(?:i\\x{307}|\\x{130})";
            taken = 1 + kDot.size();
        } else if (rest.starts_with("i")) {
            stands = "(?:i|\\x{130})";
            taken = 1;
        } else if (at == 0 && rest.starts_with(kDot)) {
            stands = "(?:\\x{307}|\\x{130})";
            taken = kDot.size();
        }
        if (stands == nullptr) {
            plain += lowered[at++];
            continue;
        }
        spell();
        pattern += stands;
        at += taken;
    }
    spell();
    return pattern;
}

// Seconds since 1970 of a time as the store gives it ("2026-11-18T10:00:00Z"); nothing when it is none. The
// store's own form is read at once, any other through GLib's reading of ISO 8601.
std::optional<gint64> seconds_of(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, read = 0;
    if (text.size() == 20 &&
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour, &minute, &second,
                    &read) == 6 &&
        read == 20) {
        std::tm civil{};
        civil.tm_year = year - 1900;
        civil.tm_mon = month - 1;
        civil.tm_mday = day;
        civil.tm_hour = hour;
        civil.tm_min = minute;
        civil.tm_sec = second;
        return static_cast<gint64>(::timegm(&civil));
    }
    GDateTime* time = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    if (time == nullptr) return std::nullopt;
    const gint64 seconds = g_date_time_to_unix(time);
    g_date_time_unref(time);
    return seconds;
}

// The address of what holds the entry at `url`.
std::string_view parent_of(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : url.substr(0, slash);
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

// A step begun at once, so that several are under way side by side and cost one wait rather than one each;
// its result is read once it has ended.
class Step {
public:
    explicit Step(Call& call) : call_(call) {}
    ~Step() {
        // Never while the step may still write its result here.
        ended_result();
        if (result_ != nullptr) g_object_unref(result_);
    }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    bool ended() const { return !begun_ || result_ != nullptr; }

protected:
    // Where the step, as it begins, is to keep its result (`Call::keep`).
    gpointer result_slot() {
        begun_ = true;
        return &result_;
    }
    // Its result, once it has ended; none when it did not begin. Waits for it to end.
    GAsyncResult* ended_result() {
        call_.run_until([this] { return ended(); });
        return result_;
    }

    Call& call_;

private:
    GAsyncResult* result_ = nullptr;  // a reference of its own once the step ended
    bool begun_ = false;
};

// One statement asked of the index; its rows are read once it has ended.
class Query : public Step {
public:
    Query(Call& call, TrackerSparqlConnection* index, const char* sparql,
          std::initializer_list<std::pair<const char*, std::string>> texts, std::size_t most)
        : Step(call), most_(most) {
        if (g_cancellable_is_cancelled(call.cancellable())) return;
        Error error;
        statement_.reset(
            tracker_sparql_connection_query_statement(index, sparql, call.cancellable(), error.out()));
        if (!statement_) return;
        for (const auto& [name, value] : texts)
            tracker_sparql_statement_bind_string(statement_.get(), name, value.c_str());
        if (std::string_view{sparql}.find("~most") != std::string_view::npos)
            tracker_sparql_statement_bind_int(statement_.get(), "most", static_cast<gint64>(most));
        tracker_sparql_statement_execute_async(statement_.get(), call.cancellable(), &Call::keep,
                                               result_slot());
    }
    // The statement goes only once the step that runs it has ended.
    ~Query() { ended_result(); }

    // Its rows, each its columns' texts (empty where unbound), at most `most` of them; nothing when a step
    // failed. Waits for it to end.
    std::optional<std::vector<std::vector<std::string>>> rows() {
        GAsyncResult* result = ended_result();
        if (result == nullptr) return std::nullopt;
        Error error;
        const Owned<TrackerSparqlCursor> cursor{
            tracker_sparql_statement_execute_finish(statement_.get(), result, error.out())};
        if (!cursor) return std::nullopt;
        // The rows have come whole into the cursor by now, or come on a pipe of their own: they are read as
        // they are, each a short read that the deadline's cancelling ends, rather than each a step of its
        // own.
        std::vector<std::vector<std::string>> found;
        while (found.size() < most_) {
            const bool more = tracker_sparql_cursor_next(cursor.get(), call_.cancellable(), error.out());
            if (error.error != nullptr) return std::nullopt;  // cancelled, or the miner failed
            if (!more) break;
            std::vector<std::string>& row = found.emplace_back();
            for (gint column = 0; column < tracker_sparql_cursor_get_n_columns(cursor.get()); ++column) {
                glong length = 0;
                const gchar* value = tracker_sparql_cursor_get_string(cursor.get(), column, &length);
                row.emplace_back(value != nullptr ? std::string(value, static_cast<std::size_t>(length))
                                                  : "");
            }
        }
        tracker_sparql_cursor_close(cursor.get());
        return found;
    }

private:
    const std::size_t most_;
    Owned<TrackerSparqlStatement> statement_;
};

// A folder the index holds, as it noted it.
struct Held {
    gint64 modified = 0;
    std::string root;  // the address of the miner's root it lies in, the nearest
};
using HeldFolders = std::map<std::string, Held, std::less<>>;

// The miner's settings as they bear on what a look finds that the index does not: the names whose presence
// in a folder makes it pass over all that is in it, and the patterns of the files and of the folders it
// leaves out by their names. Read anew for each search, as the member may change them.
struct Settings {
    std::vector<std::string> passed_over_with;
    std::vector<std::string> ignored_files;
    std::vector<std::string> ignored_folders;
    bool operator==(const Settings&) const = default;
};

Settings miner_settings() {
    const auto strings = [](const auto& defaults) {
        return std::vector<std::string>(defaults.begin(), defaults.end());
    };
    Settings settings{strings(kPassedOverWithByDefault), strings(kIgnoredFilesByDefault),
                      strings(kIgnoredFoldersByDefault)};
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source != nullptr ? g_settings_schema_source_lookup(source, kMinerSettings, TRUE) : nullptr;
    if (schema == nullptr) return settings;
    const Owned<GSettings> kept{g_settings_new_full(schema, nullptr, nullptr)};
    for (const auto& [key, names] : {std::pair{kPassedOverWith, &settings.passed_over_with},
                                     std::pair{kIgnoredFiles, &settings.ignored_files},
                                     std::pair{kIgnoredFolders, &settings.ignored_folders}}) {
        if (!g_settings_schema_has_key(schema, key)) continue;
        gchar** said = g_settings_get_strv(kept.get(), key);
        names->clear();
        for (gchar** name = said; *name != nullptr; ++name)
            names->emplace_back(*name);
        g_strfreev(said);
    }
    g_settings_schema_unref(schema);
    return settings;
}

// The miner's patterns of names it leaves out, as it matches them: a glob against an entry's own name, or a
// path that the entry is or lies below.
class Patterns {
public:
    explicit Patterns(const std::vector<std::string>& patterns) {
        for (const auto& pattern : patterns) {
            if (g_path_is_absolute(pattern.c_str()))
                paths_.push_back(pattern);
            else
                globs_.emplace_back(g_pattern_spec_new(pattern.c_str()));
        }
    }
    bool match(std::string_view path, const char* name) const {
        for (const auto& glob : globs_)
            if (g_pattern_spec_match_string(glob.get(), name)) return true;
        return std::ranges::any_of(paths_, [&](std::string_view at) {
            return path == at || (path.starts_with(at) && path.size() > at.size() && path[at.size()] == '/');
        });
    }

private:
    struct Free {
        void operator()(GPatternSpec* glob) const { g_pattern_spec_free(glob); }
    };
    std::vector<std::unique_ptr<GPatternSpec, Free>> globs_;
    std::vector<std::string> paths_;
};

// What a look through a folder finds there that bears on whether the index covers it: a name that makes the
// miner pass over all that is in it, a folder of a name the miner leaves out (and all below it), and the
// names of the files of names it leaves out, which the index never holds. Hidden entries are left out, as a
// look leaves them out.
struct Listing {
    bool marked = false;
    bool holds_ignored_folder = false;
    std::vector<std::string> left_out;
};

struct Rules {
    std::vector<std::string> passed_over_with;
    Patterns ignored_files;
    Patterns ignored_folders;
    explicit Rules(const Settings& settings)
        : passed_over_with(settings.passed_over_with),
          ignored_files(settings.ignored_files),
          ignored_folders(settings.ignored_folders) {}
};

std::optional<Listing> list_folder(int at, const char* name, const std::string& path, const Rules& rules) {
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    Listing listing;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (std::ranges::find(rules.passed_over_with, entry_name) != rules.passed_over_with.end())
            listing.marked = true;
        if (entry_name.starts_with('.')) continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        const std::string entry_path = path + "/" + entry->d_name;
        if (folder) {
            if (rules.ignored_folders.match(entry_path, entry->d_name)) listing.holds_ignored_folder = true;
        } else if (rules.ignored_files.match(entry_path, entry->d_name)) {
            // What the miner takes for a file: anything but a folder, a link as itself.
            listing.left_out.emplace_back(entry_name);
        }
    }
    ::closedir(dir);
    return listing;
}

// What lies in the folder `name` in the one open at `at` (whose address is `url`) on the disk: whether
// anything but hidden entries (and `.`, `..`) does, and whether every folder in it that is not hidden is one
// the index holds.
struct Looked {
    bool anything = false;
    bool every_folder_held = true;
};
std::optional<Looked> look_in(int at, const char* name, std::string_view url, const HeldFolders& held) {
    const Text path{g_filename_from_uri(std::string{url}.c_str(), nullptr, nullptr)};
    if (!path) return std::nullopt;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    Looked looked;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with('.')) continue;
        looked.anything = true;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            folder = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        if (!folder) continue;
        const std::string inside = std::string{path.get()} + "/" + entry->d_name;
        const Text address{g_filename_to_uri(inside.c_str(), nullptr, nullptr)};
        if (!address || !held.contains(std::string_view{address.get()})) looked.every_folder_held = false;
    }
    ::closedir(dir);
    return looked;
}

// The folders' listings, each with what the folder was on the disk when it was looked through: while it is
// still so (its entries the same, its time unchanged), its listing holds, and it is not looked through
// again. Made again whole once the miner's settings change. Shared by the searches, under its lock.
class Listings {
public:
    struct As {
        dev_t device;
        ino_t inode;
        timespec modified;
        timespec changed;
        bool operator==(const As& other) const {
            return device == other.device && inode == other.inode &&
                   modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
                   changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
        }
    };
    static As as(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim}; }

    // The settings the listings are made under from now on.
    void under(const Settings& settings) {
        std::lock_guard hold{mutex_};
        if (settings == settings_) return;
        settings_ = settings;
        folders_.clear();
    }
    std::optional<Listing> still(std::string_view url, const As& now) {
        std::lock_guard hold{mutex_};
        const auto seen = folders_.find(url);
        if (seen == folders_.end() || !(seen->second.first == now)) return std::nullopt;
        return seen->second.second;
    }
    void seen(std::string_view url, const As& now, const Listing& listing) {
        std::lock_guard hold{mutex_};
        // Kept within bounds: once full, it starts again.
        if (folders_.size() >= kMostRemembered) folders_.clear();
        folders_.insert_or_assign(std::string{url}, std::pair{now, listing});
    }

private:
    static constexpr std::size_t kMostRemembered = 50'000;
    std::mutex mutex_;
    Settings settings_;                                                   // under `mutex_`
    std::map<std::string, std::pair<As, Listing>, std::less<>> folders_;  // under `mutex_`
};

// How deep the address lies below the root's (1 for what is in the root itself); nothing when not below it.
std::optional<std::size_t> depth_below(std::string_view url, std::string_view root) {
    if (url.size() <= root.size() + 1 || !url.starts_with(root) || url[root.size()] != '/')
        return std::nullopt;
    return static_cast<std::size_t>(std::ranges::count(url.substr(root.size() + 1), '/')) + 1;
}

// The addresses of the folders at or below the folder at `top` that a look through it enters, when the index
// holds everything such a look would find in them. Each is one the index holds, and one the miner crawled: a
// root of its own, a folder it found below its root's first level (so it crawls that root whole), or one in
// which it holds an entry or that holds nothing to find. Each holds none of the names that make the miner
// pass over it, every folder in it but hidden ones is held too, and it has not changed since the miner noted
// it (or since the newest entry it holds in it). Besides, the files in them that the miner leaves out by
// their names, as a look through each finds them, at most `most`: a folder holding a folder it leaves out by
// its name, or more such files than that, is not covered. Nothing when that is not so, or a step failed.
// `rows` are the folders the index holds there, as `kFolders` gives them, and `roots` the miner's roots, as
// `kRoots` does.
struct Entered {
    std::set<std::string, std::less<>> reached;
    std::vector<std::string> left_out;  // full paths
};
std::optional<Entered> entered(Call& call, TrackerSparqlConnection* index, const std::string& top,
                               const std::vector<std::vector<std::string>>& rows,
                               const std::vector<std::vector<std::string>>& roots, Listings& listings,
                               std::size_t most) {
    // The nearest root at or above the address; empty when there is none.
    const auto root_of = [&](std::string_view url) {
        std::string_view nearest;
        for (const auto& root : roots)
            if (!root.empty() && root[0].size() > nearest.size() &&
                (url == root[0] || depth_below(url, root[0])))
                nearest = root[0];
        return std::string{nearest};
    };
    HeldFolders held;
    std::map<std::string, std::size_t, std::less<>> folders_in;
    std::set<std::string, std::less<>> crawled_whole;  // roots below whose first level the miner went
    for (const auto& row : rows) {
        if (row.size() < 2) return std::nullopt;
        const auto modified = seconds_of(row[1]);
        if (!modified) return std::nullopt;
        std::string root = root_of(row[0]);
        if (depth_below(row[0], root).value_or(0) >= 2) crawled_whole.insert(root);
        if (held.emplace(row[0], Held{*modified, std::move(root)}).second)
            ++folders_in[std::string{parent_of(row[0])}];
    }
    if (!held.contains(std::string_view{top})) return std::nullopt;
    const Settings settings = miner_settings();
    listings.under(settings);
    const Rules rules{settings};

    // The folders are judged in the order of a walk down the tree, each from its parent, held open while what
    // is in it is judged (a slash sorts before every other character of an address here).
    std::vector<std::string_view> order;
    for (const auto& [url, folder] : held)
        order.push_back(url);
    const auto walked = [](std::string_view a, std::string_view b) {
        return std::ranges::lexicographical_compare(
            a, b, [](char x, char y) { return (x == '/' ? '\0' : x) < (y == '/' ? '\0' : y); });
    };
    std::ranges::sort(order, walked);
    struct Open {
        std::string_view url;
        int fd;
    };
    std::vector<Open> path_down;
    const auto close_all = [&] {
        for (const auto& open : path_down)
            ::close(open.fd);
        path_down.clear();
    };
    Entered found;
    std::set<std::string, std::less<>>& reached = found.reached;
    std::vector<std::pair<std::string, gint64>> changed;
    std::vector<std::string> unproven;  // a first-level folder of a root not known to be crawled whole
    for (const std::string_view url : order) {
        // Looking through the folders ends with the time given.
        if (g_cancellable_is_cancelled(call.cancellable())) {
            close_all();
            return std::nullopt;
        }
        const Held& folder = held.find(url)->second;
        // What is open and not above this folder is done with.
        const std::string_view parent = parent_of(url);
        while (!path_down.empty() && parent != path_down.back().url &&
               !depth_below(parent, path_down.back().url)) {
            ::close(path_down.back().fd);
            path_down.pop_back();
        }
        int at = AT_FDCWD;
        Text name;
        if (url == top) {
            name.reset(g_filename_from_uri(top.c_str(), nullptr, nullptr));
        } else if (!path_down.empty() && path_down.back().url == parent) {
            at = path_down.back().fd;
            name.reset(g_uri_unescape_segment(url.data() + parent_of(url).size() + 1, url.data() + url.size(),
                                              nullptr));
        } else {
            continue;  // below a folder a look does not enter
        }
        struct stat info {};
        if (!name || ::fstatat(at, name.get(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            close_all();
            return std::nullopt;
        }
        // A link is never entered, nor is what the index holds through it.
        if (!S_ISDIR(info.st_mode)) {
            if (url == top) {
                close_all();
                return std::nullopt;
            }
            continue;
        }
        reached.emplace(url);
        const auto there = folders_in.find(url);
        const std::size_t folders = there == folders_in.end() ? 0 : there->second;
        // What the folder holds that the miner passes over or leaves out is what a look through it finds,
        // once; looked through again only once it changed.
        const Text path{g_filename_from_uri(std::string{url}.c_str(), nullptr, nullptr)};
        std::optional<Listing> listing = listings.still(url, Listings::as(info));
        if (!listing && path) {
            listing = list_folder(at, name.get(), path.get(), rules);
            if (listing) listings.seen(url, Listings::as(info), *listing);
        }
        bool covered = listing && !listing->marked && !listing->holds_ignored_folder &&
                       found.left_out.size() + listing->left_out.size() <= most;
        if (covered) {
            for (const auto& left_out : listing->left_out)
                found.left_out.push_back(std::string{path.get()} + "/" + left_out);
        }
        if (url != folder.root && !crawled_whole.contains(folder.root)) {
            covered = covered && depth_below(url, folder.root).has_value();
            unproven.emplace_back(url);
        }
        // A folder holds as many folders as it has links beyond its own two, where the file system counts so.
        if (covered && (info.st_nlink < 2 || info.st_nlink - 2 != folders)) {
            const auto looked = look_in(at, name.get(), url, held);
            covered = looked && looked->every_folder_held;
        }
        // Only a folder with folders held in it is kept open, for them.
        if (covered && folders > 0) {
            const int fd = ::openat(at, name.get(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                covered = false;
            } else {
                path_down.push_back({url, fd});
            }
        }
        if (!covered) {
            close_all();
            return std::nullopt;
        }
        if (info.st_mtim.tv_sec != folder.modified) changed.emplace_back(url, folder.modified);
    }
    close_all();
    if (changed.size() + unproven.size() > kMostAskedAgain) return std::nullopt;
    using Texts = std::initializer_list<std::pair<const char*, std::string>>;
    std::vector<std::unique_ptr<Query>> newest;
    for (const auto& [url, modified] : changed)
        newest.push_back(std::make_unique<Query>(call, index, kNewestInside, Texts{{"url", url}}, 1));
    std::vector<std::unique_ptr<Query>> any;
    for (const auto& url : unproven)
        any.push_back(std::make_unique<Query>(call, index, kAnyInside, Texts{{"below", url + "/"}}, 1));

    for (std::size_t at = 0; at < changed.size(); ++at) {
        const auto rows = newest[at]->rows();
        const auto noted =
            rows && !rows->empty() && !rows->front().empty() ? seconds_of(rows->front()[0]) : std::nullopt;
        const Text path{g_filename_from_uri(changed[at].first.c_str(), nullptr, nullptr)};
        struct stat info {};
        if (!noted || !path || ::lstat(path.get(), &info) != 0 ||
            info.st_mtim.tv_sec > std::max(changed[at].second, *noted))
            return std::nullopt;
    }
    // A folder in which the miner holds nothing was crawled only if there is nothing in it to hold.
    for (std::size_t at = 0; at < unproven.size(); ++at) {
        const auto rows = any[at]->rows();
        if (!rows) return std::nullopt;
        if (!rows->empty()) continue;
        const Text path{g_filename_from_uri(unproven[at].c_str(), nullptr, nullptr)};
        const auto looked = path ? look_in(AT_FDCWD, path.get(), unproven[at], held) : std::nullopt;
        if (!looked || looked->anything) return std::nullopt;
    }
    return found;
}

// The miner's progress through what it has to do, 1 once it has done it all: one question on the bus.
class Progress : public Step {
public:
    Progress(Call& call, GDBusConnection* bus) : Step(call), bus_(bus) {
        if (g_cancellable_is_cancelled(call.cancellable())) return;
        g_dbus_connection_call(bus, kMiner, kMinerPath, kMinerFace, "GetProgress", nullptr,
                               G_VARIANT_TYPE("(d)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, call.cancellable(),
                               &Call::keep, result_slot());
    }

    // Whether the miner has done all it has to do. Waits for its answer.
    bool done() {
        GAsyncResult* result = ended_result();
        if (result == nullptr) return false;
        Error error;
        GVariant* reply = g_dbus_connection_call_finish(bus_, result, error.out());
        if (reply == nullptr) return false;
        gdouble progress = 0;
        g_variant_get(reply, "(d)", &progress);
        g_variant_unref(reply);
        return progress >= 1.0;
    }

private:
    GDBusConnection* bus_;
};

// The files and folders below the folder (at `top`, `below` with a slash) that the index finds, when it
// covers the folder: those a look through it would reach (as addresses); and the files there the miner
// leaves out by their names, as a look finds them (as paths). Nothing when it does not cover the folder (or
// the miner is still at work), or a step failed. The folders it holds there, the search itself and the
// miner's progress are asked side by side.
std::optional<FileIndex::Indexed> covered_and_found(Call& call, GDBusConnection* bus,
                                                    TrackerSparqlConnection* index, const std::string& top,
                                                    const std::string& below, FileIndex::By by,
                                                    std::string_view query, std::size_t most,
                                                    Listings& listings) {
    const auto pattern = name_pattern(base::text::lower(query));
    if (!pattern) return std::nullopt;
    const std::string inside = beginning_with(below);
    using Texts = std::initializer_list<std::pair<const char*, std::string>>;
    Progress progress{call, bus};
    Query folders{call, index, kFolders, {{"folder", top}, {"inside", inside}}, kMostFolders + 1};
    Query roots{call, index, kRoots, {}, kMostFolders};
    std::optional<Query> found;
    if (by == FileIndex::By::name)
        found.emplace(call, index, kByName, Texts{{"name", *pattern}, {"inside", inside}}, most);
    else
        found.emplace(call, index, kByWords,
                      Texts{{"name", *pattern}, {"words", phrase(query)}, {"inside", inside}}, most);
    call.run_until([&] { return progress.ended() && folders.ended() && roots.ended() && found->ended(); });

    if (!progress.done()) return std::nullopt;
    const auto held = folders.rows();
    if (!held || held->size() > kMostFolders) return std::nullopt;
    const auto known_roots = roots.rows();
    if (!known_roots) return std::nullopt;
    auto reached = entered(call, index, top, *held, *known_roots, listings, most);
    if (!reached) return std::nullopt;
    const auto rows = found->rows();
    if (!rows) return std::nullopt;
    FileIndex::Indexed indexed;
    for (const auto& row : *rows)
        if (!row.empty() && reached->reached.contains(parent_of(row[0]))) indexed.found.push_back(row[0]);
    indexed.left_out = std::move(reached->left_out);
    return indexed;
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
    std::optional<Indexed> search(const fs::path& folder, std::string_view query, By by, std::size_t most,
                                  base::Clock& clock, base::Instant deadline) override {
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
        auto indexed = covered_and_found(call, miner->bus.get(), miner->index.get(), uri.get(), below, by,
                                         query, most, listings_);
        // The deadline closed the connection under a step: the next search makes a new one.
        if (g_cancellable_is_cancelled(call.cancellable())) forget(miner);
        if (!indexed) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& url : indexed->found) {
            if (const Text path{g_filename_from_uri(url.c_str(), nullptr, nullptr)})
                paths.emplace_back(path.get());
        }
        indexed->found = std::move(paths);
        return indexed;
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
    Listings listings_;
};

}  // namespace

}  // namespace mac

extern "C" mac::FileIndex* wenlox_desktop_file_index() {
    return new mac::Tracker();
}
