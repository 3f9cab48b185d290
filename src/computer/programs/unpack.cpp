#include "computer/programs/unpack.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/archive/entries.hpp"
#include "computer/files/archive/unpack.hpp"
#include "computer/programs/mac.hpp"
#include "computer/programs/run.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

// The first bytes of a 64-bit or fat Mach-O program, in either byte order. A 32-bit big-endian one
// (FE ED FA CE) runs on no Mac wenlox installs for.
constexpr std::array<std::string_view, 5> kMachO = {
    "\xCA\xFE\xBA\xBE", "\xBE\xBA\xFE\xCA", "\xCE\xFA\xED\xFE", "\xCF\xFA\xED\xFE", "\xFE\xED\xFA\xCF"};
// The first bytes of a program for Linux and its kin (ELF).
constexpr std::string_view kElf =
    "\x7F"
    "ELF";
constexpr std::string_view kZip = "PK\x03\x04";
constexpr std::string_view kXar = "xar!";
constexpr std::string_view kGzip = "\x1F\x8B";
constexpr std::string_view kWindowsProgram = "MZ";
constexpr std::string_view kWindowsInstaller = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// A disk image ends in a 512-byte trailer that begins so.
constexpr std::string_view kImageTrailer = "koly";
constexpr std::size_t kHead = 8;
constexpr std::size_t kTrailer = 512;

std::string refused(std::string_view reason, const fs::path& file) {
    return acts::why("never", fmt::format(fmt::runtime(kNotPlaced), reason, stands(file)));
}

bool extension_is(const fs::path& path, std::string_view extension) {
    const std::string ext = path.extension().string();
    return ext.size() == extension.size() + 1 &&
           base::text::ascii_iequal(std::string_view{ext}.substr(1), extension);
}

bool mach_o(std::string_view head) {
    return std::ranges::any_of(kMachO, [&](std::string_view magic) { return head.starts_with(magic); });
}

// Reads up to `count` bytes at `offset`; what a failed read gives is nothing.
std::string read_at(int fd, std::size_t count, off_t offset) {
    std::string bytes(count, '\0');
    const ssize_t got = ::pread(fd, bytes.data(), count, offset);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool program_file(const fs::path& path) {
    auto file = base::open_regular(path);
    return file && mach_o(read_at(file->fd.get(), 4, 0));
}

bool elf_file(const fs::path& path) {
    auto file = base::open_regular(path);
    return file && read_at(file->fd.get(), kElf.size(), 0) == kElf;
}

bool within(const fs::path& path, const fs::path& folder) {
    return below(folder.native(), path.native()).has_value();
}

// What an archive says it holds: the bytes its files come to, and whether it holds anything that is neither a
// file, a folder nor a link.
struct Listed {
    std::uint64_t bytes = 0;
    bool devices = false;

    void add(std::uint64_t size) {
        bytes = size > std::numeric_limits<std::uint64_t>::max() - bytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : bytes + size;
    }
};

// The refusal of what an archive says it holds, before anything of it is written: devices, or more than
// `most` bytes.
std::optional<std::string> beyond(const Listed& inside, const fs::path& shown, std::uint64_t most) {
    if (inside.devices) return refused(kHoldsDevices, shown);
    if (inside.bytes > most)
        return refused(fmt::format(fmt::runtime(kUnpacksTooLarge), signoffs::size_words(most)), shown);
    return std::nullopt;
}

// What a zip archive's directory says it holds, by each entry's recorded size and Unix mode: a mode of no
// kind (the archive recorded permissions alone) is a file's.
Listed listed(const std::vector<files::archive::Entry>& entries) {
    Listed found;
    for (const auto& entry : entries) {
        found.add(entry.size);
        const std::uint32_t kind = entry.mode.value_or(0) & S_IFMT;
        if (kind != 0 && kind != S_IFREG && kind != S_IFDIR && kind != S_IFLNK) found.devices = true;
    }
    return found;
}

// Unpacks a zip archive whole into `unpacked` in this process, looked through before anything is written.
std::optional<std::string> unzipped(const fs::path& file, const fs::path& unpacked, const fs::path& shown,
                                    std::uint64_t most) {
    auto reader = files::archive::open(file);
    if (!reader) return refused(kZipWouldNotOpen, shown);
    // An entry whose path leads out of the archive refuses the whole of it.
    auto entries = files::archive::entries(*reader, file, files::archive::Kept::hidden_too);
    if (!entries) return refused(kZipWouldNotOpen, shown);
    if (auto refusal = beyond(listed(*entries), shown, most)) return refusal;
    // A link that leads out, an entry larger than recorded or one that cannot be read refuses it too.
    if (!files::archive::unpack_into(*reader, file, *entries, unpacked, most))
        return refused(kZipWouldNotOpen, shown);
    return std::nullopt;
}

// What a gzip tar archive says it holds, by its listing (`tar -tv`, owners as numbers so that no name with
// spaces in it shifts the columns). Nothing when it cannot be listed or a line cannot be read.
std::optional<Listed> listed(const fs::path& file) {
    const auto ran = run(base::tools::path("tar"), {"--numeric-owner", "-tvzf", file.string()}, kUntarLimit);
    if (!ran || !ran->ok) return std::nullopt;
    Listed found;
    for (const std::string_view line : base::text::lines(ran->out)) {
        if (base::text::trim(line).empty()) continue;
        const auto words = base::text::words(line);
        if (words.size() < 3 || words[0].empty()) return std::nullopt;
        switch (words[0].front()) {
            case '-':
            case 'C': {
                std::uint64_t size = 0;
                const auto [end, error] =
                    std::from_chars(words[2].data(), words[2].data() + words[2].size(), size);
                if (error != std::errc{} || end != words[2].data() + words[2].size()) return std::nullopt;
                found.add(size);
                break;
            }
            case 'd':
            case 'l':
            case 'h':
                break;
            default:
                // A device, a named pipe, a socket, or a kind no program is made of.
                found.devices = true;
        }
    }
    return found;
}

// Makes what was unpacked the program's own, links never followed: a device, a named pipe or a socket is
// removed, set-user and set-group bits are cleared, whatever another owner has is given to this process
// (where it may), and the files' bytes are added up. The total, or nothing when the folder cannot be read.
std::optional<std::uint64_t> tidied(const fs::path& folder) {
    std::uint64_t total = 0;
    std::vector<base::Fd> folders;
    folders.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folders.back().open()) return std::nullopt;
    while (!folders.empty()) {
        base::Fd here = std::move(folders.back());
        folders.pop_back();
        std::vector<std::string> names;
        {
            base::Fd listing{::fcntl(here.get(), F_DUPFD_CLOEXEC, 0)};
            if (!listing.open()) return std::nullopt;
            DIR* dir = ::fdopendir(listing.get());
            if (dir == nullptr) return std::nullopt;
            listing.release();
            const std::unique_ptr<DIR, int (*)(DIR*)> open{dir, ::closedir};
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name != "." && name != "..") names.emplace_back(name);
            }
        }
        for (const std::string& name : names) {
            struct stat info;
            if (::fstatat(here.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(info.st_mode)) continue;
            if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
                ::unlinkat(here.get(), name.c_str(), 0);
                continue;
            }
            if (info.st_uid != ::geteuid() || info.st_gid != ::getegid())
                (void)::fchownat(here.get(), name.c_str(), ::geteuid(), ::getegid(), AT_SYMLINK_NOFOLLOW);
            if ((info.st_mode & (S_ISUID | S_ISGID)) != 0)
                (void)::fchmodat(here.get(), name.c_str(),
                                 info.st_mode & 0777 & ~static_cast<mode_t>(S_ISVTX), 0);
            if (S_ISREG(info.st_mode)) {
                const auto size = static_cast<std::uint64_t>(info.st_size);
                total = size > std::numeric_limits<std::uint64_t>::max() - total
                            ? std::numeric_limits<std::uint64_t>::max()
                            : total + size;
            } else {
                base::Fd inner{
                    ::openat(here.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
                if (inner.open()) folders.push_back(std::move(inner));
            }
        }
    }
    return total;
}

// The one program among what was unpacked: an app before a package before a program file.
std::expected<Staged, std::string> choose(const fs::path& unpacked, const fs::path& file,
                                          std::uint64_t most) {
    const auto total = tidied(unpacked);
    if (!total) return std::unexpected(refused(kNothingUsable, file));
    if (*total > most)
        return std::unexpected(
            refused(fmt::format(fmt::runtime(kUnpacksTooLarge), signoffs::size_words(most)), file));
    std::vector<fs::path> apps, packages, programs;
    bool elf = false;
    for (auto& item : items_in(unpacked)) {
        if (extension_is(item, "app"))
            apps.push_back(std::move(item));
        else if (extension_is(item, "pkg"))
            packages.push_back(std::move(item));
        else if (program_file(item))
            programs.push_back(std::move(item));
        else if (!elf)
            elf = elf_file(item);
    }
    for (auto* found : {&apps, &packages, &programs}) {
        if (found->empty()) continue;
        if (found->size() > 1) return std::unexpected(refused(kMoreThanOne, file));
        fs::path path = std::move(found->front());
        if (found == &apps) return Staged{Staged::App{std::move(path)}};
        if (found == &packages) return Staged{Staged::Installer{std::move(path)}};
        return Staged{Staged::ProgramFile{std::move(path)}};
    }
    // A Linux program is placed only as its maker's own download, whose release manifest vouches for it.
    if (elf) return std::unexpected(refused(kLinuxProgramInside, file));
    return std::unexpected(refused(kNothingUsable, file));
}

bool ran_ok(std::string_view tool, std::vector<std::string> args, base::proc::Limit limit) {
    const auto ran = run(base::tools::path(tool), std::move(args), limit);
    return ran && ran->ok;
}

// The macOS Installer takes a package only by its extension. A download is renamed; a file of the member's is
// copied, so that it stays where they keep it. Where neither works, the file itself is the package.
fs::path as_package(const fs::path& file, const fs::path& dir) {
    const fs::path target = dir / "download.pkg";
    std::error_code error;
    if (within(file, dir))
        fs::rename(file, target, error);
    else
        fs::copy_file(file, target, fs::copy_options::overwrite_existing, error);
    return error ? file : target;
}

std::expected<Staged, std::string> from_image(const fs::path& file, const fs::path& dir,
                                              const fs::path& unpacked, const fs::path& shown,
                                              std::uint64_t most) {
    const fs::path mount = dir / "mount";
    std::error_code ignored;
    fs::create_directories(mount, ignored);
    if (!ran_ok(
            "hdiutil",
            {"attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint", mount.string(), file.string()},
            kAttachLimit))
        return std::unexpected(refused(kImageWouldNotOpen, shown));
    bool copied = true;
    for (const auto& item : items_in(mount)) {
        copied = ran_ok("ditto", {item.string(), (unpacked / item.filename()).string()}, kCopyOffLimit);
        if (!copied) break;
    }
    // An attached image stays attached until it is detached, whatever went wrong meanwhile.
    ran_ok("hdiutil", {"detach", "-force", mount.string()}, kDetachLimit);
    if (!copied) return std::unexpected(refused(kImageNotCopied, shown));
    return choose(unpacked, shown, most);
}

}  // namespace

std::string stands(const fs::path& file) {
    if (within(file, mac::cache_dir())) return std::string{kDownloadItThemselves};
    return fmt::format(fmt::runtime(kFileStays), tilde(file));
}

std::expected<fs::path, std::string> copy_in(const acts::Held& file, const fs::path& dir) {
    const fs::path copy = dir / kCopied / file.path().filename();
    auto opened = file.open();
    std::error_code error;
    if (opened) fs::create_directories(copy.parent_path(), error);
    if (!opened || error || !base::copy_new(*opened, copy))
        return std::unexpected(refused(kNotAProgram, file.path()));
    return copy;
}

std::string sha_of_file(const fs::path& file) {
    return base::sha256_file_hex(file).value_or("");
}

std::expected<Ready, std::string> prepare(const fs::path& file, const fs::path& dir, std::string from,
                                          std::string site, const fs::path& shown, std::uint64_t most) {
    // Taken first: the approval names the file as it came, not what unpacking made of it.
    std::string doc = doc_of(sha_of_file(file));
    auto staged = unpack(file, dir, shown, most);
    if (!staged) return std::unexpected(std::move(staged.error()));
    return Ready{.file = file,
                 .doc = std::move(doc),
                 .from = std::move(from),
                 .site = std::move(site),
                 .dir = dir,
                 .staged = std::move(*staged),
                 .stays = shown};
}

std::expected<Staged, std::string> unpack(const fs::path& file, const fs::path& dir, const fs::path& shown_as,
                                          std::uint64_t most) {
    const fs::path& shown = shown_as.empty() ? file : shown_as;
    const fs::path unpacked = dir / "unpacked";
    std::error_code ignored;
    fs::create_directories(unpacked, ignored);

    std::string head, tail;
    {
        auto opened = base::open_regular(file);
        if (!opened) return std::unexpected(refused(kNotAProgram, shown));
        const int fd = opened->fd.get();
        head = read_at(fd, kHead, 0);
        const auto size = static_cast<std::uint64_t>(opened->info.st_size);
        if (size >= kTrailer) tail = read_at(fd, kTrailer, static_cast<off_t>(size - kTrailer));
        if (tail.size() != kTrailer) tail.clear();
    }

    if (head.starts_with(kZip)) {
        if (auto refusal = unzipped(file, unpacked, shown, most)) return std::unexpected(std::move(*refusal));
        return choose(unpacked, shown, most);
    }
    if (head.starts_with(kXar)) {
        if (extension_is(file, "pkg")) return Staged{Staged::Installer{file}};
        return Staged{Staged::Installer{as_package(file, dir)}};
    }
    if (head.starts_with(kGzip)) {
        // Looked through before anything is written: what it would unpack to, and what kinds of file.
        const auto inside = listed(file);
        if (!inside) return std::unexpected(refused(kArchiveWouldNotOpen, shown));
        if (auto refusal = beyond(*inside, shown, most)) return std::unexpected(std::move(*refusal));
        // Owners and modes of our own, whatever the archive says (as root tar would keep both).
        if (!ran_ok(
                "tar",
                {"--no-same-owner", "--no-same-permissions", "-xzf", file.string(), "-C", unpacked.string()},
                kUntarLimit))
            return std::unexpected(refused(kArchiveWouldNotOpen, shown));
        return choose(unpacked, shown, most);
    }
    if (head.starts_with(kWindowsProgram)) return std::unexpected(refused(kForWindows, shown));
    if (mach_o(head)) return Staged{Staged::ProgramFile{file}};
    if (head.starts_with(kElf)) return Staged{Staged::ProgramFile{file, true}};
    if (head.starts_with(kWindowsInstaller)) return std::unexpected(refused(kForWindows, shown));
    if (tail.starts_with(kImageTrailer)) return from_image(file, dir, unpacked, shown, most);
    return std::unexpected(refused(kNotAProgram, shown));
}

std::vector<fs::path> items_in(const fs::path& folder) {
    // Contents up to three levels below `folder`: an app in a folder in a folder is found, one deeper is not.
    constexpr int kDeepest = 2;
    std::vector<fs::path> found;
    std::vector<std::pair<fs::path, int>> folders{{folder, 0}};
    while (!folders.empty()) {
        auto [at, depth] = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        for (fs::directory_iterator entries{at, error}, end; !error && entries != end;
             entries.increment(error)) {
            const auto& entry = *entries;
            const std::string name = entry.path().filename().string();
            if (name.starts_with('.') || name == "__MACOSX") continue;
            std::error_code unreadable;
            const auto status = fs::symlink_status(entry.path(), unreadable);
            if (unreadable || fs::is_symlink(status)) continue;
            if (extension_is(entry.path(), "app") || extension_is(entry.path(), "pkg"))
                found.push_back(entry.path());
            else if (fs::is_directory(status) && depth < kDeepest)
                folders.emplace_back(entry.path(), depth + 1);
            else if (fs::is_regular_file(status))
                found.push_back(entry.path());
        }
    }
    std::ranges::sort(found);
    return found;
}

}  // namespace computer::programs
