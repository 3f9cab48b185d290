#include "computer/files/archive/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <functional>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"
#include "computer/details/mac.hpp"
#include "computer/files/archive/pack.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/write.hpp"

namespace computer::files::archive {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kPackInside =
    "Nothing was packed: {} is inside an archive \u2014 Copy it to a folder first, then Copy that to {}.";
constexpr std::string_view kTargetExists =
    "{} already exists \u2014 nothing was unpacked. Give it another name.";
constexpr std::string_view kEntryNotIn = "{} is not in {}.";
constexpr std::string_view kTooMany =
    "Nothing was unpacked: {} holds more than 10000 entries, more than wenlox unpacks at once.";
constexpr std::string_view kLockedArchive =
    "Nothing was unpacked: {} is encrypted ({}), and wenlox does not unpack a locked archive.";
// Framed `never`.
constexpr std::string_view kLink =
    "Nothing was unpacked: {} holds a link ({}), and wenlox makes no link and follows none.";
constexpr std::string_view kTooLarge =
    "Nothing was unpacked: {} holds {} unpacked, more than the 2048.0 MB wenlox unpacks at once.";
constexpr std::string_view kCannotMake = "Could not make {}: {}";
constexpr std::string_view kCannotMakeFolderOf = "Could not make {}'s folder: {}";
constexpr std::string_view kTwice = "Nothing was unpacked: {} holds {} twice.";
constexpr std::string_view kCannotWrite = "Could not write {}: {}";
constexpr std::string_view kCannotUnpack = "Could not unpack {}: {}";
// The archive's name and the most in megabytes.
constexpr std::string_view kUnpacksTooMuch =
    "Nothing was unpacked: {} unpacks to more than the {} wenlox unpacks at once.";
// Framed `never`.
constexpr std::string_view kLinkLeaves =
    "Nothing was unpacked: {} holds a link ({}) that leads outside what it unpacks to.";
// The entry and the archive's name.
constexpr std::string_view kUnpackedLargerThanSaid =
    "Nothing was unpacked: {} in {} is larger than its archive says.";
constexpr std::string_view kCopiedOne = "Copied {} out of {} to {}. The archive is as it was.{}";
constexpr std::string_view kUnpackedFolder =
    "Unpacked {}/ of {} to {}/ ({} files, {}). The archive is as it was.{}";
constexpr std::string_view kUnpackedWhole = "Unpacked {} to {}/ ({} files, {}). The archive is as it was.{}";

constexpr std::size_t kUnpackChunk = 256 * 1024;
// The owner may always read and write what was unpacked; execute bits come from the archive, and so do the
// group's and others' read bits, but never their write bits.
constexpr std::uint32_t kOwnerReadWrite = 0600;
constexpr std::uint32_t kFromArchive = 0155;

std::string megabytes(std::uint64_t bytes) {
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

// The archive's limits, tested on its directory before anything is made.
std::optional<std::string> beyond_limits(std::string_view leaf, const std::vector<Entry>& chosen) {
    if (chosen.size() > kMostItems) return fmt::format(fmt::runtime(kTooMany), leaf);
    if (auto locked = std::ranges::find_if(chosen, &Entry::is_encrypted); locked != chosen.end())
        return fmt::format(fmt::runtime(kLockedArchive), leaf, locked->name);
    if (auto link = std::ranges::find_if(chosen, &Entry::is_link); link != chosen.end())
        return acts::why("never", fmt::format(fmt::runtime(kLink), leaf, link->name));
    std::uint64_t recorded = 0;
    for (const Entry& entry : chosen)
        recorded = entry.size > UINT64_MAX - recorded ? UINT64_MAX : recorded + entry.size;
    if (recorded > kMostBytes) return fmt::format(fmt::runtime(kTooLarge), leaf, megabytes(recorded));
    return std::nullopt;
}

// Sets the quarantine value, when there is one, on what was made.
std::expected<void, int> mark(const fs::path& made, const std::optional<std::string>& quarantine) {
    return details::mac::quarantine(made, quarantine);
}

// Makes the folders of `relative` below the folder open at `root`, each one that was not there yet with the
// quarantine value (also a folder the archive names only through the paths of its entries), and opens the
// last. Each is entered without following a link: what stands there must be a folder of this unpacking,
// never a link leading elsewhere, however it was swapped in meanwhile.
std::expected<base::Fd, int> make_folders(int root, std::string_view relative,
                                          const std::optional<std::string>& quarantine) {
    base::Fd here{::fcntl(root, F_DUPFD_CLOEXEC, 0)};
    if (!here.open()) return std::unexpected(errno);
    for (std::size_t from = 0; from < relative.size();) {
        std::size_t end = relative.find('/', from);
        if (end == std::string_view::npos) end = relative.size();
        const std::string name{relative.substr(from, end - from)};
        from = end + 1;
        const bool made = ::mkdirat(here.get(), name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) return std::unexpected(errno);
        base::Fd next{::openat(here.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!next.open()) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
        if (made)
            if (auto marked = mark(base::through(next.get()), quarantine); !marked)
                return std::unexpected(marked.error());
        here = std::move(next);
    }
    return here;
}

// Whether every part of a name below the target is one to write: with `Kept::shown`, no hidden part. Entries
// were read without "." and ".." parts, so a name that passes stays below the target.
bool written(std::string_view relative, Kept kept) {
    if (relative.empty()) return false;
    for (std::size_t from = 0; from <= relative.size();) {
        std::size_t end = relative.find('/', from);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(from, end - from);
        if (part.empty() || (kept == Kept::hidden_too ? resource_forks(part) : never_shown(part)))
            return false;
        from = end + 1;
    }
    return true;
}

// Whether a link at `name` to `target` leads below the folder it is unpacked into, however the other links
// made there point: a relative target whose ".." parts all come first and climb no higher than the link's
// own folder, whose folders are real ones (they are made and entered without following a link). A ".."
// after a name could climb out of wherever a link of that name leads.
bool stays_inside(std::string_view name, std::string_view target) {
    if (target.empty() || target.starts_with('/') || base::has_nul(target)) return false;
    auto above = std::ranges::count(name, '/');
    bool named = false;
    for (std::size_t from = 0; from <= target.size();) {
        std::size_t end = target.find('/', from);
        if (end == std::string_view::npos) end = target.size();
        const std::string_view part = target.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..")
            named = true;
        else if (named || --above < 0)
            return false;
    }
    return true;
}

// Empties the folder, its own links removed and never followed.
void emptied(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator at{folder, error}, end; !error && at != end; at.increment(error))
        (void)base::remove_tree(at->path());
}

struct Writing {
    Reader& reader;
    const fs::path& archive;
    std::string leaf;
    const std::optional<std::string>& quarantine;
    Kept kept = Kept::shown;
    std::uint64_t most = kMostBytes;
    // The target of each link to make, by the entry's index: read and tested before anything is written.
    std::map<std::uint64_t, std::string> links;
    Unpacked done;
    bool made = false;  // the target was made, so a failure removes it

    // Hands the entry's data to `take` piece by piece, and tells how many bytes it came to. The data is cut
    // one byte past its recorded size (or past `left`), so an entry that lies about its size gives one byte
    // more than its record admits, and no more.
    std::expected<std::uint64_t, std::string> drained(
        EntryData& data, const Entry& entry, std::uint64_t left,
        const std::function<std::expected<void, std::string>(std::string_view)>& take) {
        const std::uint64_t cut = std::min(left, entry.size) + 1;
        std::uint64_t got = 0;
        std::array<char, kUnpackChunk> chunk;
        while (got < cut) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), cut - got));
            const auto read = data.read(chunk.data(), want);
            if (!read)
                return std::unexpected(fmt::format(fmt::runtime(kCannotUnpack), entry.name, read.error()));
            if (*read == 0) break;
            got += *read;
            if (got > entry.size)
                return std::unexpected(fmt::format(fmt::runtime(kUnpackedLargerThanSaid), entry.name, leaf));
            if (got > left)
                return std::unexpected(fmt::format(fmt::runtime(kUnpacksTooMuch), leaf, megabytes(most)));
            if (auto taken = take({chunk.data(), *read}); !taken)
                return std::unexpected(std::move(taken.error()));
        }
        return got;
    }

    // Reads the target of every link among the entries and tests that it stays inside; the refusal of the
    // first that cannot be read or leads out.
    std::expected<void, std::string> read_links(const std::vector<Entry>& all) {
        for (const Entry& entry : all) {
            if (!entry.is_link) continue;
            if (entry.size >= PATH_MAX)
                return std::unexpected(
                    fmt::format(fmt::runtime(kCannotWrite), entry.name, base::error_text(ENAMETOOLONG)));
            auto data = fetch(reader, entry, entry.name, archive);
            if (!data) return std::unexpected(std::move(data.error()));
            std::string target;
            auto read = drained(*data, entry, entry.size, [&](std::string_view piece) {
                target += piece;
                return std::expected<void, std::string>{};
            });
            if (!read) return std::unexpected(std::move(read.error()));
            if (!stays_inside(entry.name, target))
                return std::unexpected(
                    acts::why("never", fmt::format(fmt::runtime(kLinkLeaves), leaf, entry.name)));
            links.emplace(entry.index, std::move(target));
        }
        return {};
    }

    // One link entry, read by `read_links`, as the new link `name` in the folder open at `folder`.
    std::expected<void, std::string> link(const Entry& entry, int folder, const std::string& name,
                                          std::string_view relative) {
        const auto target = links.find(entry.index);
        if (target == links.end() || base::has_nul(name))
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotWrite), relative, base::error_text(EINVAL)));
        if (::symlinkat(target->second.c_str(), folder, name.c_str()) != 0) {
            if (errno == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kTwice), leaf, entry.name));
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotWrite), relative, base::error_text(errno)));
        }
        made = true;
        return {};
    }

    // One file entry into the new file `name` of the folder open at `folder`; `relative` names it in the
    // texts.
    std::expected<void, std::string> file(const Entry& entry, int folder, const std::string& name,
                                          std::string_view relative) {
        auto data = fetch(reader, entry, entry.name, archive);
        if (!data) return std::unexpected(std::move(data.error()));
        base::Fd out{base::has_nul(name)
                         ? -1
                         : ::openat(folder, name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666)};
        if (!out.open()) {
            if (errno == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kTwice), leaf, entry.name));
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotWrite), relative, base::error_text(errno)));
        }
        made = true;
        const auto cannot = [&](std::string_view error) {
            return std::unexpected(fmt::format(fmt::runtime(kCannotUnpack), entry.name, error));
        };

        // Within what is left of the budget.
        const auto got = drained(*data, entry, most - done.bytes,
                                 [&](std::string_view piece) -> std::expected<void, std::string> {
                                     if (auto wrote = base::write_all(out.get(), piece); !wrote)
                                         return cannot(base::error_text(wrote.error()));
                                     return {};
                                 });
        if (!got) return std::unexpected(std::move(got.error()));
        // A failure to set the permissions leaves those the file was made with, which are no wider.
        if (entry.mode) (void)::fchmod(out.get(), kOwnerReadWrite | (*entry.mode & kFromArchive));
        if (auto marked = mark(base::through(out.get()), quarantine); !marked)
            return cannot(base::error_text(marked.error()));
        if (::close(out.release()) != 0) return cannot(base::error_text(errno));
        done.files += 1;
        done.bytes += *got;
        return {};
    }

    // The entries below the new folder made at `target`, which the texts call `shown`.
    std::expected<void, std::string> below(const fs::path& target, const fs::path& shown,
                                           const std::vector<Entry>& chosen, std::string_view prefix) {
        if (base::has_nul(target.native()) || ::mkdir(target.c_str(), 0777) != 0)
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotMake), tilde(shown),
                            base::error_text(base::has_nul(target.native()) ? EINVAL : errno)));
        made = true;
        // Everything below is made from the new folder itself, one name at a time.
        const base::Fd root{::open(target.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (!root.open())
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotMake), tilde(shown), base::error_text(errno)));
        if (auto marked = mark(base::through(root.get()), quarantine); !marked)
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotMake), tilde(shown), base::error_text(marked.error())));
        return within(root.get(), chosen, prefix);
    }

    // The entries below the folder open at `root`, each at its name without `prefix`.
    std::expected<void, std::string> within(int root, const std::vector<Entry>& chosen,
                                            std::string_view prefix) {
        for (const Entry& entry : chosen) {
            const std::string_view relative = std::string_view(entry.name).substr(prefix.size());
            if (!written(relative, kept)) continue;
            if (entry.is_dir && !entry.is_link) {
                if (auto folders = make_folders(root, relative, quarantine); !folders)
                    return std::unexpected(
                        fmt::format(fmt::runtime(kCannotMake), relative, base::error_text(folders.error())));
                continue;
            }
            const std::size_t slash = relative.rfind('/');
            auto folder = make_folders(root, slash == std::string_view::npos ? "" : relative.substr(0, slash),
                                       quarantine);
            if (!folder)
                return std::unexpected(fmt::format(fmt::runtime(kCannotMakeFolderOf), relative,
                                                   base::error_text(folder.error())));
            const std::string leaf{slash == std::string_view::npos ? relative : relative.substr(slash + 1)};
            auto wrote = entry.is_link ? link(entry, folder->get(), leaf, relative)
                                       : file(entry, folder->get(), leaf, relative);
            if (!wrote) return wrote;
        }
        return {};
    }
};

std::string last_part(std::string_view inner) {
    const std::size_t slash = inner.rfind('/');
    return std::string(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
}

}  // namespace

std::expected<Unpacked, std::string> unpack(Reader& reader, const fs::path& archive,
                                            const std::vector<Entry>& chosen, std::string_view prefix,
                                            bool single, const fs::path& target,
                                            const std::optional<std::string>& quarantine,
                                            const fs::path& target_at) {
    const fs::path& at = target_at.empty() ? target : target_at;
    Writing writing{reader, archive, acts::leaf_of(archive), quarantine};
    if (auto refused = beyond_limits(writing.leaf, chosen)) return std::unexpected(std::move(*refused));
    // What is made lies in the folder the target does, reached as given (a path through the folder held);
    // it is made under a hidden name of its own, noted first, and named only once it is whole: a crash
    // leaves nothing under the target's name that a member could take for the finished unpacking.
    const base::Fd folder{::open(at.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!folder.open())
        return std::unexpected(fmt::format(fmt::runtime(kCannotMake), tilde(target), base::error_text(errno)));
    const std::string making = base::sibling_of(at).filename().native();
    files::Noted noted{files::Aside::sibling, folder.get(), target.parent_path() / making, target};
    const auto one = [&]() -> std::expected<void, std::string> {
        return writing.file(chosen.front(), folder.get(), making, chosen.front().name);
    };
    auto wrote = single ? one() : writing.below(base::through(folder.get()) / making, target, chosen, prefix);
    // What was made goes, a link put in it removed and never followed; what could not go stays noted.
    const auto drop = [&] {
        if (writing.made && !base::remove_tree(base::through(folder.get()) / making)) noted.keep();
    };
    if (!wrote) {
        drop();
        return std::unexpected(std::move(wrote.error()));
    }
    if (auto named = base::rename_free(folder.get(), making.c_str(), folder.get(), at.filename().c_str());
        !named) {
        drop();
        if (named.error() == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kTargetExists), tilde(target)));
        return std::unexpected(
            fmt::format(fmt::runtime(kCannotMake), tilde(target), base::error_text(named.error())));
    }
    return writing.done;
}

std::expected<Unpacked, std::string> unpack_into(Reader& reader, const fs::path& archive,
                                                 const std::vector<Entry>& all, const fs::path& into,
                                                 std::uint64_t most) {
    static const std::optional<std::string> kNoQuarantine;
    Writing writing{reader, archive, acts::leaf_of(archive), kNoQuarantine, Kept::hidden_too, most};
    if (auto read = writing.read_links(all); !read) return std::unexpected(std::move(read.error()));
    const base::Fd root{base::has_nul(into.native())
                            ? -1
                            : ::open(into.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!root.open())
        return std::unexpected(fmt::format(fmt::runtime(kCannotMake), tilde(into), base::error_text(errno)));
    auto wrote = writing.within(root.get(), all, "");
    if (!wrote) {
        if (writing.made) emptied(into);
        return std::unexpected(std::move(wrote.error()));
    }
    return writing.done;
}

std::expected<Json, std::string> unpack_to(const std::vector<std::string>& granted, const Split& from,
                                           std::string_view to) {
    auto inner = inner_name(from.inner);
    if (!inner) return std::unexpected(std::move(inner.error()));
    // The destination held: what is made lands in the folder the guard accepted, however its path changes.
    auto destination = acts::hold(granted, to, false);
    if (!destination) return std::unexpected(std::move(destination.error()));

    const std::string name =
        inner->empty() ? base::text::lossy(from.archive.stem().native()) : last_part(*inner);
    const bool into_folder = base::text::trim(to).ends_with('/') || destination->is_folder();
    const fs::path target = into_folder ? destination->path() / name : destination->path();
    const std::string shown = tilde(target);
    // Where the target is reached, once its folder stands: through the folder held.
    const auto target_at = [&] { return into_folder ? destination->at() / name : destination->named(); };
    struct stat info;
    if (destination->exists() && ::lstat(target_at().c_str(), &info) == 0)
        return std::unexpected(fmt::format(fmt::runtime(kTargetExists), shown));

    auto reader = open(from.archive, from.read_at());
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto all = entries(*reader, from.archive);
    if (!all) return std::unexpected(std::move(all.error()));
    const std::string leaf = acts::leaf_of(from.archive);

    std::vector<Entry> chosen;
    std::string prefix;
    bool single = false;
    if (inner->empty()) {
        chosen = std::move(*all);
    } else if (auto file =
                   std::ranges::find_if(*all, [&](const Entry& e) { return e.name == *inner && !e.is_dir; });
               file != all->end()) {
        const std::string kind = acts::kind_of(*inner);
        if (kind != acts::kind_of(target))
            return std::unexpected(fmt::format(fmt::runtime(files::kKeepsKind),
                                               kind.empty() ? std::string{files::kNoExtension} : "." + kind));
        chosen.push_back(*file);
        single = true;
    } else {
        prefix = *inner + "/";
        for (Entry& entry : *all)
            if (entry.name.starts_with(prefix)) chosen.push_back(std::move(entry));
        if (chosen.empty()) return std::unexpected(fmt::format(fmt::runtime(kEntryNotIn), *inner, leaf));
    }
    const auto quarantine = details::mac::xattr::get(from.read_at(), details::mac::kQuarantine);

    // Nothing is made, not even the destination folder, for an archive that cannot be unpacked.
    if (auto refused = beyond_limits(leaf, chosen)) return std::unexpected(std::move(*refused));
    if (auto made = destination->make_folders(into_folder); !made)
        return std::unexpected(fmt::format(
            fmt::runtime(into_folder ? files::kCouldNotMakeThatFolder : files::kCouldNotMakeItsFolder),
            base::error_text(made.error())));

    auto unpacked = unpack(*reader, from.archive, chosen, prefix, single, target, quarantine, target_at());
    if (!unpacked) return std::unexpected(std::move(unpacked.error()));
    const std::string_view note = quarantine ? kQuarantineNote : "";
    std::string receipt;
    if (single)
        receipt = fmt::format(fmt::runtime(kCopiedOne), *inner, leaf, shown, note);
    else if (!inner->empty())
        receipt = fmt::format(fmt::runtime(kUnpackedFolder), *inner, leaf, shown, unpacked->files,
                              megabytes(unpacked->bytes), note);
    else
        receipt = fmt::format(fmt::runtime(kUnpackedWhole), leaf, shown, unpacked->files,
                              megabytes(unpacked->bytes), note);
    Json record = Json::object();
    record["act"] = "copied";
    record["subject"] = name;
    record["changed"] = true;
    return acts::ok(receipt, std::move(record));
}

std::expected<std::optional<Json>, std::string> copy(const std::vector<std::string>& granted,
                                                     std::string_view from, std::string_view to) {
    const std::string_view destination = base::text::trim(to);
    const bool packs = !destination.ends_with('/') && acts::kind_of(destination) == "zip";
    auto split_from = split(granted, from);
    if (!split_from) return std::unexpected(std::move(split_from.error()));
    if (!*split_from) {
        if (!packs) return std::nullopt;
        auto packed = pack_to(granted, from, to);
        if (!packed) return std::unexpected(std::move(packed.error()));
        return std::move(*packed);
    }
    const Split& through = **split_from;
    if (packs && through.inner.empty()) return std::nullopt;
    if (packs) return std::unexpected(fmt::format(fmt::runtime(kPackInside), through.inner, destination));
    auto unpacked = unpack_to(granted, through, to);
    if (!unpacked) return std::unexpected(std::move(unpacked.error()));
    return std::move(*unpacked);
}

}  // namespace computer::files::archive
