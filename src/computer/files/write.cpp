#include "computer/files/write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/archive/unpack.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/copy.hpp"
#include "computer/files/replace.hpp"
#include "computer/files/target.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

// Whether the act names a folder: its path ends in "/", white space after it aside.
bool names_a_folder(std::string_view text) {
    return base::text::trim_end(text).ends_with('/');
}

// Whether anything is at the path itself; a link counts, wherever it leads.
bool taken(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

const Json& digest_in(const Json& state) {
    static const Json kNone;
    if (!state.is_object()) return kNone;
    const auto found = state.find("sha256");
    return found == state.end() ? kNone : *found;
}

Json with_from(Json entry, const fs::path& from) {
    entry["from"] = tilde(from);
    return entry;
}

// The file the guard held copied to a new file `to` of its kind, made at `to_at` (a path through the folder
// held for it, open at `folder`).
Changed copy_one(Computer& computer, const acts::Held& source, const fs::path& to, const fs::path& to_at,
                 int folder) {
    const fs::path& from = source.path();
    const std::string kind = acts::kind_of(from);
    if (acts::kind_of(to) != kind)
        return refused(kKeepsKind, kind.empty() ? std::string(kNoExtension) : "." + kind);
    if (taken(to_at)) return refused(kCopyExists, tilde(to));

    const Json before = acts::file_state(source);
    auto opened = source.open();
    if (!opened) return refused(kCouldNotCopy, base::error_text(opened.error()));
    // Made under a hidden name of its own beside the copy, noted first, and named only once it is whole: a
    // crash leaves nothing under the copy's name that a member could take for the finished copy.
    const fs::path making = base::sibling_of(to_at);
    Noted noted{Aside::sibling, folder, to.parent_path() / making.filename(), to};
    if (auto copied = base::copy_new(*opened, making); !copied)
        return refused(kCouldNotCopy, base::error_text(copied.error()));
    const Json after = acts::file_state(making);
    if (digest_in(after) != digest_in(before)) {
        ::unlink(making.c_str());
        return refused(kNotWhole, acts::leaf_of(to));
    }
    // Never over a file that appeared at `to` since the look above.
    if (auto named = base::rename_new(making, to_at); !named) {
        ::unlink(making.c_str());
        if (named.error() == EEXIST) return refused(kCopyExists, tilde(to));
        return refused(kCouldNotCopy, base::error_text(named.error()));
    }
    acts::carry_copied(computer, from, before, to, after);
    return acts::with_witness(
        acts::ok(fmt::format(fmt::runtime(kCopied), acts::leaf_of(from), tilde(to)),
                 acts::record("copied", acts::leaf_of(to), true)),
        {acts::seen(from, before, nullptr), with_from(acts::seen(to, nullptr, after), from)});
}

}  // namespace

std::unexpected<std::string> refused(std::string_view text, std::string_view value) {
    return std::unexpected(fmt::format(fmt::runtime(text), value));
}

decltype(write_checked) write_checked;
decltype(move_checked) move_checked;

Changed write_file(Computer& computer, const std::vector<std::string>& folders, std::string_view path,
                   std::string_view text) {
    auto guarded = acts::hold(folders, path, false);
    if (!guarded) return std::unexpected(std::move(guarded.error()));
    const fs::path& file = guarded->path();
    const std::string name = acts::leaf_of(file);

    // The folders made, the state taken and the file written all go through the place the guard held.
    if (names_a_folder(path)) {
        if (auto made = guarded->make_folders(true); !made)
            return refused(kCouldNotMakeThatFolder, base::error_text(made.error()));
        return acts::ok(fmt::format(fmt::runtime(kMadeFolder), tilde(file)),
                        acts::record("wrote", name, true));
    }
    if (std::ranges::find(kNotWrittenWhole, acts::kind_of(file)) != kNotWrittenWhole.end())
        return std::unexpected(std::string(kOnlyText));
    if (auto made = guarded->make_folders(false); !made)
        return refused(kCouldNotMakeItsFolder, base::error_text(made.error()));

    // From the look at its state to the rename, no other change of this file lands in between.
    const files::Lock lock = files::lock(file);
    const bool exists = guarded->exists();
    // A folder, a pipe or a device is never written whole, read or not.
    if (exists && !guarded->is_file()) return refused(kNotAFile, name);
    const Json before = acts::file_state(*guarded);
    if (exists) {
        switch (acts::freshness(computer, file, before)) {
            case acts::Freshness::never_read:
                return refused(kNotRead, name);
            case acts::Freshness::changed:
                return refused(kNotWrittenChanged, name);
            case acts::Freshness::known:
                break;
        }
        write_checked(file);
        if (!guarded->at_its_name()) return refused(kNotWrittenChanged, name);
        // Written beside it and renamed over it: the old text stays whole until the new one is all there,
        // and a second name the file has elsewhere (a hard link) keeps the old one.
        if (auto replaced = files::replace(lock, *guarded, text); !replaced)
            return std::unexpected(std::move(replaced.error()));
    } else {
        write_checked(file);
        // A new file is put in place only where nothing stands: of two acts writing one new file, the later
        // finds the earlier's file, which it has not read, and nothing made there meanwhile is replaced.
        auto replacement = files::Replacement::begin(*guarded);
        if (!replacement) return refused(kCouldNotWrite, base::error_text(replacement.error()));
        if (auto wrote = base::write_all(replacement->fd(), text); !wrote)
            return refused(kCouldNotWrite, base::error_text(wrote.error()));
        if (auto placed = replacement->finish(lock); !placed) {
            if (placed.error() == EEXIST) return refused(kNotRead, name);
            return refused(kCouldNotWrite, base::error_text(placed.error()));
        }
    }

    const Json after = acts::state_now(*guarded);
    acts::know(computer, file, after);
    return acts::with_witness(acts::ok(fmt::format(fmt::runtime(kWrote), exists ? kReplaced : kWroteNew, name,
                                                   base::text::count(text)),
                                       acts::record("wrote", name, true)),
                              {acts::seen(file, before, after)});
}

Changed copy_file(Computer& computer, const std::vector<std::string>& folders, std::string_view from,
                  std::string_view to) {
    auto archived = archive::copy(folders, from, to);
    if (!archived) return std::unexpected(std::move(archived.error()));
    if (*archived) return std::move(**archived);

    // Both places held: what is copied is what was checked, and the copy lands where the guard said.
    auto source = acts::hold(folders, from, true);
    if (!source) return std::unexpected(std::move(source.error()));
    auto target = acts::hold(folders, to, false);
    if (!target) return std::unexpected(std::move(target.error()));
    const fs::path& from_path = source->path();
    const bool into = names_a_folder(to) || target->is_folder();

    if (source->is_folder()) {
        fs::path destination = target->path();
        if (into && !from_path.has_filename()) return std::unexpected(std::string(kNothingToCopy));
        if (auto made = target->make_folders(into); !made)
            return refused(kCouldNotMakeThatFolder, base::error_text(made.error()));
        fs::path made_at = target->named();
        if (into) {
            destination /= from_path.filename();
            made_at = target->at() / from_path.filename();
        }
        auto files = copy_folder(from_path, destination, source->at(), made_at);
        if (!files) return std::unexpected(std::move(files.error()));
        return acts::ok(
            fmt::format(fmt::runtime(kCopiedFolder), acts::leaf_of(destination), tilde(destination), *files),
            acts::record("copied", acts::leaf_of(destination), true));
    }

    if (into) {
        if (auto made = target->make_folders(true); !made)
            return refused(kCouldNotMakeThatFolder, base::error_text(made.error()));
        if (!from_path.has_filename()) return std::unexpected(std::string(kNothingToCopy));
        return copy_one(computer, *source, target->path() / from_path.filename(),
                        target->at() / from_path.filename(), target->fd());
    }
    if (auto made = target->make_folders(false); !made)
        return refused(kCouldNotMakeItsFolder, base::error_text(made.error()));
    return copy_one(computer, *source, target->path(), target->named(), target->folder());
}

Changed move_file(Computer& computer, const std::vector<std::string>& folders, std::string_view from,
                  std::string_view to) {
    // What may move is what may go to the Trash or be erased, held as itself: a link moves as the link.
    auto source = target(folders, from);
    if (!source) return std::unexpected(std::move(source.error()));
    auto target = acts::hold(folders, to, false);
    if (!target) return std::unexpected(std::move(target.error()));
    const fs::path& from_path = source->path();

    // The destination as the folder held for it and its name there.
    fs::path destination = target->path();
    int folder = -1;
    std::string name;
    if (names_a_folder(to)) {
        if (auto made = target->make_folders(true); !made)
            return refused(kCouldNotMakeThatFolder, base::error_text(made.error()));
        destination /= from_path.filename();
        folder = target->fd();
        name = from_path.filename().native();
    } else {
        if (auto made = target->make_folders(false); !made)
            return refused(kCouldNotMakeItsFolder, base::error_text(made.error()));
        if (target->exists()) return refused(kMoveExists, tilde(destination));
        folder = target->folder();
        name = target->names().front();
    }
    struct stat info;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return refused(kMoveExists, tilde(destination));

    const Json before = file_state(*source);
    move_checked(destination);
    if (!source->at_its_name())
        return std::unexpected(fmt::format(fmt::runtime(acts::kChanging), base::text::trim(from)));
    // The rename refuses a destination that appeared since the look above rather than replace it.
    if (auto moved = base::rename_free(source->folder(), source->names().front().c_str(), folder, name.c_str());
        !moved) {
        if (moved.error() == EEXIST) return refused(kMoveExists, tilde(destination));
        return refused(kCouldNotMove, base::error_text(moved.error()));
    }
    acts::carry_moved(computer, from_path, destination);

    Json answer = acts::ok(fmt::format(fmt::runtime(kMoved), acts::leaf_of(from_path), tilde(destination)),
                           acts::record("moved", acts::leaf_of(from_path), true));
    if (before.is_null()) return answer;
    Json after = nullptr;
    if (names_a_folder(to)) {
        if (auto moved = target->entry(name)) after = acts::file_state(*moved);
    } else {
        after = acts::state_now(*target);
    }
    return acts::with_witness(std::move(answer),
                              {with_from(acts::seen(destination, before, after), from_path)});
}

}  // namespace computer::files
