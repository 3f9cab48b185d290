#include "computer/files/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/say.hpp"
#include "base/walk.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/replace.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// The mark that the look for earlier holding folders has seen everything.
constexpr std::string_view kSwept = "swept";
// How many plain names beside its place an item put back tries.
constexpr int kPutBackTries = 100;
// A note is texts each ended by a NUL, which no path holds: what is set aside, the thing, the item, then the
// folder the thing lies in (its device and inode), then for old text kept aside what the file written in
// place is. Notes of earlier versions end after the item.
constexpr char kEnd = '\0';
constexpr std::string_view kKinds[] = {"sibling", "kept", "holding"};
// The longest note read: three paths and the figures.
constexpr std::size_t kLongestNote = 3 * 4096;

struct Notes {
    std::mutex mutex;
    fs::path folder;
};

Notes& notes() {
    static Notes* kept = new Notes;  // never destroyed: an act may note while the process ends
    return *kept;
}

fs::path notes_folder() {
    std::lock_guard hold{notes().mutex};
    return notes().folder;
}

std::string_view prefix_of(std::string_view pattern) {
    return pattern.substr(0, pattern.size() - 2);  // without the "{}"
}

// The UUID of a name made from the pattern; nothing for any other name.
std::optional<std::string> uuid_in(std::string_view name, std::string_view pattern) {
    const std::string_view prefix = prefix_of(pattern);
    if (!name.starts_with(prefix) || !base::is_uuid(name.substr(prefix.size()))) return std::nullopt;
    return std::string(name.substr(prefix.size()));
}

// A folder as a note names it: its device and inode, which stay with it when it is renamed or moved.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
    auto operator<=>(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> folder_identity_of(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Hexadecimal figures joined by ":", each of a fixed width, so that a note's figures are rewritten in place.
std::string figures_text(std::initializer_list<std::uint64_t> figures) {
    std::string text;
    for (const std::uint64_t figure : figures) {
        if (!text.empty()) text += ':';
        text += fmt::format("{:016x}", figure);
    }
    return text;
}

std::optional<std::vector<std::uint64_t>> figures_in(std::string_view text) {
    std::vector<std::uint64_t> figures;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find(':', at);
        if (end == std::string_view::npos) end = text.size();
        std::uint64_t figure = 0;
        const auto [past, error] = std::from_chars(text.data() + at, text.data() + end, figure, 16);
        if (error != std::errc{} || past != text.data() + end) return std::nullopt;
        figures.push_back(figure);
        at = end + 1;
    }
    return figures;
}

std::string identity_text(const FolderIdentity& folder) {
    return figures_text({folder.device, folder.inode});
}

// What a file written in place is: the device and inode, the size and the time of its last change, which
// any write of it moves on.
std::string state_text(const struct stat& file) {
    return figures_text({static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino),
                         static_cast<std::uint64_t>(file.st_size), static_cast<std::uint64_t>(file.st_ctim.tv_sec),
                         static_cast<std::uint64_t>(file.st_ctim.tv_nsec)});
}

// Rewrites the file's state in the note open at `fd`, where it begins at `at`.
void rewrite_state(int fd, std::size_t at, const struct stat& file) {
    const std::string text = state_text(file);
    (void)::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at));
}

// The folder that holds the full path, reached from the root without following a link, and the path's last
// name; nothing when the walk cannot be made.
struct Place {
    base::Fd folder;
    std::string name;
};

std::optional<Place> place_of(const fs::path& path) {
    if (!path.is_absolute() || !path.has_filename() || base::has_nul(path.native())) return std::nullopt;
    const base::Fd root{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!root.open()) return std::nullopt;
    auto folder = base::open_below(root.get(), path.parent_path().relative_path().native(), O_PATH | O_DIRECTORY);
    if (!folder) return std::nullopt;
    return Place{std::move(*folder), path.filename().native()};
}

bool is_folder_at(int folder, const char* name) {
    struct stat info;
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Renames the entry `name` of the folder open at `from` into the folder open at `to`, never over anything:
// as `first` when that is given and free, else under the first free plain name made from `plain` with the
// two patterns. The name it took, or the system's error number.
std::expected<std::string, int> rename_beside(int from, const std::string& name, int to, const std::string& plain,
                                              bool a_folder, std::string_view once, std::string_view again,
                                              bool plain_first) {
    const fs::path named{plain};
    const bool whole = a_folder || !named.has_extension();
    const std::string stem = whole ? plain : named.stem().native();
    const std::string extension = whole ? "" : named.extension().native();
    for (int n = plain_first ? 0 : 1; n <= kPutBackTries; ++n) {
        const std::string taken = n == 0   ? plain
                                  : n == 1 ? fmt::format(fmt::runtime(once), stem, extension)
                                           : fmt::format(fmt::runtime(again), stem, n, extension);
        auto renamed = base::rename_free(from, name.c_str(), to, taken.c_str());
        if (renamed) return taken;
        if (renamed.error() != EEXIST) return std::unexpected(renamed.error());
    }
    return std::unexpected(EEXIST);
}

// Puts back everything the holding folder `holding` in `folder` holds, says so with each entry's place
// (`named_folder` is the folder as the member names it), and removes the holding folder once it is empty.
void empty_holding(int folder, const std::string& holding, const fs::path& named_folder) {
    const base::Fd held{::openat(folder, holding.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!held.open()) return;
    auto listing = base::Folder::below(held.get(), "");
    if (!listing) return;
    std::vector<std::string> names;
    while (const auto entry = listing->next())
        names.emplace_back(entry->name);
    for (const auto& name : names) {
        auto taken = put_back(held.get(), folder, name);
        if (!taken) continue;
        if (*taken == name)
            base::say(kBackInPlace, tilde(named_folder / name));
        else
            base::say(kBackBeside, tilde(named_folder / name), *taken);
    }
    (void)::unlinkat(folder, holding.c_str(), AT_REMOVEDIR);
}

// One note as it was read.
struct LeftNote {
    std::string note;  // its name in the notes' folder
    std::string kind;
    fs::path thing;
    fs::path item;
    std::optional<FolderIdentity> folder;  // none in a note of an earlier version
    std::optional<struct stat> state;
    std::size_t state_at = 0;
};

std::optional<LeftNote> read_note(int notes_folder, const std::string& name) {
    const base::Fd fd{::openat(notes_folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat info;
    if (!fd.open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const auto text = base::read_up_to(fd, kLongestNote);
    std::vector<std::string_view> parts;
    std::vector<std::size_t> starts;
    std::size_t offset = 0;
    for (std::string_view rest = text ? std::string_view{*text} : std::string_view{};;) {
        const std::size_t end = rest.find(kEnd);
        if (end == std::string_view::npos) break;
        parts.push_back(rest.substr(0, end));
        starts.push_back(offset);
        rest.remove_prefix(end + 1);
        offset += end + 1;
    }
    LeftNote left{name};
    // A note cut short by the end of the process that wrote it was made before its thing: nothing to do.
    if (parts.size() < 3 || parts.size() > 5) return left;
    left.kind = std::string(parts[0]);
    left.thing = fs::path{std::string(parts[1])};
    left.item = fs::path{std::string(parts[2])};
    if (parts.size() >= 4) {
        const auto figures = figures_in(parts[3]);
        if (!figures || figures->size() != 2) return left;
        left.folder = FolderIdentity{(*figures)[0], (*figures)[1]};
    }
    if (parts.size() == 5) {
        const auto figures = figures_in(parts[4]);
        if (figures && figures->size() == 5) {
            struct stat file {};
            file.st_dev = static_cast<dev_t>((*figures)[0]);
            file.st_ino = static_cast<ino_t>((*figures)[1]);
            file.st_size = static_cast<off_t>((*figures)[2]);
            file.st_ctim.tv_sec = static_cast<time_t>((*figures)[3]);
            file.st_ctim.tv_nsec = static_cast<long>((*figures)[4]);
            left.state = file;
            left.state_at = starts[4];
        }
    }
    return left;
}

bool note_known(const LeftNote& left) {
    return std::ranges::find(kKinds, left.kind) != std::end(kKinds);
}

// Whether the file is just as the write in place left it.
bool as_write_left(const struct stat& noted, const struct stat& now) {
    return S_ISREG(now.st_mode) && base::same_file(noted, now) && noted.st_size == now.st_size &&
           noted.st_ctim.tv_sec == now.st_ctim.tv_sec && noted.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// The old text kept aside at `kept` goes back into its file `name` in the same folder when the file is just
// as the write in place left it; else it stays, under a plain name beside the file. `shown` is the file as
// the member names it. Whether the note is settled.
bool write_old_text_back(const Place& kept, const std::string& name, const fs::path& shown, const LeftNote& left,
                         const fs::path& note) {
    const base::Fd old{::openat(kept.folder.get(), kept.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info;
    if (!old.open() || ::fstat(old.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    if (left.state) {
        // No write of the file by an act lands in between: a note settled beside the first acts.
        const Lock held = lock(shown);
        const base::Fd into{::openat(kept.folder.get(), name.c_str(),
                                     O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
        struct stat now;
        if (into.open() && ::fstat(into.get(), &now) == 0 && as_write_left(*left.state, now)) {
            // Noted again as it goes, so that a start cut short here finds it just as it left it.
            const base::Fd noted{::open(note.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
            const auto wrote = [&] {
                struct stat written;
                if (noted.open() && ::fstat(into.get(), &written) == 0)
                    rewrite_state(noted.get(), left.state_at, written);
            };
            if (!base::copy_into(old.get(), into.get(), wrote)) return false;
            (void)::unlinkat(kept.folder.get(), kept.name.c_str(), 0);
            base::say(kOldTextBack, tilde(shown));
            return true;
        }
    }
    // Changed since (saved by the member, made anew, gone), or a note that tells nothing of the file: what the
    // file is now stays, and so does the old text, where the member sees it.
    auto beside = rename_beside(kept.folder.get(), kept.name, kept.folder.get(), name, false, kBeforeChangeName,
                                kBeforeChangeNameAgain, false);
    if (!beside) return false;
    base::say(kOldTextBeside, tilde(shown), *beside);
    return true;
}

// What settling a note left to run beside the acts.
enum class LaterWork { no, removal, search };

// Settles one note whose folder is open at `place.folder` (the thing's name there); `named_folder` names that
// folder as it stands now. A removal that only takes time is left for later unless `now`. Whether the note is
// settled, or what is left for later.
std::expected<bool, LaterWork> settle_at(const LeftNote& left, const Place& place, const fs::path& named_folder,
                                          const fs::path& note, bool now) {
    const int folder = place.folder.get();
    const char* name = place.name.c_str();
    struct stat info;
    if (left.kind == kKinds[0] || left.kind == kKinds[1]) {
        if (!base::is_sibling(place.name) || ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        if (left.kind == kKinds[1])
            return S_ISREG(info.st_mode)
                       ? write_old_text_back(place, left.item.filename().native(),
                                             named_folder / left.item.filename(), left, note)
                       : true;
        if (S_ISREG(info.st_mode)) {
            (void)::unlinkat(folder, name, 0);
            return true;
        }
        // A copy's folder, not yet whole.
        if (!S_ISDIR(info.st_mode)) return true;
        if (!now) return std::unexpected(LaterWork::removal);
        return base::remove_tree(base::through(folder) / place.name).has_value();
    }
    if (left.kind != kKinds[2]) return true;
    const auto uuid = uuid_in(place.name, kHolding);
    if (!uuid) return true;
    // Not yet confirmed: the item goes back. Confirmed: what is left of the item goes.
    if (is_folder_at(folder, name)) empty_holding(folder, place.name, named_folder);
    const std::string confirmed = fmt::format(fmt::runtime(kConfirmed), *uuid);
    if (!is_folder_at(folder, confirmed.c_str())) return true;
    if (!now) return std::unexpected(LaterWork::removal);
    return base::remove_tree(base::through(folder) / confirmed).has_value();
}

// Whether the note's item lies where notes are acted on now, and its thing beside it.
bool note_within(const Reach& reach, const LeftNote& left) {
    if (left.thing.parent_path() != left.item.parent_path() || !left.item.is_absolute()) return false;
    if (acts::inside(reach.granted, left.item.native(), false)) return true;
    return std::ranges::find(reach.trash_folders, left.item.parent_path()) != reach.trash_folders.end();
}

// The folders with the identities wanted, looked for below the granted folders within the limits, held
// open, with their paths.
struct FoundFolder {
    base::Fd folder;
    fs::path path;
};

std::map<FolderIdentity, FoundFolder> look_for_folders(std::vector<FolderIdentity> wanted, const Reach& reach,
                                                       base::Clock& clock) {
    std::map<FolderIdentity, FoundFolder> found;
    const base::Instant began = clock.now();
    std::uint64_t seen = 0;
    for (const auto& granted : reach.granted) {
        const fs::path top = resolved(fs::path{untilde(granted)});
        const base::Fd root{::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!root.open()) continue;
        auto walk = base::Walk::from(root.get());
        if (!walk) continue;
        std::vector<std::string> way;
        while (!wanted.empty() && seen < kMostSwept && clock.now() - began <= kLongestSweep) {
            auto step = walk->next();
            if (!step || !*step) break;
            const auto& at = **step;
            if (at.kind == base::Walk::Step::Kind::left) {
                way.pop_back();
                continue;
            }
            ++seen;
            if (at.type != DT_DIR && at.type != DT_UNKNOWN) continue;
            base::Fd folder{::openat(at.folder, at.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (!folder.open()) continue;
            const auto identity = folder_identity_of(folder.get());
            if (!identity) continue;
            if (const auto is = std::ranges::find(wanted, *identity); is != wanted.end()) {
                wanted.erase(is);
                fs::path path = top;
                for (const auto& name : way)
                    path /= name;
                found.emplace(*identity, FoundFolder{std::move(folder), path / at.name});
            }
            if (walk->enter()) way.push_back(at.name);
        }
    }
    return found;
}

void drop_note(const fs::path& notes, const std::string& name) {
    (void)::unlink((notes / name).c_str());
}

// Settles what was left for later: each thing reached again (by its path, or in its folder found again),
// then removed or settled there.
void settle_later(const fs::path& notes, std::vector<LeftNote> lefts, const Reach& reach, base::Clock& clock) {
    std::vector<FolderIdentity> wanted;
    std::vector<LeftNote> moved;
    for (LeftNote& left : lefts) {
        const fs::path note = notes / left.note;
        auto place = place_of(left.thing);
        if (place && left.folder && folder_identity_of(place->folder.get()) != left.folder) place.reset();
        if (!place) {
            if (left.folder) wanted.push_back(*left.folder);
            moved.push_back(std::move(left));
            continue;
        }
        if (settle_at(left, *place, left.item.parent_path(), note, true).value_or(false)) drop_note(notes, left.note);
    }
    if (moved.empty()) return;
    auto found = look_for_folders(std::move(wanted), reach, clock);
    for (const LeftNote& left : moved) {
        const auto folder = left.folder ? found.find(*left.folder) : found.end();
        if (folder == found.end()) {
            base::say(kFolderGone, tilde(left.thing));
            continue;
        }
        const Place place{base::Fd{::fcntl(folder->second.folder.get(), F_DUPFD_CLOEXEC, 0)},
                          left.thing.filename().native()};
        if (settle_at(left, place, folder->second.path, notes / left.note, true).value_or(false))
            drop_note(notes, left.note);
    }
}

// Whether the folder's entry names a holding folder an earlier version left; its contents go back.
bool put_back_earlier(int folder, std::string_view name, const fs::path& named) {
    if (!uuid_in(name, kEarlierHolding)) return false;
    const std::string holding{name};
    if (is_folder_at(folder, holding.c_str())) empty_holding(folder, holding, named);
    return true;
}

}  // namespace

void note_in(fs::path folder) {
    std::lock_guard hold{notes().mutex};
    notes().folder = std::move(folder);
}

Noted::Noted(Aside kind, int folder, const fs::path& thing, const fs::path& item, const struct stat* file) {
    const fs::path notes = notes_folder();
    if (notes.empty() || base::has_nul(thing.native()) || base::has_nul(item.native())) return;
    const auto identity = folder_identity_of(folder);
    if (!identity) return;
    (void)::mkdir(notes.c_str(), 0700);
    const fs::path note = notes / base::uuid4();
    base::Fd fd{::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (!fd.open()) return;
    std::string text{kKinds[static_cast<int>(kind)]};
    for (const auto& part : {thing.native(), item.native(), identity_text(*identity)}) {
        text += kEnd;
        text += part;
    }
    text += kEnd;
    if (file != nullptr) {
        state_at_ = text.size();
        text += state_text(*file);
        text += kEnd;
    }
    if (!base::write_all(fd.get(), text)) {
        ::unlink(note.c_str());
        return;
    }
    note_ = note;
    if (file != nullptr) fd_ = std::move(fd);
}

Noted::~Noted() {
    fd_.close();
    if (!note_.empty()) ::unlink(note_.c_str());
}

Noted::Noted(Noted&& other) noexcept
    : note_(std::exchange(other.note_, {})), fd_(std::move(other.fd_)), state_at_(other.state_at_) {}

void Noted::now(const struct stat& file) {
    if (fd_.open()) rewrite_state(fd_.get(), state_at_, file);
}

void Noted::keep() {
    note_.clear();
    fd_.close();
}

std::function<void()> settle(const fs::path& notes, const Reach& reach, base::Clock& clock) {
    auto listing = base::Folder::open(notes);
    if (!listing) return {};
    std::vector<std::string> names;
    while (const auto entry = listing->next())
        if (base::is_uuid(entry->name)) names.emplace_back(entry->name);
    std::vector<LeftNote> later;
    for (const auto& name : names) {
        auto left = read_note(listing->fd(), name);
        if (!left) continue;
        if (!note_known(*left)) {
            (void)::unlinkat(listing->fd(), name.c_str(), 0);
            continue;
        }
        // Kept for a start that may reach it again: the grant given back, the settings carried home.
        if (!note_within(reach, *left)) {
            base::say(kNotGranted, tilde(left->thing));
            continue;
        }
        auto place = place_of(left->thing);
        const bool moved = left->folder && (!place || folder_identity_of(place->folder.get()) != left->folder);
        if (moved) {
            later.push_back(std::move(*left));
            continue;
        }
        // A note of an earlier version whose thing cannot be reached: nothing to do.
        const auto settled = place ? settle_at(*left, *place, left->item.parent_path(), notes / name, false)
                                   : std::expected<bool, LaterWork>{true};
        if (!settled) {
            later.push_back(std::move(*left));
            continue;
        }
        if (*settled) (void)::unlinkat(listing->fd(), name.c_str(), 0);
    }
    if (later.empty()) return {};
    return [notes, later = std::move(later), reach, &clock]() mutable {
        settle_later(notes, std::move(later), reach, clock);
    };
}

void sweep(const fs::path& notes, const std::vector<fs::path>& walked, const std::vector<fs::path>& trash_folders,
           base::Clock& clock) {
    const fs::path mark = notes / kSwept;
    struct stat info;
    if (::lstat(mark.c_str(), &info) == 0) return;
    const base::Instant began = clock.now();
    const fs::path home = resolved(computer::home());
    const std::string library = (home / "Library").native();
    const auto near_library = [&](const std::string& path) {
        return path.size() <= library.size() ? library.starts_with(path) : path.starts_with(library);
    };
    std::uint64_t seen = 0;
    bool stopped = false;
    const auto spent = [&] {
        stopped = stopped || seen >= kMostSwept || clock.now() - began > kLongestSweep;
        return stopped;
    };

    for (const auto& folder : trash_folders) {
        auto listing = base::Folder::open(folder);
        if (!listing) continue;
        std::vector<std::string> names;
        while (const auto entry = listing->next())
            if (uuid_in(entry->name, kEarlierHolding)) names.emplace_back(entry->name);
        for (const auto& name : names)
            (void)put_back_earlier(listing->fd(), name, folder);
    }
    for (const auto& start : walked) {
        // The granted folder itself may be reached through a link; nothing below it is.
        const base::Fd root{::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
        if (!root.open()) continue;
        auto walk = base::Walk::from(root.get());
        if (!walk) continue;
        // The folder the walk stands in, as the member names it.
        fs::path named = start;
        while (!spent()) {
            auto step = walk->next();
            if (!step || !*step) break;
            const auto& at = **step;
            if (at.kind == base::Walk::Step::Kind::left) {
                named = named.parent_path();
                continue;
            }
            ++seen;
            if (at.name.starts_with('.')) {
                (void)put_back_earlier(at.folder, at.name, named);
                continue;
            }
            if (at.type != DT_DIR && at.type != DT_UNKNOWN) continue;
            if (!is_folder_at(at.folder, at.name.c_str())) continue;
            // Only a folder near ~/Library is asked whether it is private: asking takes the whole path apart.
            const fs::path inner = named / at.name;
            if (near_library(inner.native()) && acts::private_place(home, inner)) continue;
            if (walk->enter()) named = inner;
        }
    }
    if (stopped) return;
    (void)::mkdir(notes.c_str(), 0700);
    (void)base::write_whole(mark, "");
}

std::expected<std::string, int> put_back(int holding, int folder, const std::string& name) {
    return rename_beside(holding, name, folder, name, is_folder_at(holding, name.c_str()), kPutBackName,
                         kPutBackNameAgain, true);
}

}  // namespace computer::files
