#include "computer/see/libreoffice.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps/mac.hpp"
#include "computer/see/export.hpp"
#include "computer/see/mac.hpp"
#include "computer/uno/office.hpp"
#include "mac/temporary.hpp"

namespace computer::see::libreoffice {
namespace {

namespace fs = std::filesystem;

// The ways `kUnshare` can give a run a network of its own, tried in order: a user namespace with the member
// as themselves in it (where the system lets anyone make one), or as its root (older versions know no
// better), else the network alone (for a program with the right to make one).
const std::vector<std::string> kOfflineWays[] = {
    {"--map-current-user", "--net"},
    {"--map-root-user", "--net"},
    {"--net"},
};
// How long trying one of them may take.
constexpr auto kTryLimit = 10s;

std::mutex offline_mutex;
std::map<fs::path, std::vector<std::string>> offline_found;  // under offline_mutex, by the program's path

std::optional<std::string_view> import_of(std::string_view kind) {
    for (const auto& [extension, import] : kImports)
        if (extension == kind) return import;
    return std::nullopt;
}

// The document's copy in the run's folder, and the PDF LibreOffice names after it.
constexpr std::string_view kDocument = "document";

bool make_private_folder(const fs::path& folder) {
    return ::mkdir(folder.c_str(), 0700) == 0;
}

// A fresh profile costs LibreOffice's start a good part of its time, so once a LibreOffice has drawn a
// document well, a copy of its profile is kept in the program's exports folder (which a later program's first
// use of its cache removes) and every later LibreOffice starts from a copy of its own. A kept profile that is
// gone or cannot be copied is forgotten.
std::mutex warm_mutex;
std::optional<fs::path> warm;  // under warm_mutex

constexpr auto kTreeCopy = fs::copy_options::recursive | fs::copy_options::copy_symlinks;

// Lays a LibreOffice's profile: a copy of the warm one, else a fresh one holding the settings.
bool lay_profile(const fs::path& profile) {
    {
        std::lock_guard hold{warm_mutex};
        if (warm) {
            std::error_code error;
            if (make_private_folder(profile)) fs::copy(*warm, profile, kTreeCopy, error);
            if (!error && fs::is_regular_file(profile / "user" / "registrymodifications.xcu", error))
                return true;
            warm.reset();
            (void)base::remove_tree(profile);
        }
    }
    return make_private_folder(profile) && make_private_folder(profile / "user") &&
           base::write_whole(profile / "user" / "registrymodifications.xcu", kProfileSettings);
}

// Keeps a copy of the profile of a LibreOffice that drew well, unless one is kept already.
void keep_warm(const fs::path& profile) {
    std::lock_guard hold{warm_mutex};
    if (warm) return;
    const auto folder = exports_dir();
    if (!folder) return;
    std::error_code error;
    fs::create_directories(*folder, error);
    const fs::path kept = *folder / fmt::format("profile-{}", base::uuid4());
    if (!error && make_private_folder(kept)) fs::copy(profile, kept, kTreeCopy, error);
    if (error) {
        (void)base::remove_tree(kept);
        return;
    }
    warm = kept;
}

}  // namespace

std::vector<std::string> offline() {
    const fs::path program = base::tools::path(kUnshare);
    if (program.empty()) return {};
    std::lock_guard hold{offline_mutex};
    if (const auto found = offline_found.find(program); found != offline_found.end()) return found->second;
    std::vector<std::string> chosen;
    for (const auto& way : kOfflineWays) {
        // The program runs itself in the namespace it made; it fails before that where the system says no.
        std::vector<std::string> args = way;
        args.insert(args.end(), {"--", program.string(), "--version"});
        if (base::proc::run({.program = program, .args = args, .limit = kTryLimit}).ok()) {
            chosen = {program.string()};
            chosen.insert(chosen.end(), way.begin(), way.end());
            chosen.push_back("--");
            break;
        }
    }
    offline_found.emplace(program, chosen);
    return chosen;
}

bool draws(std::string_view kind) {
    return import_of(kind) && uno::here();
}

namespace {

// A drawing's folder in the LibreOffice's own; {} counts its drawings.
constexpr std::string_view kDrawingFolder = "drawing-{}";
// When the program ends the LibreOffice, it is asked to quit, as its own Quit does (which also removes its
// pipes), and given this long to end before it is killed; one that drew past its limit or crashed is killed.
constexpr auto kQuitLimit = 5s;

// Whether the started program ends within the span of real time (the time LibreOffice takes to wind down).
bool ends_within(base::proc::Started& process, std::chrono::milliseconds span) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, process.pid(), 0));
    if (handle < 0) return process.ended().has_value();
    pollfd ended{handle, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + span;
    for (auto left = span; left.count() > 0;) {
        const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;
        left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    }
    ::close(handle);
    return process.ended().has_value();
}

// The memory the processes hold whose leader, or whose parent, is `leader`: LibreOffice's launcher and the
// office it starts.
std::uint64_t resident(pid_t leader) {
    static const long page = ::sysconf(_SC_PAGESIZE);
    std::uint64_t pages = 0;
    for (const auto& process : base::proc::processes()) {
        if (process.pid != leader && process.parent != leader) continue;
        const std::string statm = base::read_regular(fmt::format("/proc/{}/statm", process.pid)).value_or("");
        unsigned long long size = 0, held = 0;
        if (std::sscanf(statm.c_str(), "%llu %llu", &size, &held) == 2) pages += held;
    }
    return pages * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

}  // namespace

Office::Office(base::Clock& clock) : clock_(clock) {}

Office::~Office() {
    rest();
}

pid_t Office::running() const {
    return running_.load();
}

void Office::rest() {
    std::unique_lock hold{mutex_, std::try_to_lock};
    if (!hold) {
        // A drawing holds it: its LibreOffice is killed, which ends the drawing at once.
        if (const pid_t group = group_.load(); group > 0) ::killpg(group, SIGKILL);
        hold.lock();
    }
    end_locked(true);
}

void Office::end_locked(bool gently) {
    if (gently && process_.pid() != 0 && !process_.ended()) {
        const auto quit = uno::ask(uno::kQuit, pipe_, {}, kQuitLimit, offline_);
        if (quit == uno::Asked{uno::Asked::Came::answered, std::string{uno::kQuit}})
            (void)ends_within(process_, kQuitLimit);
    }
    group_.store(0);
    process_.end();
    process_ = base::proc::Started{};
    uno::let_go(pipe_);
    pipe_.clear();
    folder_.reset();
    drew_well_ = false;
    running_.store(0);
    idle_.notify_all();
}

std::optional<Ran> Office::start_locked() {
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return Ran{Came::no_temporary, std::move(temporary.error())};
    base::Scratch folder{*temporary / fmt::format(fmt::runtime(kRunFolder), scratch_mark())};
    const fs::path profile = folder.path() / "profile";
    const fs::path scratch = folder.path() / "tmp";
    if (!make_private_folder(folder.path()) || !make_private_folder(scratch) || !lay_profile(profile))
        return Ran{Came::not_set_up, ""};
    auto pipe = uno::new_pipe("drawing");
    if (!pipe) return Ran{Came::not_set_up, ""};
    std::vector<std::string> before = offline();
    auto started = uno::start({.profile = profile,
                               .pipe = *pipe,
                               .headless = true,
                               .before = before,
                               .env = {{"TMPDIR", scratch.string()}, {"SAL_USE_VCLPLUGIN", "svp"}},
                               .folder = folder.path()});
    if (!started) {
        uno::let_go(*pipe);
        return Ran{Came::not_set_up, ""};
    }
    folder_ = std::move(folder);
    profile_ = profile;
    pipe_ = std::move(*pipe);
    offline_ = std::move(before);
    process_ = std::move(*started);
    group_.store(process_.pid());
    running_.store(process_.pid());
    drew_well_ = false;
    drawings_ = 0;
    last_ = clock_.now();
    if (!watcher_.joinable()) watcher_ = std::jthread{[this](std::stop_token stop) { watch(stop); }};
    idle_.notify_all();
    return std::nullopt;
}

void Office::watch(std::stop_token stop) {
    std::unique_lock hold{mutex_};
    while (!stop.stop_requested()) {
        if (process_.pid() == 0) {
            clock_.wait_until(idle_, hold, base::Instant::max(), stop, [&] { return process_.pid() != 0; });
            continue;
        }
        const base::Instant until = last_ + kIdle;
        if (clock_.now() >= until) {
            end_locked(true);
            continue;
        }
        clock_.wait_until(idle_, hold, until, stop, [&] { return process_.pid() == 0; });
    }
}

Ran Office::draw(std::string_view kind, std::string_view extension,
                 const std::function<std::expected<void, int>(const fs::path&)>& lay, std::string_view format,
                 std::string_view written, const std::function<bool(const fs::path&)>& take,
                 base::proc::Limit limit) {
    const auto import = import_of(kind);
    if (!import || !uno::here()) return {Came::not_set_up, ""};
    std::lock_guard hold{mutex_};
    // One that ended by itself since (a crash) is cleared away and started anew.
    if (process_.pid() != 0 && process_.ended()) end_locked(false);
    if (process_.pid() == 0) {
        if (auto failed = start_locked()) return std::move(*failed);
    }

    // LibreOffice reads a copy, so that nothing of its own (a lock file, a backup) lands beside the member's
    // document, and writes its output beside the copy.
    const base::Scratch drawing{folder_->path() / fmt::format(fmt::runtime(kDrawingFolder), ++drawings_)};
    if (!make_private_folder(drawing.path())) return {Came::not_set_up, ""};
    const fs::path copy = drawing.path() / (std::string{kDocument} + std::string{extension});
    if (auto laid = lay(copy); !laid) return {Came::copy_failed, base::error_text(laid.error())};
    const fs::path out = drawing.path() / (std::string{kDocument} + "." + std::string{written});

    const auto asked = uno::ask(uno::kDraw, pipe_,
                                {std::to_string(process_.pid()), copy.string(), std::string{*import},
                                 std::string{format}, out.string()},
                                limit, offline_);
    last_ = clock_.now();
    using Asked = uno::Asked::Came;
    switch (asked.came) {
        case Asked::answered:
            if (!take(out)) return {Came::not_taken, ""};
            if (!drew_well_) keep_warm(profile_);
            drew_well_ = true;
            if (resident(process_.pid()) > kMostMemory) end_locked(true);
            return {Came::taken, ""};
        case Asked::refused:
            return {Came::not_taken, asked.words};
        case Asked::timed_out:
            end_locked(false);
            return {Came::timed_out, ""};
        case Asked::no_python:
            end_locked(false);
            return {Came::not_set_up, ""};
        case Asked::no_office:
        case Asked::stranger:
        case Asked::failed:
            break;
    }
    // It ended before it listened, or crashed on the document, or answered in a way nobody asked for: a
    // LibreOffice that is not well is not kept.
    end_locked(false);
    return {Came::not_taken, ""};
}

Office& office() {
    static Office kept;
    return kept;
}

void rest() {
    office().rest();
}

std::expected<void, std::string> export_pdf(const acts::Handed& document, std::string_view name,
                                            const fs::path& dest, base::proc::Limit limit, Office& office) {
    const Ran ran = office.draw(
        acts::kind_of(document.path()), document.path().extension().string(),
        [&document](const fs::path& copy) -> std::expected<void, int> {
            auto opened = document.open();
            if (!opened) return std::unexpected(opened.error());
            return base::copy_new(*opened, copy);
        },
        uno::kPdf, "pdf", [&dest](const fs::path& pdf) { return base::rename_new(pdf, dest).has_value(); },
        limit);
    switch (ran.came) {
        case Came::no_temporary:
            return std::unexpected(ran.words);
        case Came::not_set_up:
            return std::unexpected(
                acts::why("no_means", fmt::format(fmt::runtime(kAppNotSetUp), kApp, name)));
        case Came::copy_failed:
            return std::unexpected(fmt::format(fmt::runtime(see::mac::kCopyFailed), name, ran.words));
        case Came::timed_out:
            return std::unexpected(fmt::format(fmt::runtime(apps::mac::kDidNotOpen), kApp, name));
        case Came::taken:
        case Came::not_taken:
            break;
    }
    // Whether `dest` was written is the caller's to look at.
    return {};
}

std::expected<std::string, Unconverted> converted(std::string_view bytes, std::string_view kind,
                                                  std::size_t most, base::proc::Limit limit, Office& office) {
    using Why = Unconverted::Why;
    const auto conversion = std::ranges::find(kConversions, kind, &Conversion::kind);
    if (conversion == std::end(kConversions)) return std::unexpected(Unconverted{Why::not_set_up, ""});
    std::expected<std::string, int> made = std::unexpected(ENOENT);
    const Ran ran = office.draw(
        kind, "." + std::string{kind},
        [bytes](const fs::path& copy) { return base::write_whole(copy, bytes); }, conversion->exporter,
        conversion->into,
        [&made, most](const fs::path& document) {
            auto file = base::open_regular(document);
            if (!file) return false;
            made = base::read_up_to(file->fd, most + 1);
            return made.has_value();
        },
        limit);
    switch (ran.came) {
        case Came::taken:
            return std::move(*made);
        case Came::timed_out:
            return std::unexpected(Unconverted{Why::timed_out, ""});
        case Came::not_taken:
            return std::unexpected(Unconverted{Why::unread, ran.words});
        case Came::no_temporary:
        case Came::not_set_up:
        case Came::copy_failed:
            break;
    }
    return std::unexpected(Unconverted{Why::not_set_up, ran.words});
}

}  // namespace computer::see::libreoffice
