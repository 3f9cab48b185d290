// This build's photo library: the member's Shotwell library, which Debian's photo manager keeps in an SQLite
// file ($XDG_DATA_HOME/shotwell/data/photo.db), read and never changed. Each call opens it read-only and lets
// it go again: nothing here ever takes a lock to write, so Shotwell may run and write meanwhile. A read sees
// the library only as Shotwell last committed it; one that meets Shotwell committing waits up to two seconds
// for it, then says it could not read the library.
//
// Its photos and videos are the assets, named as Shotwell names them in its tag lists ("thumb" or "video-",
// then sixteen hexadecimal digits). Its events and tags are the albums, in that order: the events newest
// first, each named by its own name or else by the day of its first photo, then the tags by name; a name
// already given is told apart by a number after it. A photo Shotwell holds in its trash is in none of them.
// What Shotwell keeps of a photo: its file, when it was taken (else the file's own time), its size as shown,
// whether it is flagged (the favourite), its title and its comment (the caption). Shotwell keeps no place,
// and its keywords are its tags, which are albums here.
//
// Without the file there is no library: wenlox is not let in, and every call answers so.
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

#include "mac/linux/records/module.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
using Asset = PhotoLibrary::Asset;
using Album = PhotoLibrary::Album;
using Resource = PhotoLibrary::Resource;

// The framework's numbers for a library wenlox may read, and for one it may not.
constexpr int kFullAccess = 3;
constexpr int kNotLetIn = 2;

constexpr std::string_view kLibrary = "shotwell/data/photo.db";
constexpr std::string_view kNoLibrary = "This computer has no photo library.";
constexpr std::string_view kUnread = "Shotwell's library could not be read: ";
constexpr std::string_view kChangedInShotwell = "Shotwell's library is changed in Shotwell alone.";

// How long a read waits while Shotwell writes.
constexpr int kWaitWhileWritten = 2000;

// Shotwell's marks on a photo or video: in its trash, and flagged.
constexpr std::int64_t kTrashed = 0x4;
constexpr std::int64_t kFlagged = 0x10;

constexpr std::string_view kPhotoNamed = "thumb";
constexpr std::string_view kVideoNamed = "video-";
constexpr std::string_view kEventNamed = "event-";
constexpr std::string_view kTagNamed = "tag-";

// The bytes a copy moves at a time.
constexpr std::size_t kCopied = 1 << 20;

fs::path library_file() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return fs::path(data) / kLibrary;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return {};
    return fs::path(home) / ".local/share" / kLibrary;
}

bool present() {
    const fs::path file = library_file();
    std::error_code error;
    return !file.empty() && fs::is_regular_file(file, error);
}

std::string hex_id(std::string_view named, std::int64_t number) {
    char digits[17] = {};
    const auto [end, error] = std::to_chars(digits, digits + 16, static_cast<std::uint64_t>(number), 16);
    const std::string_view written(digits, static_cast<std::size_t>(end - digits));
    return std::string(named) + std::string(16 - written.size(), '0') + std::string(written);
}

// The row a photo's or video's name stands for: whether it is a video, and its number.
std::optional<std::pair<bool, std::int64_t>> row_of(std::string_view id) {
    bool video = false;
    if (id.starts_with(kVideoNamed)) {
        video = true;
        id.remove_prefix(kVideoNamed.size());
    } else if (id.starts_with(kPhotoNamed)) {
        id.remove_prefix(kPhotoNamed.size());
    } else {
        return std::nullopt;
    }
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number, 16);
    if (id.size() != 16 || error != std::errc{} || end != id.data() + id.size() ||
        number > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return std::pair{video, static_cast<std::int64_t>(number)};
}

// The day of a moment on this computer's clock, as 2026-11-18.
std::string day_of(std::int64_t seconds) {
    const std::time_t at = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&at, &local)) return {};
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

std::string leaf_of(const std::string& file) {
    return fs::path(file).filename().string();
}

// One photo or video as Shotwell keeps it.
struct Media {
    bool video = false;
    std::int64_t number = 0;
    std::string file;
    long width = 0, height = 0;
    std::int64_t taken = 0;
    double duration = 0;
    int orientation = 1;
    std::int64_t flags = 0;
    std::int64_t event = -1;
    std::string title, comment;

    std::string id() const { return hex_id(video ? kVideoNamed : kPhotoNamed, number); }

    Asset asset() const {
        Asset asset{.id = id(), .media_type = video ? PhotoLibrary::video : PhotoLibrary::image};
        asset.duration = duration;
        asset.created = base::WallTime{std::chrono::seconds(taken)};
        // Orientations 5 to 8 turn the picture a quarter: it is shown with its sides swapped.
        const bool turned = orientation >= 5 && orientation <= 8;
        asset.width = turned ? height : width;
        asset.height = turned ? width : height;
        asset.favourite = (flags & kFlagged) != 0;
        asset.resources = {Resource{.type = video ? PhotoLibrary::film : PhotoLibrary::photo,
                                    .original_name = leaf_of(file)}};
        return asset;
    }
};

// Every photo and video not in the trash, newest first, with when each was taken; `?1` an event, `?2` and
// `?3` the window's ends, `?4` a photo or video by its row, `?5` whether it is a video (each null for any),
// `?6` the most rows (-1: all).
constexpr const char* kMediaQuery = R"(
SELECT video, id, filename, width, height, taken, duration, orientation, flags, event_id, title, comment FROM (
  SELECT 0 AS video, id, filename, width, height,
         CASE WHEN exposure_time > 0 THEN exposure_time ELSE timestamp END AS taken,
         0.0 AS duration, orientation, flags, event_id, title, comment FROM PhotoTable
  UNION ALL
  SELECT 1, id, filename, width, height,
         CASE WHEN exposure_time > 0 THEN exposure_time ELSE timestamp END,
         clip_duration, 1, flags, event_id, title, comment FROM VideoTable)
WHERE (flags & 4) = 0 AND (?1 IS NULL OR event_id = ?1) AND (?2 IS NULL OR taken >= ?2)
  AND (?3 IS NULL OR taken <= ?3) AND (?4 IS NULL OR id = ?4) AND (?5 IS NULL OR video = ?5)
ORDER BY taken DESC, video, id DESC LIMIT ?6)";

// The events that hold a photo or video not in the trash, newest first, with the first one's time.
constexpr const char* kEventsQuery = R"(
SELECT e.id, e.name, MIN(m.taken) AS first FROM EventTable e JOIN (
  SELECT event_id, CASE WHEN exposure_time > 0 THEN exposure_time ELSE timestamp END AS taken, flags
    FROM PhotoTable
  UNION ALL
  SELECT event_id, CASE WHEN exposure_time > 0 THEN exposure_time ELSE timestamp END, flags FROM VideoTable
) m ON m.event_id = e.id WHERE (m.flags & 4) = 0 GROUP BY e.id ORDER BY first DESC, e.id DESC)";

constexpr const char* kTagsQuery =
    "SELECT id, name, photo_id_list FROM TagTable ORDER BY name COLLATE NOCASE, id";

std::string text_of(sqlite3_stmt* row, int column) {
    const auto* text = sqlite3_column_text(row, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(row, column)))
                : std::string{};
}

// An album with the photos and videos it holds.
struct Shelved {
    Album album;
    std::int64_t event = -1;     // an event's row; -1 for a tag
    std::set<std::string> held;  // a tag's photos and videos, by name
};

// One reading of the library, open read-only for as long as it lives.
class Reading {
public:
    static std::expected<Reading, std::string> opened() {
        if (!present()) return std::unexpected(std::string(kNoLibrary));
        sqlite3* db = nullptr;
        const int opened =
            sqlite3_open_v2(library_file().c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        Reading reading{db};
        if (opened != SQLITE_OK) return std::unexpected(reading.failure());
        sqlite3_busy_timeout(db, kWaitWhileWritten);
        return reading;
    }

    // Runs the query with its values bound, handing each row to `row`.
    template <class Bind>
    std::expected<void, std::string> each(const char* query, Bind bind,
                                          const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), query, -1, &raw, nullptr) != SQLITE_OK)
            return std::unexpected(failure());
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement{raw, sqlite3_finalize};
        bind(raw);
        for (;;) {
            const int step = sqlite3_step(raw);
            if (step == SQLITE_DONE) return {};
            if (step != SQLITE_ROW) return std::unexpected(failure());
            row(raw);
        }
    }

    struct Within {
        std::optional<std::int64_t> event;
        std::optional<std::pair<std::int64_t, std::int64_t>> window;
        std::optional<std::pair<bool, std::int64_t>> one;
        std::int64_t most = -1;
    };

    std::expected<std::vector<Media>, std::string> media(const Within& within) {
        std::vector<Media> found;
        auto done = each(
            kMediaQuery,
            [&](sqlite3_stmt* query) {
                if (within.event) sqlite3_bind_int64(query, 1, *within.event);
                if (within.window) {
                    sqlite3_bind_int64(query, 2, within.window->first);
                    sqlite3_bind_int64(query, 3, within.window->second);
                }
                if (within.one) {
                    sqlite3_bind_int64(query, 4, within.one->second);
                    sqlite3_bind_int(query, 5, within.one->first ? 1 : 0);
                }
                sqlite3_bind_int64(query, 6, within.most);
            },
            [&](sqlite3_stmt* row) {
                found.push_back({.video = sqlite3_column_int(row, 0) != 0,
                                 .number = sqlite3_column_int64(row, 1),
                                 .file = text_of(row, 2),
                                 .width = static_cast<long>(sqlite3_column_int64(row, 3)),
                                 .height = static_cast<long>(sqlite3_column_int64(row, 4)),
                                 .taken = sqlite3_column_int64(row, 5),
                                 .duration = sqlite3_column_double(row, 6),
                                 .orientation = sqlite3_column_int(row, 7),
                                 .flags = sqlite3_column_int64(row, 8),
                                 .event = sqlite3_column_int64(row, 9),
                                 .title = text_of(row, 10),
                                 .comment = text_of(row, 11)});
            });
        if (!done) return std::unexpected(std::move(done.error()));
        return found;
    }

    std::optional<Media> one(std::string_view id) {
        const auto row = row_of(id);
        if (!row) return std::nullopt;
        auto found = media({.one = row});
        if (!found || found->empty()) return std::nullopt;
        return std::move(found->front());
    }

    std::expected<std::vector<Shelved>, std::string> albums() {
        std::vector<Shelved> shelved;
        std::map<std::string, int> named;
        const auto add = [&](std::string_view kind, std::int64_t number, std::string name) {
            // A name already given is told apart by the number of its giving.
            const int given = ++named[name];
            if (given > 1) name += " (" + std::to_string(given) + ")";
            shelved.push_back({.album = {.id = std::string(kind) + std::to_string(number),
                                         .title = std::move(name),
                                         .takes_more = false}});
        };
        auto events = each(
            kEventsQuery, [](sqlite3_stmt*) {},
            [&](sqlite3_stmt* row) {
                std::string name = text_of(row, 1);
                if (name.empty()) name = day_of(sqlite3_column_int64(row, 2));
                add(kEventNamed, sqlite3_column_int64(row, 0), std::move(name));
                shelved.back().event = sqlite3_column_int64(row, 0);
            });
        if (!events) return std::unexpected(std::move(events.error()));
        auto tags = each(
            kTagsQuery, [](sqlite3_stmt*) {},
            [&](sqlite3_stmt* row) {
                add(kTagNamed, sqlite3_column_int64(row, 0), text_of(row, 1));
                const std::string list = text_of(row, 2);
                std::string_view rest = list;
                while (!rest.empty()) {
                    const auto comma = rest.find(',');
                    if (const auto one = rest.substr(0, comma); !one.empty())
                        shelved.back().held.emplace(one);
                    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
                }
            });
        if (!tags) return std::unexpected(std::move(tags.error()));
        return shelved;
    }

private:
    explicit Reading(sqlite3* db) : db_(db, sqlite3_close_v2) {}

    std::string failure() const {
        return std::string(kUnread) + (db_ ? sqlite3_errmsg(db_.get()) : "it would not open");
    }

    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db_;
};

bool holds(const Shelved& shelved, const Media& media) {
    return shelved.event >= 0 ? media.event == shelved.event : shelved.held.contains(media.id());
}

std::string error_words(int error) {
    return std::system_category().message(error);
}

// A descriptor, closed when it ends.
struct Opened {
    int fd = -1;
    ~Opened() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies the file at `from` to a new file at `to`; nothing is left at `to` when it fails.
std::optional<std::string> copied(const std::string& from, const fs::path& to) {
    // Not blocking: a named pipe put where the photo was would hold the copy for ever.
    const Opened source{::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (source.fd < 0) return "its file could not be read (" + error_words(errno) + ")";
    struct stat info {};
    if (::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode)) return "its file is not a file";
    const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (target < 0) return "the file could not be made (" + error_words(errno) + ")";
    std::vector<char> buffer(kCopied);
    std::optional<std::string> failed;
    for (;;) {
        const ssize_t got = ::read(source.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = "its file could not be read (" + error_words(errno) + ")";
            break;
        }
        if (got == 0) break;
        for (ssize_t put = 0; put < got && !failed;) {
            const ssize_t wrote = ::write(target, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote < 0)
                failed = "the file could not be written (" + error_words(errno) + ")";
            else
                put += wrote;
        }
        if (failed) break;
    }
    if (::close(target) != 0 && !failed)
        failed = "the file could not be written (" + error_words(errno) + ")";
    if (failed) ::unlink(to.c_str());
    return failed;
}

class ShotwellLibrary final : public PhotoLibrary {
public:
    int status() override { return present() ? kFullAccess : kNotLetIn; }
    // Nobody is asked: the library is open to the member's own programs, or there is none.
    void request(std::function<void(int)> done) override {
        if (done) done(status());
    }

    std::expected<std::vector<Asset>, std::string> assets(const Fetch& fetch) override {
        auto reading = Reading::opened();
        if (!reading) return std::unexpected(std::move(reading.error()));
        Reading::Within within;
        if (fetch.window) within.window = {seconds_of(fetch.window->first), seconds_of(fetch.window->second)};
        std::optional<Shelved> tag;
        if (fetch.album) {
            auto albums = reading->albums();
            if (!albums) return std::unexpected(std::move(albums.error()));
            const auto found =
                std::ranges::find(*albums, *fetch.album, [](const Shelved& s) { return s.album.id; });
            if (found == albums->end()) return std::vector<Asset>{};
            if (found->event >= 0)
                within.event = found->event;
            else
                tag = *found;
        }
        // A tag's photos are picked out here; every other listing is cut to its length by the library.
        if (!tag) within.most = static_cast<std::int64_t>(std::min<std::size_t>(fetch.limit, INT64_MAX));
        auto media = reading->media(within);
        if (!media) return std::unexpected(std::move(media.error()));
        std::vector<Asset> assets;
        for (const Media& one : *media) {
            if (assets.size() >= fetch.limit) break;
            if (!tag || holds(*tag, one)) assets.push_back(one.asset());
        }
        return assets;
    }

    std::optional<Asset> asset(std::string_view id) override {
        auto reading = Reading::opened();
        if (!reading) return std::nullopt;
        const auto media = reading->one(id);
        if (!media) return std::nullopt;
        return media->asset();
    }

    std::optional<Album> album(std::string_view id) override {
        auto all = albums();
        if (!all) return std::nullopt;
        const auto found = std::ranges::find(*all, id, &Album::id);
        if (found == all->end()) return std::nullopt;
        return *found;
    }

    std::expected<std::vector<Album>, std::string> albums() override {
        auto reading = Reading::opened();
        if (!reading) return std::unexpected(std::move(reading.error()));
        auto shelved = reading->albums();
        if (!shelved) return std::unexpected(std::move(shelved.error()));
        std::vector<Album> albums;
        for (auto& one : *shelved)
            albums.push_back(std::move(one.album));
        return albums;
    }

    std::vector<Album> albums_of(std::string_view asset) override {
        auto reading = Reading::opened();
        if (!reading) return {};
        const auto media = reading->one(asset);
        auto shelved = reading->albums();
        if (!media || !shelved) return {};
        std::vector<Album> albums;
        for (auto& one : *shelved)
            if (holds(one, *media)) albums.push_back(std::move(one.album));
        return albums;
    }

    // The original is copied whole before `done` is told.
    void write(std::string_view asset, const Resource&, const fs::path& file, Written done) override {
        std::optional<std::string> failed;
        auto reading = Reading::opened();
        if (!reading) {
            failed = std::move(reading.error());
        } else if (const auto media = reading->one(asset)) {
            failed = copied(media->file, file);
        } else {
            failed = "it is not in the library any more";
        }
        if (done) done(std::move(failed));
    }

    std::expected<std::string, Failure> perform(const Change&) override {
        return std::unexpected(Failure{.code = 0, .text = std::string(kChangedInShotwell)});
    }
    bool changeable() override { return false; }

    std::optional<Words> words(std::string_view asset) override {
        auto reading = Reading::opened();
        if (!reading) return Words{};
        const auto media = reading->one(asset);
        if (!media) return Words{};
        return Words{.title = media->title, .caption = media->comment};
    }

private:
    static std::int64_t seconds_of(base::WallTime at) {
        return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
    }
};

}  // namespace
}  // namespace mac

extern "C" mac::PhotoLibrary* wenlox_records_photo_library() {
    return new mac::ShotwellLibrary();
}
