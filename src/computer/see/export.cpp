#include "computer/see/export.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps.hpp"
#include "computer/apps/mac.hpp"
#include "computer/apps/running.hpp"
#include "computer/see/libreoffice.hpp"
#include "computer/see/mac.hpp"
#include "mac/temporary.hpp"

namespace computer::see {
namespace {

namespace fs = std::filesystem;

// A kept PDF that cannot be deleted is left for the next run's first use to remove with its folder.
void drop(const fs::path& pdf) {
    std::error_code ignored;
    fs::remove(pdf, ignored);
}

// A process id as written in a name; none for anything else.
std::optional<pid_t> pid_in(std::string_view text) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (error != std::errc{} || end != text.data() + text.size() || pid <= 0 || text.starts_with('0'))
        return std::nullopt;
    return pid;
}

// Whether the process runs (one of another user's counts too).
bool runs(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether a program left the scratch named with its process id: it has ended, or it is this one and
// `whose` says so.
bool left_by(pid_t pid, Sweep whose) {
    if (pid == ::getpid()) return whose == Sweep::ours_too;
    return !runs(pid);
}

// Removes the exports folders earlier runs left behind, and this run's own from a program that had its
// process id before; what cannot be removed stays.
void sweep_earlier_runs() {
    auto folder = ::mac::temporary().folder();
    if (!folder) return;
    auto entries = base::Folder::open(*folder);
    if (!entries) return;
    std::vector<fs::path> earlier;
    while (const auto entry = entries->next()) {
        if (!entry->name.starts_with(kExportsPrefix)) continue;
        const auto pid = pid_in(std::string_view{entry->name}.substr(kExportsPrefix.size()));
        if (!pid || left_by(*pid, Sweep::ours_too)) earlier.push_back(*folder / entry->name);
    }
    for (const auto& path : earlier)
        (void)base::remove_tree(path);
}

// Whether a name is one the pattern makes ("wenlox-see-{}.pdf" with a scratch mark, or a UUID alone, for
// "{}") and a program left it.
bool left_over(std::string_view name, std::string_view pattern, Sweep whose) {
    const std::size_t hole = pattern.find("{}");
    const std::string_view before = pattern.substr(0, hole), after = pattern.substr(hole + 2);
    if (name.size() <= before.size() + after.size() || !name.starts_with(before) || !name.ends_with(after))
        return false;
    const std::string_view mark = name.substr(before.size(), name.size() - before.size() - after.size());
    if (base::is_uuid(mark)) return true;
    const std::size_t dash = mark.find('-');
    if (dash == std::string_view::npos || !base::is_uuid(mark.substr(dash + 1))) return false;
    const auto pid = pid_in(mark.substr(0, dash));
    return pid && left_by(*pid, whose);
}

}  // namespace

std::string scratch_mark() {
    return fmt::format("{}-{}", ::getpid(), base::uuid4());
}

void sweep_scratch(Sweep whose) {
    constexpr std::string_view kPatterns[] = {kHandOut, mac::kScratchPdf, mac::kScratch, mac::kScratchFolder,
                                              libreoffice::kRunFolder};
    auto folder = ::mac::temporary().folder();
    if (!folder) return;
    auto entries = base::Folder::open(*folder);
    if (!entries) return;
    std::vector<fs::path> left;
    while (const auto entry = entries->next())
        if (std::ranges::any_of(
                kPatterns, [&](std::string_view pattern) { return left_over(entry->name, pattern, whose); }))
            left.push_back(*folder / entry->name);
    for (const auto& path : left)
        (void)base::remove_tree(path);
}

bool Stamp::same(const Stamp& other) const {
    if (form == Form::absent || other.form == Form::absent || form != other.form) return false;
    return form == Form::timeless || (seconds == other.seconds && nanoseconds == other.nanoseconds);
}

Stamp stamp(const fs::path& path) {
    struct stat info {};
    if (base::has_nul(path.native()) || ::stat(path.c_str(), &info) != 0) return {};
    return {.form = Stamp::Form::time, .seconds = info.st_mtim.tv_sec, .nanoseconds = info.st_mtim.tv_nsec};
}

std::expected<fs::path, std::string> exports_dir() {
    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    return *folder / fmt::format(fmt::runtime(kExportsFolder), ::getpid());
}

Exports::Exports() {
    sweep_earlier_runs();
}

std::optional<fs::path> Exports::hand_out(const fs::path& document, const Stamp& now, std::string_view app) {
    std::lock_guard hold{mutex_};
    const auto found = entries_.find(document);
    if (found == entries_.end()) return std::nullopt;
    Kept& kept = found->second;
    std::error_code error;
    if (kept.stamp.same(now) && kept.app == app && fs::is_regular_file(fs::symlink_status(kept.pdf, error))) {
        kept.used = ++counter_;
        // A copy that fails is a miss: the document is exported anew and the entry replaced then.
        auto folder = ::mac::temporary().folder();
        if (!folder) return std::nullopt;
        fs::path copy = *folder / fmt::format(fmt::runtime(kHandOut), scratch_mark());
        if (!base::copy_new(kept.pdf, copy)) return std::nullopt;
        return copy;
    }
    drop(kept.pdf);
    entries_.erase(found);
    return std::nullopt;
}

void Exports::keep(const fs::path& document, const fs::path& pdf, const Stamp& stamp, std::string_view app) {
    std::lock_guard hold{mutex_};
    const auto folder = exports_dir();
    if (!folder) return;
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) return;
    fs::path copy = *folder / fmt::format(fmt::runtime(kKeptName), base::uuid4());
    if (!base::copy_new(pdf, copy)) return;

    Kept entry{.pdf = std::move(copy), .stamp = stamp, .app = std::string{app}, .used = ++counter_};
    if (const auto [at, made] = entries_.try_emplace(document, entry); !made) {
        drop(at->second.pdf);
        at->second = std::move(entry);
    }
    while (entries_.size() > kMostKept) {
        const auto oldest = std::ranges::min_element(
            entries_, [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        drop(oldest->second.pdf);
        entries_.erase(oldest);
    }
}

std::map<fs::path, Kept> Exports::kept() const {
    std::lock_guard hold{mutex_};
    return entries_;
}

Exports& exports() {
    static Exports cache;
    return cache;
}

decltype(readable) readable{[](const fs::path& pdf) -> std::optional<int> {
    auto opened = base::open_regular(pdf);
    if (!opened) return opened.error();
    return std::nullopt;
}};

std::expected<Exported, std::string> exported(Computer& computer, const acts::Handed& file,
                                              std::string_view name, Exports& cache, base::Clock& clock) {
    const fs::path& path = file.path();
    // Where no app of the Mac's draws the document, LibreOffice does, for every kind it imports.
    const auto app = apps::for_file(path);
    if (!app && !libreoffice::draws(acts::kind_of(path)))
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNoAppDraws), name)));
    const std::string app_name{app ? app->name : libreoffice::kApp};
    if (auto refused = apps::ensure_app(computer, app_name)) return std::unexpected(std::move(*refused));

    // A document whose stamp cannot be read is neither looked up nor kept.
    const Stamp before = stamp(file.at());
    if (before.form != Stamp::Form::absent) {
        if (auto kept = cache.hand_out(path, before, app_name)) return Exported{std::move(*kept), app_name};
    }

    const auto scratch = app ? apps::mac::scratch(*app) : ::mac::temporary().folder();
    std::error_code error;
    if (!scratch || !fs::is_directory(*scratch, error))
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kAppNotSetUp), app_name, name)));
    const fs::path output = *scratch / fmt::format(fmt::runtime(kHandOut), scratch_mark());
    const auto remove_output = [&] { (void)base::remove_tree(output); };

    std::expected<void, std::string> done;
    if (app) {
        // The app opens the document by its name, as the member's own opening would.
        auto given = acts::by_name(file);
        done = given ? apps::mac::export_pdf(*app, *given, output, clock)
                     : std::expected<void, std::string>{std::unexpect, std::move(given.error())};
    } else {
        done = libreoffice::export_pdf(file, name, output);
    }
    if (!done) {
        remove_output();
        return std::unexpected(std::move(done.error()));
    }
    if (const auto unread = readable(output)) {
        remove_output();
        if (*unread == ENOENT)
            return std::unexpected(fmt::format(fmt::runtime(kWroteNothing), app_name, name));
        if (*unread == EACCES || *unread == EPERM)
            return std::unexpected(fmt::format(fmt::runtime(kMayNotRead), app_name, name));
        return std::unexpected(
            fmt::format(fmt::runtime(kDrawnUnreadable), app_name, name, base::error_text(*unread)));
    }
    // A document that changed while its app drew it is shown from that drawing, but not kept.
    if (before.same(stamp(file.at()))) cache.keep(path, output, before, app_name);
    return Exported{output, app_name};
}

}  // namespace computer::see
