#include "computer/files/archive/pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/archive/libzip.hpp"
#include "computer/files/aside.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::files::archive {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kIntoItself = "Nothing was packed: an archive is not made inside what it packs.";
constexpr std::string_view kCannotMakeFolder = "Could not make its folder: {}";
constexpr std::string_view kCannotExamine = "Could not read it: {}";
constexpr std::string_view kFileTooLarge =
    "Nothing was packed: {} is larger than the 2048.0 MB wenlox packs at once.";
constexpr std::string_view kCannotReadFolder = "Could not read {}: {}";
constexpr std::string_view kTooMuch =
    "Nothing was packed: {} holds more than 10000 files or 2048.0 MB, more than wenlox packs at once.";
constexpr std::string_view kExists =
    "{} already exists \u2014 nothing was packed. Give the archive another name.";
constexpr std::string_view kCannotMake = "Could not make {}: {}";
constexpr std::string_view kNothingPacked = "Nothing was packed: {}";
constexpr std::string_view kPacked = "Packed {} into {} ({} files). What was packed is as it was.";
constexpr std::string_view kCannotOpenSource = "could not read {}: {}";
constexpr std::string_view kCannotCopyIn = "could not pack {}: {}";

constexpr int kDeflateLevel = 6;
constexpr std::uint32_t kFolderType = 0040000;
constexpr std::uint32_t kFileType = 0100000;
constexpr std::uint32_t kFolderFallback = 0040755;
constexpr std::uint32_t kFileFallback = 0100644;

// Whether `path` is `outer` or lies below it, component by component.
bool within(const fs::path& path, const fs::path& outer) {
    const auto parts = components(path.native());
    const auto outer_parts = components(outer.native());
    return parts.size() >= outer_parts.size() &&
           std::equal(outer_parts.begin(), outer_parts.end(), parts.begin());
}

// The MS-DOS date and time of a moment, read off its UTC text, so the archive says the same hour wherever it
// is unpacked. The format counts years from 1980 to 2107 and seconds in steps of two; any other moment
// (an unreadable time included, which is 1970) is the format's first, 1980-01-01 00:00:00.
std::pair<std::uint16_t, std::uint16_t> dos_time(std::int64_t seconds) {
    constexpr std::pair<std::uint16_t, std::uint16_t> kFirst{0, (1 << 5) | 1};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(acts::utc(seconds).c_str(), "%d-%d-%dT%d:%d:%dZ", &year, &month, &day, &hour, &minute,
                    &second) != 6 ||
        year < 1980 || year > 2107)
        return kFirst;
    return {static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2),
            static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day)};
}

// The archive file as the zip writer's output: written in place through our own descriptor, so the name
// that was taken exclusively is the one written, and nothing else is made beside it.
struct Output {
    int fd = -1;
    libzip::Error error;
    std::string failure;  // the system's words, when a write or the flush failed

    zip_int64_t failed(int zip_code, int system) {
        failure = base::error_text(system);
        zip_error_set(error.get(), zip_code, system);
        return -1;
    }
};

zip_int64_t output(void* state, void* data, zip_uint64_t size, zip_source_cmd_t command) {
    auto& out = *static_cast<Output*>(state);
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        case ZIP_SOURCE_STAT:
            // There is no archive yet to read: the writer starts a new one.
            zip_error_set(out.error.get(), ZIP_ER_READ, ENOENT);
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_WRITE:
            for (zip_uint64_t done = 0; done < size;) {
                const ssize_t wrote = ::write(out.fd, static_cast<const char*>(data) + done, size - done);
                if (wrote < 0 && errno == EINTR) continue;
                if (wrote <= 0) return out.failed(ZIP_ER_WRITE, wrote < 0 ? errno : ENOSPC);
                done += static_cast<zip_uint64_t>(wrote);
            }
            return static_cast<zip_int64_t>(size);
        case ZIP_SOURCE_SEEK_WRITE: {
            const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, size, out.error.get());
            if (seek == nullptr) return -1;
            if (::lseek(out.fd, seek->offset, seek->whence) < 0) return out.failed(ZIP_ER_SEEK, errno);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: {
            const off_t at = ::lseek(out.fd, 0, SEEK_CUR);
            return at < 0 ? out.failed(ZIP_ER_TELL, errno) : static_cast<zip_int64_t>(at);
        }
        case ZIP_SOURCE_COMMIT_WRITE:
            if (::fsync(out.fd) != 0) return out.failed(ZIP_ER_WRITE, errno);
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(out.error.get(), data, size);
        default:
            zip_error_set(out.error.get(), ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// One file's bytes as the zip writer reads them while it writes the archive; the first failure is kept in
// words of our own, since the writer's own would not say which file.
struct Input {
    int root = -1;
    std::string source;
    std::uint64_t size = 0;
    std::string name;
    std::string* failure = nullptr;
    base::Fd fd;
    libzip::Error error;

    zip_int64_t failed(std::string_view text, int zip_code, int system) {
        if (failure->empty()) *failure = fmt::format(fmt::runtime(text), name, base::error_text(system));
        zip_error_set(error.get(), zip_code, system);
        return -1;
    }
};

zip_int64_t input(void* state, void* data, zip_uint64_t size, zip_source_cmd_t command) {
    auto& in = *static_cast<Input*>(state);
    switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                  ZIP_SOURCE_SUPPORTS, -1);
        case ZIP_SOURCE_OPEN: {
            // Not through a link put in the file's place, or in a folder's on the way, since it was gathered.
            auto opened = base::open_below(in.root, in.source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
            if (!opened) return in.failed(kCannotOpenSource, ZIP_ER_OPEN, opened.error());
            in.fd = std::move(*opened);
            struct stat info;
            if (::fstat(in.fd.get(), &info) != 0) return in.failed(kCannotOpenSource, ZIP_ER_OPEN, errno);
            if (!S_ISREG(info.st_mode)) return in.failed(kCannotOpenSource, ZIP_ER_OPEN, EINVAL);
            return 0;
        }
        case ZIP_SOURCE_READ:
            for (;;) {
                const ssize_t got = ::read(in.fd.get(), data, size);
                if (got >= 0) return got;
                if (errno != EINTR) return in.failed(kCannotCopyIn, ZIP_ER_READ, errno);
            }
        case ZIP_SOURCE_CLOSE:
            in.fd.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, size, in.error.get());
            if (stat == nullptr) return -1;
            zip_stat_init(stat);
            // The size lets the writer leave out the large-archive fields a file under 4 GiB does not need.
            stat->size = static_cast<zip_uint64_t>(in.size);
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(in.error.get(), data, size);
        case ZIP_SOURCE_FREE:
            return 0;
        default:
            zip_error_set(in.error.get(), ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

std::expected<std::vector<Item>, std::string> gather(const fs::path& folder, int root) {
    const std::string leaf = acts::leaf_of(folder);
    const fs::path home = resolved(computer::home());
    std::vector<Item> items{{"", leaf, true}};
    std::uint64_t total = 0;
    // Each folder as it is named (for the private places), by its names below the top, and its name in the
    // archive.
    struct Step {
        fs::path named;
        std::string relative;
        std::string name;
    };
    std::deque<Step> queue{{folder, "", leaf}};
    while (!queue.empty()) {
        const auto [named, relative, name] = std::move(queue.front());
        queue.pop_front();
        auto listing = base::Folder::below(root, relative);
        if (!listing)
            return std::unexpected(
                fmt::format(fmt::runtime(kCannotReadFolder), name, base::error_text(listing.error())));
        struct Child {
            std::string own;
            struct stat info;
        };
        std::vector<Child> children;
        while (const auto entry = listing->next()) {
            Child child{std::string(entry->name), {}};
            if (::fstatat(listing->fd(), child.own.c_str(), &child.info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            children.push_back(std::move(child));
        }
        std::ranges::sort(children, {}, &Child::own);
        for (const Child& child : children) {
            const std::string& own = child.own;
            if (never_shown(own) || acts::private_place(home, named / own)) continue;
            const std::string child_name = name + "/" + base::text::lossy(own);
            const std::string below = relative.empty() ? own : relative + "/" + own;
            if (S_ISREG(child.info.st_mode)) {
                total += static_cast<std::uint64_t>(child.info.st_size);
                items.push_back({below, child_name, false});
            } else if (S_ISDIR(child.info.st_mode)) {
                items.push_back({below, child_name, true});
                queue.push_back({named / own, below, child_name});
            } else {
                continue;
            }
            if (items.size() > kMostItems || total > kMostBytes)
                return std::unexpected(fmt::format(fmt::runtime(kTooMuch), leaf));
        }
    }
    return items;
}

std::expected<void, std::string> write_zip(int archive, int root, const std::vector<Item>& items) {
    // Both outlive the archive handle, whose end frees the sources that read them.
    Output out{archive};
    std::deque<Input> inputs;
    std::string failure;  // the first failure of a file while the archive is written

    libzip::Error error;
    zip_source_t* target = zip_source_function_create(output, &out, error.get());
    if (target == nullptr) return std::unexpected(error.text());
    libzip::Archive zip{zip_open_from_source(target, ZIP_CREATE, error.get())};
    if (!zip) {
        zip_source_free(target);
        return std::unexpected(error.text());
    }

    const auto writer_fault = [&] { return std::unexpected(std::string{zip_strerror(zip.get())}); };
    for (const Item& item : items) {
        struct stat info;
        const auto looked = base::open_below(root, item.source, O_PATH);
        const bool known = looked && ::fstat(looked->get(), &info) == 0;
        const auto [time, date] = dos_time(known ? info.st_mtime : 0);
        const std::uint32_t permissions = known ? info.st_mode & 0777 : 0;
        zip_int64_t index = -1;
        std::uint32_t mode = 0;
        if (item.folder) {
            const bool marked = item.name.ends_with('/') || item.name.ends_with('\\');
            index = zip_dir_add(zip.get(), (marked ? item.name : item.name + "/").c_str(), ZIP_FL_ENC_UTF_8);
            mode = known ? kFolderType | permissions : kFolderFallback;
        } else {
            Input& in = inputs.emplace_back();
            in.root = root;
            in.source = item.source;
            in.size = known ? static_cast<std::uint64_t>(info.st_size) : 0;
            in.name = item.name;
            in.failure = &failure;
            zip_source_t* source = zip_source_function_create(input, &in, error.get());
            if (source == nullptr) return std::unexpected(error.text());
            index = zip_file_add(zip.get(), item.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
                return writer_fault();
            }
            if (zip_set_file_compression(zip.get(), index, ZIP_CM_DEFLATE, kDeflateLevel) != 0)
                return writer_fault();
            mode = known ? kFileType | permissions : kFileFallback;
        }
        if (index < 0 ||
            zip_file_set_external_attributes(zip.get(), index, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
            zip_file_set_dostime(zip.get(), index, time, date, 0) != 0)
            return writer_fault();
    }
    if (zip_close(zip.get()) != 0) {
        if (!failure.empty()) return std::unexpected(std::move(failure));
        if (!out.failure.empty()) return std::unexpected(std::move(out.failure));
        return writer_fault();
    }
    zip.release();  // closed, and freed with it
    return {};
}

decltype(gathered) gathered;

std::expected<Json, std::string> pack_to(const std::vector<std::string>& granted, std::string_view from_text,
                                         std::string_view to_text) {
    // Both places held: what is packed is what was checked, and the archive lands where the guard said.
    auto from = acts::hold(granted, from_text, true);
    if (!from) return std::unexpected(std::move(from.error()));
    auto to = acts::hold(granted, to_text, false);
    if (!to) return std::unexpected(std::move(to.error()));
    if (within(to->path(), from->path())) return std::unexpected(std::string{kIntoItself});

    if (auto made = to->make_folders(false); !made)
        return std::unexpected(fmt::format(fmt::runtime(kCannotMakeFolder), base::error_text(made.error())));

    const std::string leaf = acts::leaf_of(from->path());
    std::vector<Item> items;
    // What the writer reads is reached from the folder held: a file by its name there, a folder's items by
    // their names below it, never through a link.
    int root = from->fd();
    if (from->is_file()) {
        struct stat info;
        if (::fstat(from->fd(), &info) != 0)
            return std::unexpected(fmt::format(fmt::runtime(kCannotExamine), base::error_text(errno)));
        if (static_cast<std::uint64_t>(info.st_size) > kMostBytes)
            return std::unexpected(fmt::format(fmt::runtime(kFileTooLarge), leaf));
        root = from->folder();
        items.push_back({from->names().front(), leaf, false});
    } else {
        auto found = gather(from->path(), from->fd());
        if (!found) return std::unexpected(std::move(found.error()));
        items = std::move(*found);
        gathered(from->path());
    }

    const std::string shown = tilde(to->path());
    const fs::path made = to->named();
    struct stat standing;
    if (::lstat(made.c_str(), &standing) == 0) return std::unexpected(fmt::format(fmt::runtime(kExists), shown));
    // Written under a hidden name of its own beside it, noted first, and named only once it is whole: a crash
    // leaves nothing under the archive's name that a member could take for the finished archive.
    const fs::path making = base::sibling_of(made);
    const files::Noted noted{files::Aside::sibling, to->folder(), to->path().parent_path() / making.filename(),
                             to->path()};
    base::Fd archive{
        ::open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
    if (!archive.open()) return std::unexpected(fmt::format(fmt::runtime(kCannotMake), shown, base::error_text(errno)));
    if (auto written = write_zip(archive.get(), root, items); !written) {
        archive.close();
        ::unlink(making.c_str());
        return std::unexpected(fmt::format(fmt::runtime(kNothingPacked), written.error()));
    }
    if (::close(archive.release()) != 0) {
        const int failed = errno;
        ::unlink(making.c_str());
        return std::unexpected(fmt::format(fmt::runtime(kNothingPacked), base::error_text(failed)));
    }
    // Never over an archive made at its name since the look above.
    if (auto named = base::rename_new(making, made); !named) {
        ::unlink(making.c_str());
        if (named.error() == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kExists), shown));
        return std::unexpected(fmt::format(fmt::runtime(kCannotMake), shown, base::error_text(named.error())));
    }

    const auto files = std::ranges::count(items, false, &Item::folder);
    Json record = Json::object();
    record["act"] = "copied";
    record["subject"] = acts::leaf_of(to->path());
    record["changed"] = true;
    return acts::ok(fmt::format(fmt::runtime(kPacked), leaf, shown, files), std::move(record));
}

}  // namespace computer::files::archive
