#include "computer/files/erase.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/walk.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/core/tasks.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/read.hpp"
#include "computer/files/target.hpp"
#include "computer/files/trash.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/signoffs/facts.hpp"
#include "computer/signoffs/hold.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kEraseAct = "erase";
constexpr std::string_view kPressKind = "file";
constexpr std::size_t kDocDigits = 32;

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

void survey_folder(int root, const fs::path& top, Survey& found, base::Clock& clock) {
    const base::Instant began = clock.now();
    std::vector<std::pair<std::string, std::string>> counted;
    // Depth first from the item's own descriptor, without following a link; the folder the walk stands in as
    // it is named, and that name's length at each level above.
    auto walk = base::Walk::from(root);
    std::string named = top.native();
    std::vector<std::size_t> lengths;
    while (walk && !found.stopped) {
        auto step = walk->next();
        if (!step || !*step) break;
        const auto& at = **step;
        if (at.kind == base::Walk::Step::Kind::left) {
            named.resize(lengths.back());
            lengths.pop_back();
            continue;
        }
        if (found.files >= kMostSurveyed || clock.now() - began > kLongestSurvey || tasks::closing()) {
            found.stopped = true;
            break;
        }
        struct stat info;
        if (::fstatat(at.folder, at.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            // A folder that cannot be listed is passed by.
            if (walk->enter()) {
                lengths.push_back(named.size());
                named += '/';
                named += at.name;
            }
            continue;
        }
        ++found.files;
        found.bytes += static_cast<std::uint64_t>(info.st_size);
        counted.emplace_back(named + "/" + at.name, size_and_time(info));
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

// What stands at the name in the folder, when it is the very item described by `info`: a folder opened (not
// through a link), or nothing to open for anything else. Nothing when something else stands there now.
std::optional<base::Fd> very(int folder, const std::string& name, const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) {
        struct stat now;
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !base::same_file(now, info))
            return std::nullopt;
        return base::Fd{};
    }
    base::Fd opened{::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat now;
    if (!opened.open() || ::fstat(opened.get(), &now) != 0 || !base::same_file(now, info)) return std::nullopt;
    return opened;
}

// A released item taken out of reach: renamed into a private folder made beside it, on the same volume,
// where nothing else names it, and noted before, so that a crash puts it back at the next start. What is held
// there is surveyed again, then deleted once that survey is confirmed, or put back whole.
class Taken {
public:
    // Takes the very item the spot describes; kChanging (with `shown`) when something else stands at its
    // name, the system's words for a step that failed.
    static std::expected<Taken, std::string> take(const Spot& spot, std::string_view shown) {
        Taken held{spot};
        const auto could_not = [](int error) {
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(error)));
        };
        if (::mkdirat(spot.folder.get(), held.holding_.c_str(), 0700) != 0) return could_not(errno);
        held.made_ = true;
        held.folder_ = base::Fd{
            ::openat(spot.folder.get(), held.holding_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!held.folder_.open()) return could_not(errno);
        const auto changing = [&] {
            return std::unexpected(fmt::format(fmt::runtime(acts::kChanging), shown));
        };
        if (!held.there(spot.folder.get())) return changing();
        // Into a folder made just now that nothing else names: where the file system cannot be asked to
        // rename without replacing, nothing can stand there to be replaced.
        if (auto moved = base::rename_free(spot.folder.get(), spot.name.c_str(), held.folder_.get(),
                                           spot.name.c_str());
            !moved)
            return could_not(moved.error());
        held.holds_ = true;
        // Swapped in the moment between the look and the rename: that goes back untouched.
        if (!held.there(held.folder_.get())) {
            (void)held.put_back();
            return changing();
        }
        return held;
    }

    Taken(Taken&& other) noexcept
        : parent_(other.parent_),
          name_(std::move(other.name_)),
          info_(other.info_),
          uuid_(std::move(other.uuid_)),
          holding_(std::move(other.holding_)),
          noted_(std::move(other.noted_)),
          folder_(std::move(other.folder_)),
          made_(std::exchange(other.made_, false)),
          holds_(std::exchange(other.holds_, false)) {}
    Taken& operator=(Taken&&) = delete;
    // An item still held when the erase ends goes back, beside its place if that was taken.
    ~Taken() {
        if (holds_) (void)put_back();
        if (made_) (void)::unlinkat(parent_, holding_.c_str(), AT_REMOVEDIR);
        // What could not go back stays noted: the next start puts it back.
        if (holds_) noted_.keep();
    }

    // The item held, opened as a folder, or nothing to open for anything else.
    std::optional<base::Fd> item() const { return very(folder_.get(), name_, info_); }

    // Puts the item back at its name, or beside it under a plain name when something took that meanwhile:
    // the name it took, or the system's error number.
    std::expected<std::string, int> put_back() {
        auto taken = files::put_back(folder_.get(), parent_, name_);
        if (taken || taken.error() == ENOENT) holds_ = false;
        return taken;
    }

    // The erase is confirmed: the holding folder takes the name that says so, and what it holds is deleted,
    // counted. What could not be deleted goes back.
    std::expected<base::Removed, int> remove() {
        const std::string confirmed = fmt::format(fmt::runtime(files::kConfirmed), uuid_);
        if (auto renamed = base::rename_free(parent_, holding_.c_str(), parent_, confirmed.c_str()); !renamed)
            return std::unexpected(renamed.error());
        holding_ = confirmed;
        base::Removed removed;
        auto gone = base::remove_tree(base::through(folder_.get()) / name_, &removed);
        if (!gone) return std::unexpected(gone.error());
        holds_ = false;
        return removed;
    }

private:
    explicit Taken(const Spot& spot)
        : parent_(spot.folder.get()),
          name_(spot.name),
          info_(spot.info),
          uuid_(base::uuid4()),
          holding_(fmt::format(fmt::runtime(files::kHolding), uuid_)),
          noted_(files::Aside::holding, spot.folder.get(), spot.path.parent_path() / holding_, spot.path) {}

    bool there(int folder) const {
        struct stat now;
        return ::fstatat(folder, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && base::same_file(now, info_);
    }

    int parent_;
    std::string name_;
    struct stat info_;
    std::string uuid_;
    std::string holding_;
    // Declared before the folder it notes: the note goes only once the folder is gone.
    files::Noted noted_;
    base::Fd folder_;
    bool made_ = false;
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
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotReadIt), base::error_text(errno)));
        return spot;
    }
    // Trashed by the agent before: it may still be erased, though it left the granted folders.
    auto there = in_the_trash(computer.path(), key);
    if (!there) return std::unexpected(std::move(allowed.error()));
    return Spot{std::move(there->folder), std::move(there->name), std::move(there->path), there->info, true};
}

}  // namespace

decltype(erase_held) erase_held;

Survey survey(int folder, const fs::path& item, const struct stat& info, base::Clock& clock) {
    Survey found;
    if (S_ISDIR(info.st_mode)) {
        found.kind = "folder";
        survey_folder(folder, item, found, clock);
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
    drawn["size"] = signoffs::size_words(survey.bytes);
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
    const auto changing = [&] {
        return std::unexpected(fmt::format(fmt::runtime(acts::kChanging), trimmed(path)));
    };
    const auto approval = [&](const Survey& found) {
        return signoffs::Approval{card(found, name, key), doc_of(found),
                                  fmt::format(fmt::runtime(kWaits), name), std::string(kEraseAct), name};
    };

    // The card is drawn from the item where it stands: nothing is moved before the sign-off matches it.
    const auto standing = very(spot->folder.get(), spot->name, spot->info);
    if (!standing) return changing();
    const Survey found = survey(standing->get(), spot->path, spot->info, clock);
    if (auto waiting = signoffs::hold(act, {std::string(kErases)},
                                      [&](const std::vector<std::string>&) { return approval(found); }))
        return std::move(*waiting);

    auto taken = Taken::take(*spot, trimmed(path));
    if (!taken) return std::unexpected(std::move(taken.error()));
    erase_held(spot->path);
    const auto back_beside = [&](const std::string& beside) {
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotGoBack), name, tilde(spot->path),
                                           tilde(spot->path.parent_path() / beside)));
    };
    // What is deleted is what was surveyed: changed between the card and the move, the item goes back and
    // waits for a card of what it is now.
    const auto inside = taken->item();
    if (!inside) return changing();
    const Survey again = survey(inside->get(), spot->path, spot->info, clock);
    if (doc_of(again) != doc_of(found) && !signoffs::held_press({std::string(kErases)}, act).empty()) {
        auto back = taken->put_back();
        if (back && *back != spot->name) return back_beside(*back);
        const signoffs::Approval now = approval(again);
        return signoffs::held({std::string(kErases)}, now.drawing, now.doc, now.receipt, now.act,
                              now.subject);
    }

    auto removed = taken->remove();
    if (!removed) {
        const int error = removed.error();
        if (auto back = taken->put_back(); back && *back != spot->name) return back_beside(*back);
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(error)));
    }
    computer.read().forget(spot->path.string());
    if (spot->from_ledger) {
        platform::mac::left_the_trash(spot->path);
        forget(computer.path(), key);
    }
    return acts::with_witness(acts::ok(fmt::format(fmt::runtime(kErased), name, removed->files,
                                                   signoffs::size_words(removed->bytes)),
                                       acts::record("erased", name, true)),
                              {gone(spot->path)});
}

}  // namespace computer::files
