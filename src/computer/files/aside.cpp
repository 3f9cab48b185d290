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
#include <set>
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
#include "mac/notifications.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// The mark that the look for earlier holding folders has seen everything.
constexpr std::string_view kSwept = "swept";
// How many plain names beside its place an item put back tries.
constexpr int kPutBackTries = 100;
// A note is texts each ended by a NUL, which no path holds: what is set aside, the thing, the item, then the
// folder the thing lies in (its device and inode), then for old text kept aside what the file written in
// place is, the kept copy's size and the name of the new text's sibling. Notes of earlier versions end after
// the item, or after what the file is.
constexpr char kEnd = '\0';
constexpr std::string_view kKinds[] = {"sibling", "kept", "holding"};
// The longest note read: four paths and the figures.
constexpr std::size_t kLongestNote = 4 * 4096;
// How much of each text is compared at once when a file is known by its bytes.
constexpr std::uint64_t kPiece = 64 * 1024;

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

// Says the line on standard error, and tells the member theirs.
template <typename... Args>
void told(Settled& settled, std::string_view said, std::string_view member, const Args&... args) {
    base::say_text(fmt::format(fmt::runtime(said), args...));
    settled.add(fmt::format(fmt::runtime(member), args...));
}

// Puts back everything the holding folder `holding` in `folder` holds, says so with each entry's place
// (`named_folder` is the folder as the member names it), and removes the holding folder once it is empty.
void empty_holding(int folder, const std::string& holding, const fs::path& named_folder, Settled& settled) {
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
            told(settled, kBackInPlace, kToldBackInPlace, tilde(named_folder / name));
        else
            told(settled, kBackBeside, kToldBackBeside, tilde(named_folder / name), *taken);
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
    std::optional<std::uint64_t> kept_size;  // none in a note of an earlier version
    std::string new_text;                    // the new text's sibling, by its name beside the thing
};

// Says that the note's thing waits where it is, and tells the member where it holds their own words or
// items; a sibling is only ever the agent's.
void waits_told(Settled& settled, std::string_view said, std::string_view member, const LeftNote& left) {
    if (left.kind == kKinds[0])
        base::say_text(fmt::format(fmt::runtime(said), tilde(left.thing)));
    else
        told(settled, said, member, tilde(left.thing));
}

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
    if (parts.size() < 3 || parts.size() > 7) return left;
    left.kind = std::string(parts[0]);
    left.thing = fs::path{std::string(parts[1])};
    left.item = fs::path{std::string(parts[2])};
    if (parts.size() >= 4) {
        const auto figures = figures_in(parts[3]);
        if (!figures || figures->size() != 2) return left;
        left.folder = FolderIdentity{(*figures)[0], (*figures)[1]};
    }
    if (parts.size() >= 5) {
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
    if (parts.size() == 7) {
        const auto figures = figures_in(parts[5]);
        if (figures && figures->size() == 1) left.kept_size = figures->front();
        left.new_text = std::string(parts[6]);
    }
    return left;
}

bool note_known(const LeftNote& left) {
    return std::ranges::find(kKinds, left.kind) != std::end(kKinds);
}

// Whether the file is the one the note names: the same inode, and the same device unless `any_device` (a
// disk plugged in again may come back under another number).
bool noted_file(const struct stat& noted, const struct stat& now, bool any_device) {
    return S_ISREG(now.st_mode) && noted.st_ino == now.st_ino && (any_device || noted.st_dev == now.st_dev);
}

// Whether the file is just as the note last said the write in place left it.
bool as_write_left(const struct stat& noted, const struct stat& now, bool any_device) {
    return noted_file(noted, now, any_device) && noted.st_size == now.st_size &&
           noted.st_ctim.tv_sec == now.st_ctim.tv_sec && noted.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

// Whether the file open at `file` is what writing the text open at `fresh` over the text open at `old` left
// at some moment, a piece cut short in the middle included, or what writing `old` back over that left: each
// of its bytes is the old text's or the new text's at its place, and its size lies between theirs. What the
// member changed since shows as a byte that is neither, or a size outside.
bool made_of(int file, int old, int fresh) {
    struct stat is {};
    struct stat was {};
    struct stat new_text {};
    if (::fstat(file, &is) != 0 || ::fstat(old, &was) != 0 || ::fstat(fresh, &new_text) != 0) return false;
    const auto size = static_cast<std::uint64_t>(is.st_size);
    const auto old_size = static_cast<std::uint64_t>(was.st_size);
    const auto new_size = static_cast<std::uint64_t>(new_text.st_size);
    if (size < std::min(old_size, new_size) || size > std::max(old_size, new_size)) return false;
    for (std::uint64_t at = 0; at < size;) {
        const std::uint64_t length = std::min<std::uint64_t>(kPiece, size - at);
        const auto one_of = [&](int fd, std::uint64_t whole) -> std::optional<std::string> {
            return at >= whole ? std::string{} : base::read_at(fd, at, std::min(length, whole - at));
        };
        const auto here = base::read_at(file, at, length);
        const auto before = one_of(old, old_size);
        const auto after = one_of(fresh, new_size);
        if (!here || !before || !after) return false;
        for (std::size_t i = 0; i < length; ++i) {
            const char byte = (*here)[i];
            if (!(i < before->size() && (*before)[i] == byte) && !(i < after->size() && (*after)[i] == byte))
                return false;
        }
        at += length;
    }
    return true;
}

// The new text of a write in place, open from the sibling the note names beside the kept copy.
base::Fd new_text_of(const Place& kept, const LeftNote& left) {
    if (!base::is_sibling(left.new_text) || left.new_text.find('/') != std::string::npos) return {};
    base::Fd fd{::openat(kept.folder.get(), left.new_text.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info;
    if (!fd.open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return fd;
}

// The old text kept aside at `kept` goes back into its file `name` in the same folder when the file is as the
// write in place (or a start's write-back after it) left it: just as the note last said, or, where a crash
// cut a piece of the write short, known by its bytes against the old and the new text. Else it stays, under a
// plain name beside the file; so does a kept copy that is not of the size its note gives. `shown` is the file
// as the member names it; `any_device` takes a file of the noted inode on another device for the one noted.
// Whether the note is settled.
bool write_old_text_back(const Place& kept, const std::string& name, const fs::path& shown,
                         const LeftNote& left, const fs::path& note, bool any_device, Settled& settled) {
    const base::Fd old{::openat(kept.folder.get(), kept.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info;
    if (!old.open() || ::fstat(old.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    const bool whole = !left.kept_size || static_cast<std::uint64_t>(info.st_size) == *left.kept_size;
    if (left.state && whole) {
        // No write of the file by an act lands in between: a note settled beside the first acts.
        const Lock held = lock(shown);
        // Open for reading too where the agent may, so that the file can be known by its bytes.
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        base::Fd into{::openat(kept.folder.get(), name.c_str(), O_RDWR | kFlags)};
        const bool readable = into.open();
        if (!readable) into = base::Fd{::openat(kept.folder.get(), name.c_str(), O_WRONLY | kFlags)};
        struct stat now;
        const auto as_left = [&] {
            if (as_write_left(*left.state, now, any_device)) return true;
            if (!readable || !noted_file(*left.state, now, any_device)) return false;
            const base::Fd fresh = new_text_of(kept, left);
            return fresh.open() && made_of(into.get(), old.get(), fresh.get());
        };
        if (into.open() && ::fstat(into.get(), &now) == 0 && as_left()) {
            // Noted again as it goes, so that a start cut short here finds it just as it left it.
            const base::Fd noted{::open(note.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
            const auto wrote = [&] {
                struct stat written;
                if (noted.open() && ::fstat(into.get(), &written) == 0)
                    rewrite_state(noted.get(), left.state_at, written);
            };
            if (!base::copy_into(old.get(), into.get(), wrote)) return false;
            (void)::unlinkat(kept.folder.get(), kept.name.c_str(), 0);
            told(settled, kOldTextBack, kToldOldTextBack, tilde(shown));
            return true;
        }
    }
    // Changed since (saved by the member, made anew, gone), or a note that tells nothing of the file: what the
    // file is now stays, and so does the old text, where the member sees it.
    auto beside = rename_beside(kept.folder.get(), kept.name, kept.folder.get(), name, false, kBeforeChangeName,
                                kBeforeChangeNameAgain, false);
    if (!beside) return false;
    told(settled, kOldTextBeside, kToldOldTextBeside, tilde(shown), *beside);
    return true;
}

// What settling a note left to run beside the acts.
enum class LaterWork { no, removal, search };

// How a note is settled: whether a removal that only takes time is made now, whether its folder was reached
// by the noted path alone (its identity found nowhere), and where what the member is told goes.
struct How {
    bool now = false;
    bool by_path = false;
    Settled& settled;
};

// Settles one note whose folder is open at `place.folder` (the thing's name there); `named_folder` names that
// folder as it stands now. A removal that only takes time is left for later unless `how.now`. Whether the
// note is settled, or what is left for later.
std::expected<bool, LaterWork> settle_at(const LeftNote& left, const Place& place,
                                         const fs::path& named_folder, const fs::path& note, const How& how) {
    const int folder = place.folder.get();
    const char* name = place.name.c_str();
    struct stat info;
    if (left.kind == kKinds[0] || left.kind == kKinds[1]) {
        if (!base::is_sibling(place.name) || ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        if (left.kind == kKinds[1])
            return S_ISREG(info.st_mode) ? write_old_text_back(place, left.item.filename().native(),
                                                               named_folder / left.item.filename(), left,
                                                               note, how.by_path, how.settled)
                                         : true;
        if (S_ISREG(info.st_mode)) {
            (void)::unlinkat(folder, name, 0);
            return true;
        }
        // A copy's folder, not yet whole.
        if (!S_ISDIR(info.st_mode)) return true;
        if (!how.now) return std::unexpected(LaterWork::removal);
        return base::remove_tree(base::through(folder) / place.name).has_value();
    }
    if (left.kind != kKinds[2]) return true;
    const auto uuid = uuid_in(place.name, kHolding);
    if (!uuid) return true;
    // Not yet confirmed: the item goes back. Confirmed: what is left of the item goes.
    if (is_folder_at(folder, name)) empty_holding(folder, place.name, named_folder, how.settled);
    const std::string confirmed = fmt::format(fmt::runtime(kConfirmed), *uuid);
    if (!is_folder_at(folder, confirmed.c_str())) return true;
    if (!how.now) return std::unexpected(LaterWork::removal);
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

// The notes of old text kept aside first: the new text of each is read to know its file by, so the sibling
// that holds it is settled after it.
void kept_first(std::vector<LeftNote>& lefts) {
    std::ranges::stable_partition(lefts, [](const LeftNote& left) { return left.kind == kKinds[1]; });
}

// The new text's sibling of a note of old text kept aside, as its own note names it.
fs::path new_text_noted(const LeftNote& left) {
    return left.kind == kKinds[1] && !left.new_text.empty() ? left.thing.parent_path() / left.new_text
                                                            : fs::path{};
}

// The new texts' siblings that notes still standing want kept: a sibling note whose thing is one waits too.
struct Wanted {
    std::set<fs::path> new_texts;

    void still(const LeftNote& left) {
        if (auto named = new_text_noted(left); !named.empty()) new_texts.insert(std::move(named));
    }
    bool waits(const LeftNote& left) const {
        return left.kind == kKinds[0] && new_texts.contains(left.thing);
    }
};

// Settles what was left for later: each thing reached again (by its path, or in its folder found again, or,
// where that folder is found nowhere, by its path again whatever folder now stands there), then removed or
// settled there.
void settle_later(const fs::path& notes, std::vector<LeftNote> lefts, const Reach& reach, base::Clock& clock,
                  Settled& settled) {
    kept_first(lefts);
    Wanted wanted_texts;
    const auto settle_one = [&](const LeftNote& left, const Place& place, const fs::path& named_folder,
                                bool by_path) {
        if (wanted_texts.waits(left)) return;
        if (settle_at(left, place, named_folder, notes / left.note,
                      {.now = true, .by_path = by_path, .settled = settled})
                .value_or(false))
            drop_note(notes, left.note);
        else
            wanted_texts.still(left);
    };
    std::vector<FolderIdentity> wanted;
    std::vector<LeftNote> moved;
    for (LeftNote& left : lefts) {
        auto place = place_of(left.thing);
        if (place && left.folder && folder_identity_of(place->folder.get()) != left.folder) place.reset();
        if (!place) {
            if (left.folder) wanted.push_back(*left.folder);
            moved.push_back(std::move(left));
            continue;
        }
        settle_one(left, *place, left.item.parent_path(), false);
    }
    if (moved.empty()) return;
    auto found = look_for_folders(std::move(wanted), reach, clock);
    for (const LeftNote& left : moved) {
        if (const auto folder = left.folder ? found.find(*left.folder) : found.end(); folder != found.end()) {
            const Place place{base::Fd{::fcntl(folder->second.folder.get(), F_DUPFD_CLOEXEC, 0)},
                              left.thing.filename().native()};
            settle_one(left, place, folder->second.path, false);
            continue;
        }
        // A disk plugged in again comes back under another device number: what the note names is looked for
        // where the note says it was, and is known there by its hidden name of its own.
        struct stat info;
        auto place = place_of(left.thing);
        if (!place || ::fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            waits_told(settled, kFolderGone, kToldFolderGone, left);
            wanted_texts.still(left);
            continue;
        }
        settle_one(left, *place, left.item.parent_path(), true);
    }
}

// Whether the folder's entry names a holding folder an earlier version left; its contents go back.
bool put_back_earlier(int folder, std::string_view name, const fs::path& named, Settled& settled) {
    if (!uuid_in(name, kEarlierHolding)) return false;
    const std::string holding{name};
    if (is_folder_at(folder, holding.c_str())) empty_holding(folder, holding, named, settled);
    return true;
}

}  // namespace

void Settled::add(std::string line) {
    std::lock_guard hold{mutex_};
    lines_.push_back(std::move(line));
}

std::vector<std::string> Settled::lines() const {
    std::lock_guard hold{mutex_};
    return lines_;
}

void tell(const Settled& settled) {
    const auto lines = settled.lines();
    if (lines.empty()) return;
    std::string body;
    for (std::size_t i = 0; i < lines.size() && i < kMostToldLines; ++i)
        body += (body.empty() ? "" : "\n") + lines[i];
    if (lines.size() > kMostToldLines)
        body += "\n" + fmt::format(fmt::runtime(kToldMore), lines.size() - kMostToldLines);
    ::mac::notifications().post({.identifier = std::string(kToldIdentifier),
                                 .title = std::string(kToldTitle),
                                 .body = std::move(body)});
}

void note_in(fs::path folder) {
    std::lock_guard hold{notes().mutex};
    notes().folder = std::move(folder);
}

Noted::Noted(Aside kind, int folder, const fs::path& thing, const fs::path& item, const InPlace* in_place) {
    const fs::path notes = notes_folder();
    if (notes.empty() || base::has_nul(thing.native()) || base::has_nul(item.native())) return;
    if (in_place != nullptr &&
        (base::has_nul(in_place->new_text) || in_place->new_text.find('/') != std::string::npos))
        return;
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
    if (in_place != nullptr) {
        state_at_ = text.size();
        for (const auto& part :
             {state_text(in_place->file), figures_text({in_place->kept_size}), in_place->new_text}) {
            text += part;
            text += kEnd;
        }
    }
    if (!base::write_all(fd.get(), text)) {
        ::unlink(note.c_str());
        return;
    }
    note_ = note;
    if (in_place != nullptr) fd_ = std::move(fd);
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

std::function<void()> settle(const fs::path& notes, const Reach& reach, base::Clock& clock,
                             Settled& settled) {
    auto listing = base::Folder::open(notes);
    if (!listing) return {};
    std::vector<std::string> names;
    while (const auto entry = listing->next())
        if (base::is_uuid(entry->name)) names.emplace_back(entry->name);
    std::vector<LeftNote> lefts;
    for (const auto& name : names) {
        auto left = read_note(listing->fd(), name);
        if (!left) continue;
        if (!note_known(*left)) {
            (void)::unlinkat(listing->fd(), name.c_str(), 0);
            continue;
        }
        lefts.push_back(std::move(*left));
    }
    kept_first(lefts);
    // The new texts wanted by notes that stay for the next start, and by those settled beside the acts.
    Wanted wanted_texts;
    Wanted later_texts;
    std::vector<LeftNote> later;
    for (auto& left : lefts) {
        // Kept for a start that may reach it again: the grant given back, the settings carried home.
        if (!note_within(reach, left)) {
            waits_told(settled, kNotGranted, kToldNotGranted, left);
            wanted_texts.still(left);
            continue;
        }
        if (wanted_texts.waits(left)) continue;
        auto place = place_of(left.thing);
        const bool moved = left.folder && (!place || folder_identity_of(place->folder.get()) != left.folder);
        if (moved || later_texts.waits(left)) {
            later_texts.still(left);
            later.push_back(std::move(left));
            continue;
        }
        // A note of an earlier version whose thing cannot be reached: nothing to do.
        const auto done = place ? settle_at(left, *place, left.item.parent_path(), notes / left.note,
                                            {.now = false, .settled = settled})
                                : std::expected<bool, LaterWork>{true};
        if (!done) {
            later.push_back(std::move(left));
            continue;
        }
        if (*done)
            (void)::unlinkat(listing->fd(), left.note.c_str(), 0);
        else
            wanted_texts.still(left);
    }
    if (later.empty()) return {};
    return [notes, later = std::move(later), reach, &clock, &settled]() mutable {
        settle_later(notes, std::move(later), reach, clock, settled);
    };
}

void sweep(const fs::path& notes, const std::vector<fs::path>& walked,
           const std::vector<fs::path>& trash_folders, base::Clock& clock, Settled& settled) {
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
            (void)put_back_earlier(listing->fd(), name, folder, settled);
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
                (void)put_back_earlier(at.folder, at.name, named, settled);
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
