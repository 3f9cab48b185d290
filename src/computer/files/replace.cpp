#include "computer/files/replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace computer::files {
namespace {

namespace fs = std::filesystem;

base::Locks& locks() {
    static base::Locks table;
    return table;
}

std::string could_not_write(int error) {
    return fmt::format(fmt::runtime(kCouldNotWrite), base::error_text(error));
}

// The file held, opened for writing through its descriptor: whether the agent may write into it in place.
std::expected<base::Fd, int> writable(const acts::Held& place) {
    base::Fd fd{::open(place.at().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!fd.open()) return std::unexpected(errno);
    return fd;
}

// Where a sibling made at `named` (beside the place, through the folder held) lies, as its note names it.
fs::path noted_at(const acts::Held& place, const fs::path& named) {
    return place.path().parent_path() / named.filename();
}

}  // namespace

Lock lock(const fs::path& path) {
    return locks().hold(path.lexically_normal().native());
}

std::expected<Replacement, int> Replacement::begin(const acts::Held& place) {
    bool in_place = false;
    if (place.exists()) {
        if (!place.is_file()) return std::unexpected(EINVAL);
        if (auto fd = writable(place); !fd) return std::unexpected(fd.error());
        // A rename would make another's file the agent's, and a sticky folder would refuse it.
        in_place = place.info().st_uid != ::geteuid();
    }
    const fs::path named = place.named();
    const fs::path name = base::sibling_of(named);
    Noted note{Aside::sibling, place.folder(), noted_at(place, name), place.path()};
    const bool keeps = place.exists() && !in_place;
    auto sibling = base::Sibling::make(named, name, keeps ? base::Keep::mode_and_attributes : base::Keep::nothing,
                                       keeps ? place.at() : fs::path{});
    if (!sibling) return std::unexpected(sibling.error().error);
    if (keeps) {
        // The file's group too, which the new file would otherwise take from the agent or the folder; where
        // the agent cannot give it, the file is written in place instead.
        struct stat made {};
        if (::fstat(sibling->fd(), &made) != 0) return std::unexpected(errno);
        if (made.st_gid != place.info().st_gid && ::fchown(sibling->fd(), -1, place.info().st_gid) != 0) {
            if (errno != EPERM) return std::unexpected(errno);
            in_place = true;
        }
    }
    return Replacement{place, in_place, std::move(note), std::move(*sibling)};
}

std::expected<void, int> Replacement::finish(const Lock&) {
    if (in_place_) return write_in_place();
    auto placed = place_->exists() ? sibling_->put_in_place() : sibling_->put_in_place_new();
    // A failure to flush the folder comes after the rename: the new content is in place by then.
    if (!placed && !sibling_->placed()) return std::unexpected(placed.error().error);
    return {};
}

std::expected<void, int> Replacement::write_in_place() {
    auto into = writable(*place_);
    if (!into) return std::unexpected(into.error());
    auto old = place_->open();
    if (!old) return std::unexpected(old.error());
    const int folder = place_->folder();
    // The old text, kept aside until the write has ended: a write that fails puts it back, and so does the
    // next start after a crash. It is copied first under a name of its own, noted as what a crash leaves to
    // be removed, and takes the name its note gives only once it is whole and on the disk: a start never
    // takes a part of it for the old text.
    const fs::path copying = base::sibling_of(place_->named());
    std::optional<Noted> copying_noted{std::in_place, Aside::sibling, folder, noted_at(*place_, copying),
                                       place_->path()};
    const auto failed = [&](int error) {
        (void)::unlink(copying.c_str());
        return std::unexpected(error);
    };
    if (auto copied = base::copy_new(*old, copying); !copied) return std::unexpected(copied.error());
    Noted::InPlace in_place{.new_text = sibling_->path().filename().native()};
    {
        const base::Fd copy{::open(copying.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        struct stat copied {};
        if (!copy.open() || ::fsync(copy.get()) != 0 || ::fstat(copy.get(), &copied) != 0)
            return failed(errno);
        in_place.kept_size = static_cast<std::uint64_t>(copied.st_size);
    }
    // What the file is as the write begins, noted again after each piece written, with the new text's
    // sibling, which stays until the write has ended: the next start writes the old text back only into the
    // file as a crash left it (known by its bytes where the crash cut a piece short), never over what the
    // member saved since.
    if (::fstat(into->get(), &in_place.file) != 0) return failed(errno);
    const fs::path kept = base::sibling_of(place_->named());
    Noted note{Aside::kept, folder, noted_at(*place_, kept), place_->path(), &in_place};
    if (auto named = base::rename_new(copying, kept); !named) return failed(named.error());
    copying_noted.reset();
    (void)base::sync_folder(place_->named().parent_path());
    const auto noted_now = [&] {
        struct stat now {};
        if (::fstat(into->get(), &now) == 0) note.now(now);
    };
    const auto drop_kept = [&] { (void)::unlink(kept.c_str()); };
    if (auto written = base::copy_into(sibling_->fd(), into->get(), noted_now); !written) {
        const base::Fd back{::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (!back.open() || !base::copy_into(back.get(), into->get(), noted_now)) {
            note.keep();
            return std::unexpected(written.error());
        }
        drop_kept();
        return std::unexpected(written.error());
    }
    drop_kept();
    return {};
}

std::expected<void, std::string> replace(const Lock& held, const acts::Held& file, std::string_view bytes) {
    // A change of a file in place: a file gone meanwhile is not made anew.
    if (!file.exists()) return std::unexpected(could_not_write(ENOENT));
    auto replacement = Replacement::begin(file);
    if (!replacement) return std::unexpected(could_not_write(replacement.error()));
    if (auto wrote = base::write_all(replacement->fd(), bytes); !wrote)
        return std::unexpected(could_not_write(wrote.error()));
    if (auto done = replacement->finish(held); !done) return std::unexpected(could_not_write(done.error()));
    return {};
}

}  // namespace computer::files
