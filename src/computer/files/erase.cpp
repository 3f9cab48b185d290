#include "computer/files/erase.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/read.hpp"
#include "computer/files/target.hpp"
#include "computer/files/trash.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/signoffs/facts.hpp"
#include "computer/signoffs/hold.hpp"

namespace computer::files_for_good {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kEraseAct = "erase";
constexpr std::string_view kPressKind = "file";
constexpr std::size_t kDocDigits = 32;
// The private folder an item waits in while it is erased: hidden, so no act can name it, and new each time.
constexpr std::string_view kHoldingName = ".wenlox-erase-{}";

// "{size}:{time}", the time in whole milliseconds since 1970 (0 for none before it).
std::string size_and_time(const struct stat& info) {
    const std::int64_t milliseconds =
        info.st_mtim.tv_sec < 0
            ? 0
            : static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return fmt::format("{}:{}", static_cast<std::uint64_t>(info.st_size), milliseconds);
}

// The text as a JSON string, as the JSON writer gives it: a path that needs nothing escaped is taken as it
// stands; bytes that are not UTF-8 are shown as U+FFFD.
std::string as_json_text(const std::string& text) {
    const bool plain = std::ranges::none_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || c == '"' || c == '\\';
    });
    if (plain && base::text::valid(text)) return "\"" + text + "\"";
    if (auto written = base::json::compact(Json(text))) return std::move(*written);
    return base::json::compact(Json(base::text::lossy(text))).value_or("\"\"");
}

// The SHA-256 hex of the compact JSON object mapping each path to its figures, keys in the byte order of the
// paths: one sort, then one pass.
std::string digest_of(std::vector<std::pair<std::string, std::string>>& counted) {
    std::ranges::sort(counted);
    std::string text = "{";
    for (std::size_t i = 0; i < counted.size(); ++i) {
        if (i > 0) text += ',';
        text += as_json_text(counted[i].first);
        text += ':';
        text += as_json_text(counted[i].second);
    }
    text += '}';
    return base::sha256_hex(text);
}

void survey_folder(const fs::path& top_at, const fs::path& top, Survey& found, base::Clock& clock) {
    const base::Instant began = clock.now();
    std::vector<std::pair<std::string, std::string>> counted;
    // Each folder where it is read and as the digest names it.
    struct Folder {
        fs::path at, named;
    };
    std::deque<Folder> folders{{top_at, top}};
    while (!folders.empty() && !found.stopped) {
        const Folder folder = std::move(folders.front());
        folders.pop_front();
        auto listing = base::Folder::open(folder.at);
        if (!listing) continue;
        while (const auto entry = listing->next()) {
            if (found.files >= kMostSurveyed || clock.now() - began > kLongestSurvey) {
                found.stopped = true;
                break;
            }
            struct stat info;
            if (::fstatat(listing->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                folders.push_back({folder.at / entry->name, folder.named / entry->name});
                continue;
            }
            ++found.files;
            found.bytes += static_cast<std::uint64_t>(info.st_size);
            counted.emplace_back((folder.named / entry->name).native(), size_and_time(info));
        }
    }
    found.digest = digest_of(counted);
}

// The item an erase takes: the folder it lies in (held open), its name there, its full path and what it is.
struct Spot {
    base::Fd folder;
    std::string name;
    fs::path path;
    struct stat info {};
    bool from_ledger = false;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The item taken out of reach: renamed into a private folder made beside it, on the same volume, where
// nothing else names it. What is held there is surveyed, deleted, or put back whole.
class Aside {
public:
    // Takes the very item the spot describes; kChanging (with `shown`) when something else stands at its
    // name, the system's words for a step that failed.
    static std::expected<Aside, std::string> take(const Spot& spot, std::string_view shown) {
        Aside aside{spot};
        if (::mkdirat(spot.folder.get(), aside.holding_name_.c_str(), 0700) != 0)
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(errno)));
        aside.holding_ = base::Fd{::openat(spot.folder.get(), aside.holding_name_.c_str(),
                                           O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!aside.holding_.open()) {
            const int error = errno;
            aside.drop_holding();
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(error)));
        }
        const auto changing = [&] {
            return std::unexpected(fmt::format(fmt::runtime(acts::kChanging), shown));
        };
        if (!aside.there(spot.folder.get())) {
            aside.drop_holding();
            return changing();
        }
        if (::renameat2(spot.folder.get(), spot.name.c_str(), aside.holding_.get(), spot.name.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const int error = errno;
            aside.drop_holding();
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(error)));
        }
        aside.holds_ = true;
        // Swapped in the moment between the look and the rename: that goes back untouched.
        if (!aside.there(aside.holding_.get())) {
            (void)aside.put_back();
            return changing();
        }
        return aside;
    }

    Aside(Aside&& other) noexcept
        : parent_(other.parent_),
          name_(std::move(other.name_)),
          info_(other.info_),
          holding_name_(std::move(other.holding_name_)),
          holding_(std::move(other.holding_)),
          holds_(std::exchange(other.holds_, false)) {}
    Aside& operator=(Aside&&) = delete;
    // An item still held when the erase ends goes back; what cannot stays where it waits.
    ~Aside() {
        if (holds_) (void)put_back();
    }

    // Where the held item is read.
    fs::path at() const { return base::through(holding_.get()) / name_; }
    // The holding folder's name beside the item.
    const std::string& holding_name() const { return holding_name_; }

    // Puts the item back at its name, never over something that took that name meanwhile; the system's error
    // number. Once nothing is held the holding folder goes.
    std::expected<void, int> put_back() {
        if (::renameat2(holding_.get(), name_.c_str(), parent_, name_.c_str(), RENAME_NOREPLACE) != 0 &&
            errno != ENOENT)
            return std::unexpected(errno);
        holds_ = false;
        drop_holding();
        return {};
    }

    // Deletes exactly what is held, counting it; what could not be deleted goes back.
    std::expected<base::Removed, int> remove() {
        base::Removed removed;
        auto gone = base::remove_tree(at(), &removed);
        if (!gone) return std::unexpected(gone.error());
        holds_ = false;
        drop_holding();
        return removed;
    }

private:
    explicit Aside(const Spot& spot)
        : parent_(spot.folder.get()),
          name_(spot.name),
          info_(spot.info),
          holding_name_(fmt::format(fmt::runtime(kHoldingName), base::uuid4())) {}

    bool there(int folder) const {
        struct stat now;
        return ::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, info_);
    }
    void drop_holding() { (void)::unlinkat(parent_, holding_name_.c_str(), AT_REMOVEDIR); }

    int parent_;
    std::string name_;
    struct stat info_;
    std::string holding_name_;
    base::Fd holding_;
    bool holds_ = false;
};

// The item the act names: what the rules allow in the granted folders, else what the agent trashed before
// and still lies in the Trash as it went there.
std::expected<Spot, std::string> spot_of(Computer& computer, const std::vector<std::string>& folders,
                                         std::string_view path, std::string_view key) {
    auto allowed = target(folders, path);
    if (allowed) {
        Spot spot{base::Fd{::fcntl(allowed->folder(), F_DUPFD_CLOEXEC, 0)}, allowed->names().front(),
                  allowed->path(), allowed->info()};
        if (!spot.folder.open())
            return std::unexpected(fmt::format(fmt::runtime(acts::kCouldNotReadIt), base::error_text(errno)));
        return spot;
    }
    // Trashed by the agent before: it may still be erased, though it left the granted folders.
    auto there = in_the_trash(computer.path(), key);
    if (!there) return std::unexpected(std::move(allowed.error()));
    return Spot{std::move(there->folder), std::move(there->name), std::move(there->path), there->info, true};
}

}  // namespace

decltype(erase_held) erase_held;

Survey survey(const fs::path& at, const fs::path& item, const struct stat& info, base::Clock& clock) {
    Survey found;
    if (S_ISDIR(info.st_mode)) {
        found.kind = "folder";
        survey_folder(at, item, found, clock);
        return found;
    }
    found.kind = S_ISLNK(info.st_mode) ? "link" : "file";
    found.files = 1;
    found.bytes = static_cast<std::uint64_t>(info.st_size);
    found.digest = base::sha256_hex(size_and_time(info));
    return found;
}

std::string card(const Survey& survey, std::string_view name, std::string_view where) {
    Json press = Json::object();
    press["kind"] = kPressKind;
    press["label"] = fmt::format(fmt::runtime(kDeleteForGood), name);
    Json drawn = Json::object();
    drawn["class"] = Json::array({kErases});
    drawn["files"] =
        survey.stopped ? fmt::format(fmt::runtime(kMoreThan), survey.files) : std::to_string(survey.files);
    drawn["kind"] = survey.kind;
    drawn["press"] = std::move(press);
    drawn["site"] = name;
    drawn["size"] = programs::size_words(survey.bytes);
    drawn["where"] = where;
    return base::json::card(drawn).value_or("");
}

std::string doc_of(const Survey& survey) {
    return fmt::format("{}:{}", survey.files, survey.digest.substr(0, kDocDigits));
}

std::expected<Json, std::string> erase(Computer& computer, const Json& act,
                                       const std::vector<std::string>& folders, std::string_view path,
                                       base::Clock& clock) {
    const std::string key = key_of(path);
    auto spot = spot_of(computer, folders, path, key);
    if (!spot) return std::unexpected(std::move(spot.error()));
    const std::string name = acts::leaf_of(fs::path{key});

    auto aside = Aside::take(*spot, trimmed(path));
    if (!aside) return std::unexpected(std::move(aside.error()));
    const Survey found = survey(aside->at(), spot->path, spot->info, clock);
    erase_held(spot->path);

    const auto not_put_back = [&](int error) {
        return std::unexpected(fmt::format(fmt::runtime(kNotPutBack), name, tilde(spot->path),
                                           base::error_text(error),
                                           tilde(spot->path.parent_path() / aside->holding_name())));
    };
    if (auto waiting = hold(act, {std::string(kErases)}, [&](const std::vector<std::string>&) {
            return Approval{card(found, name, key), doc_of(found), fmt::format(fmt::runtime(kWaits), name),
                            std::string(kEraseAct), name};
        })) {
        if (auto back = aside->put_back(); !back) return not_put_back(back.error());
        return std::move(*waiting);
    }

    auto removed = aside->remove();
    if (!removed) {
        const int error = removed.error();
        if (auto back = aside->put_back(); !back) return not_put_back(back.error());
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(error)));
    }
    computer.read().forget(spot->path.string());
    if (spot->from_ledger) {
        platform::mac::left_the_trash(spot->path);
        forget(computer.path(), key);
    }
    return acts::with_witness(acts::ok(fmt::format(fmt::runtime(kErased), name, removed->files,
                                                   programs::size_words(removed->bytes)),
                                       acts::record("erased", name, true)),
                              {gone(spot->path)});
}

}  // namespace computer::files_for_good
