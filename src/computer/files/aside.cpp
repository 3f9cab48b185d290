#include "computer/files/aside.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/say.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;

// The mark that the look for earlier holding folders has seen everything.
constexpr std::string_view kSwept = "swept";
// How many plain names beside its place an item put back tries.
constexpr int kPutBackTries = 100;
// A note is three texts, each ended by a NUL, which no path holds: what is set aside, the thing, the item.
constexpr char kEnd = '\0';
constexpr std::string_view kKinds[] = {"sibling", "kept", "holding"};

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

// Puts back everything the holding folder `holding` in `folder` holds, says so with `item_of` each entry's
// place, and removes the holding folder once it is empty.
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

// The old text kept aside goes back into its file, or takes the file's name where the file is gone. Whether
// the note is settled.
bool write_back(const Place& kept, const fs::path& item) {
    const base::Fd old{::openat(kept.folder.get(), kept.name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info;
    if (!old.open() || ::fstat(old.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    auto file = place_of(item);
    if (!file) return false;
    const base::Fd into{::openat(file->folder.get(), file->name.c_str(),
                                 O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!into.open()) {
        if (errno != ENOENT) return false;
        if (!base::rename_free(kept.folder.get(), kept.name.c_str(), file->folder.get(), file->name.c_str()))
            return false;
    } else {
        if (::fstat(into.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        if (!base::copy_into(old.get(), into.get())) return false;
        (void)::unlinkat(kept.folder.get(), kept.name.c_str(), 0);
    }
    base::say(kOldTextBack, tilde(item));
    return true;
}

// Settles one note; whether it is settled (a note that is not stays for the next start).
bool settle_one(std::string_view kind, const fs::path& thing, const fs::path& item) {
    auto place = place_of(thing);
    if (!place) return true;
    const int folder = place->folder.get();
    if (kind == kKinds[0] || kind == kKinds[1]) {
        struct stat info;
        if (!base::is_sibling(place->name) ||
            ::fstatat(folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            return true;
        if (kind == kKinds[1]) return write_back(*place, item);
        (void)::unlinkat(folder, place->name.c_str(), 0);
        return true;
    }
    if (kind != kKinds[2]) return true;
    const auto uuid = uuid_in(place->name, kHolding);
    if (!uuid) return true;
    // Confirmed: what is left of the item goes. Not yet: the item goes back.
    const std::string confirmed = fmt::format(fmt::runtime(kConfirmed), *uuid);
    if (is_folder_at(folder, confirmed.c_str()))
        (void)base::remove_tree(base::through(folder) / confirmed);
    if (is_folder_at(folder, place->name.c_str())) empty_holding(folder, place->name, item.parent_path());
    return true;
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

Noted::Noted(Aside kind, const fs::path& thing, const fs::path& item) {
    const fs::path folder = notes_folder();
    if (folder.empty() || base::has_nul(thing.native()) || base::has_nul(item.native())) return;
    (void)::mkdir(folder.c_str(), 0700);
    const fs::path note = folder / base::uuid4();
    base::Fd fd{::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)};
    if (!fd.open()) return;
    std::string text{kKinds[static_cast<int>(kind)]};
    for (const auto& part : {thing.native(), item.native()}) {
        text += kEnd;
        text += part;
    }
    text += kEnd;
    if (!base::write_all(fd.get(), text)) {
        ::unlink(note.c_str());
        return;
    }
    note_ = note;
}

Noted::~Noted() {
    if (!note_.empty()) ::unlink(note_.c_str());
}

Noted::Noted(Noted&& other) noexcept : note_(std::exchange(other.note_, {})) {}

void settle(const fs::path& notes) {
    auto listing = base::Folder::open(notes);
    if (!listing) return;
    std::vector<std::string> names;
    while (const auto entry = listing->next())
        if (base::is_uuid(entry->name)) names.emplace_back(entry->name);
    for (const auto& name : names) {
        const base::Fd fd{::openat(listing->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        struct stat info;
        if (!fd.open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto text = base::read_up_to(fd, 3 * 4096);
        std::vector<std::string_view> parts;
        for (std::string_view rest = text ? std::string_view{*text} : std::string_view{};;) {
            const std::size_t end = rest.find(kEnd);
            if (end == std::string_view::npos) break;
            parts.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
        // A note cut short by the end of the process that wrote it was made before its thing: nothing to do.
        const bool settled =
            parts.size() != 3 || settle_one(parts[0], fs::path{parts[1]}, fs::path{parts[2]});
        if (settled) (void)::unlinkat(listing->fd(), name.c_str(), 0);
    }
}

void sweep(const fs::path& notes, const std::vector<fs::path>& walked, const std::vector<fs::path>& trash_folders,
           base::Clock& clock) {
    const fs::path mark = notes / kSwept;
    struct stat info;
    if (::lstat(mark.c_str(), &info) == 0) return;
    const base::Instant began = clock.now();
    const fs::path home = resolved(computer::home());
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
        std::deque<std::string> queue{""};
        while (!queue.empty() && !spent()) {
            const std::string relative = std::move(queue.front());
            queue.pop_front();
            const fs::path named = relative.empty() ? start : start / relative;
            auto listing = base::Folder::below(root.get(), relative);
            if (!listing) continue;
            std::vector<std::string> earlier;
            while (const auto entry = listing->next()) {
                if (spent()) break;
                ++seen;
                if (entry->name.starts_with('.')) {
                    if (uuid_in(entry->name, kEarlierHolding)) earlier.emplace_back(entry->name);
                    continue;
                }
                if (entry->type != DT_DIR && entry->type != DT_UNKNOWN) continue;
                if (!is_folder_at(listing->fd(), entry->name.data())) continue;
                if (acts::private_place(home, named / entry->name)) continue;
                queue.push_back(relative.empty() ? std::string(entry->name)
                                                 : relative + "/" + std::string(entry->name));
            }
            for (const auto& name : earlier)
                (void)put_back_earlier(listing->fd(), name, named);
        }
    }
    if (stopped) return;
    (void)::mkdir(notes.c_str(), 0700);
    (void)base::write_whole(mark, "");
}

std::expected<std::string, int> put_back(int holding, int folder, const std::string& name) {
    const bool a_folder = is_folder_at(holding, name.c_str());
    const fs::path plain{name};
    const std::string stem = a_folder || !plain.has_extension() ? name : plain.stem().native();
    const std::string extension = a_folder || !plain.has_extension() ? "" : plain.extension().native();
    for (int n = 0; n <= kPutBackTries; ++n) {
        const std::string taken = n == 0   ? name
                                  : n == 1 ? fmt::format(fmt::runtime(kPutBackName), stem, extension)
                                           : fmt::format(fmt::runtime(kPutBackNameAgain), stem, n, extension);
        auto renamed = base::rename_free(holding, name.c_str(), folder, taken.c_str());
        if (renamed) return taken;
        if (renamed.error() != EEXIST) return std::unexpected(renamed.error());
    }
    return std::unexpected(EEXIST);
}

}  // namespace computer::files
