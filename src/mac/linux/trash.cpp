// The desktop Trash that Linux file managers share (the freedesktop.org Trash layout): the item moves into
// the Trash's `files` folder and an entry in its `info` folder records where it was and when it was deleted,
// so the member can put it back from their file manager. The home Trash is ~/.local/share/Trash (under
// XDG_DATA_HOME when that is set); an item on another file system goes to that volume's own .Trash-<uid>,
// since a rename cannot cross file systems. The info entry is what tells one item from another that takes
// its name once the Trash is emptied; it goes when the item leaves the Trash.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/home.hpp"
#include "base/url.hpp"
#include "mac/trash.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInfoSuffix = ".trashinfo";

struct Place {
    fs::path trash;  // the folder holding `files` and `info`
    fs::path base;   // what the recorded original paths are written relative to; empty: absolute
};

// The original path as the info entry records it: each segment escaped, the "/" between them kept.
std::string recorded(const fs::path& original, const fs::path& base) {
    const fs::path written = base.empty() ? original : original.lexically_relative(base);
    std::string out;
    bool first = true;
    for (const auto& part : written) {
        if (part == "/") {
            out += '/';
            continue;
        }
        if (!first && !out.ends_with('/')) out += '/';
        out += base::url::percent(part.native());
        first = false;
    }
    return out;
}

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::expected<void, int> made(const fs::path& folder, mode_t mode) {
    if (mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return {};
    return std::unexpected(errno);
}

// The Trash and its two folders, made when missing. A Trash that is a link, or a folder someone else owns
// (on a shared volume, say), is not used: what goes in there would land where they chose.
std::expected<void, int> ready(const fs::path& trash) {
    for (const auto& folder : {trash, trash / "files", trash / "info"}) {
        if (auto done = made(folder, 0700); !done) return done;
        struct stat made_here {};
        if (lstat(folder.c_str(), &made_here) != 0) return std::unexpected(errno);
        if (!S_ISDIR(made_here.st_mode) || made_here.st_uid != getuid()) return std::unexpected(EACCES);
    }
    return {};
}

std::optional<Place> home_trash() {
    fs::path data;
    if (const char* set = std::getenv("XDG_DATA_HOME"); set && set[0] == '/') {
        data = set;
    } else if (const auto home = base::home_folder()) {
        data = *home / ".local" / "share";
    } else {
        return std::nullopt;
    }
    std::error_code ignored;
    fs::create_directories(data, ignored);
    return Place{data / "Trash", {}};
}

// The top folder of the file system the folder lies on.
fs::path top_of(fs::path folder) {
    struct stat here {};
    if (stat(folder.c_str(), &here) != 0) return folder;
    while (folder.has_relative_path()) {
        const fs::path up = folder.parent_path();
        struct stat above {};
        if (stat(up.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        folder = up;
    }
    return folder;
}

// The longest name a folder entry may have.
constexpr std::size_t kLongestTrashName = 255;

// The text cut to at most `most` bytes, never inside a character.
std::string_view cut_to(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text;
    text = text.substr(0, most);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.remove_suffix(1);
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
    return text;
}

// The leaf name for the n-th try: "a.txt", then "a.2.txt", "a.3.txt", …. A name whose info entry would be
// longer than a name may be (the name and ".trashinfo") is cut short before its extension, as file managers
// cut it, and numbered the same way; the info entry keeps the whole of where it came from.
std::string numbered(const fs::path& leaf, int n) {
    const std::string number = n == 1 ? "" : fmt::format(".{}", n);
    const fs::path stem_part = leaf.stem();
    const fs::path extension_part = leaf.extension();
    std::string_view stem = stem_part.native();
    std::string_view extension = extension_part.native();
    const std::size_t most = kLongestTrashName - kInfoSuffix.size();
    // An extension too long to keep whole is no extension to keep.
    if (extension.size() > most / 2) {
        stem = leaf.native();
        extension = {};
    }
    const std::size_t room = most - number.size() - extension.size();
    return fmt::format("{}{}{}", cut_to(stem, room), number, extension);
}

// Claims a free name in the Trash by creating its info entry exclusively, so that two trashings of the same
// name at once never share one; then moves the item (reached at `at`) in under that name.
std::expected<fs::path, int> move_in(const fs::path& item, const fs::path& at, const Place& place) {
    if (auto done = ready(place.trash); !done) return std::unexpected(done.error());
    const std::string info_text =
        fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", recorded(item, place.base), local_time_now());
    const fs::path leaf = item.filename();
    for (int n = 1;; ++n) {
        const std::string name = numbered(leaf, n);
        const fs::path info = place.trash / "info" / (name + std::string(kInfoSuffix));
        const fs::path target = place.trash / "files" / name;
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        const bool written =
            write(fd, info_text.data(), info_text.size()) == static_cast<ssize_t>(info_text.size());
        const int write_error = errno;
        close(fd);
        struct stat taken {};
        // A file left in `files` without its entry still holds the name.
        if (!written || lstat(target.c_str(), &taken) == 0) {
            unlink(info.c_str());
            if (!written) return std::unexpected(write_error);
            continue;
        }
        if (rename(at.c_str(), target.c_str()) != 0) {
            const int move_error = errno;
            unlink(info.c_str());
            return std::unexpected(move_error);
        }
        return target;
    }
}

// The info entry of an item in a Trash's `files` folder; nothing for a path that lies elsewhere.
std::optional<fs::path> info_of(const fs::path& path) {
    if (base::has_nul(path.native()) || !path.has_filename() || path.parent_path().filename() != "files")
        return std::nullopt;
    return path.parent_path().parent_path() / "info" / (path.filename().native() + std::string(kInfoSuffix));
}

// The value of the line "{key}=…" of an info entry.
std::string value_of(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return {};
}

// An info entry is a few lines; one larger than this is no entry this Trash wrote.
constexpr std::size_t kLongestInfo = 64 * 1024;

struct LinuxTrash final : Trash {
    std::expected<std::optional<fs::path>, std::string> put(const fs::path& given,
                                                            const fs::path& at) override {
        if (base::has_nul(given.native()) || base::has_nul(at.native()))
            return std::unexpected(base::error_text(EINVAL));
        std::error_code failed;
        fs::path item = fs::absolute(given, failed);
        while (item.has_relative_path() && item.filename().empty())
            item = item.parent_path();  // "folder/" is the folder
        if (failed) return std::unexpected(base::error_text(failed.value()));
        const fs::path& moving = at.empty() ? item : at;
        struct stat there {};
        if (lstat(moving.c_str(), &there) != 0) return std::unexpected(base::error_text(errno));
        if (!item.has_relative_path()) return std::unexpected(base::error_text(EBUSY));

        const auto home = home_trash();
        if (!home) return std::unexpected(base::error_text(ENOENT));
        auto moved = move_in(item, moving, *home);
        if (!moved && moved.error() == EXDEV) {
            const fs::path top = top_of(item.parent_path());
            moved = move_in(item, moving, Place{top / fmt::format(".Trash-{}", getuid()), top});
        }
        if (!moved) return std::unexpected(base::error_text(moved.error()));
        return std::optional<fs::path>{*moved};
    }

    std::optional<Record> record(const fs::path& path) override {
        const auto info = info_of(path);
        if (!info) return std::nullopt;
        base::Fd fd{open(info->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
        struct stat there {};
        if (!fd.open() || fstat(fd.get(), &there) != 0 || !S_ISREG(there.st_mode)) return std::nullopt;
        auto text = base::read_up_to(fd, kLongestInfo);
        if (!text || !text->starts_with("[Trash Info]\n")) return std::nullopt;
        return Record{value_of(*text, "Path"), value_of(*text, "DeletionDate")};
    }

    void forget(const fs::path& path) override {
        if (const auto info = info_of(path)) unlink(info->c_str());
    }

    std::optional<fs::path> find(const fs::path& given, std::uint64_t device, std::uint64_t inode) override {
        if (base::has_nul(given.native()) || !given.is_absolute()) return std::nullopt;
        std::vector<Place> places;
        if (auto home = home_trash()) places.push_back(std::move(*home));
        const fs::path top = top_of(given.parent_path());
        places.push_back(Place{top / fmt::format(".Trash-{}", getuid()), top});
        for (const auto& place : places) {
            const std::string from = recorded(given, place.base);
            auto entries = base::Folder::open(place.trash / "info");
            if (!entries) continue;
            std::vector<std::string> names;
            while (const auto entry = entries->next())
                if (entry->name.ends_with(kInfoSuffix)) names.emplace_back(entry->name);
            for (const auto& name : names) {
                const fs::path info = place.trash / "info" / name;
                const fs::path item =
                    place.trash / "files" / name.substr(0, name.size() - kInfoSuffix.size());
                const auto said = record(item);
                if (!said || said->from != from) continue;
                struct stat there {};
                if (lstat(item.c_str(), &there) != 0) {
                    // Written down before a move that never took place.
                    if (errno == ENOENT) unlink(info.c_str());
                    continue;
                }
                if (static_cast<std::uint64_t>(there.st_dev) == device &&
                    static_cast<std::uint64_t>(there.st_ino) == inode)
                    return item;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

template <>
std::unique_ptr<Trash> built_in<Trash>() {
    return std::make_unique<LinuxTrash>();
}

}  // namespace mac
