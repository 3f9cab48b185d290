#include "computer/programs/place.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/paths.hpp"
#include "computer/details/mac.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/programs/ready.hpp"
#include "computer/programs/run.hpp"
#include "computer/programs/seals.hpp"
#include "computer/programs/unpack.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProbe = ".wenlox-probe-{}";
constexpr std::string_view kStaging = ".wenlox-{}-{}";
constexpr std::string_view kFilesFolder = ".local/bin";
constexpr auto kRunnable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;

// The staging names in use. The name holds only the process id and the item's name, so two placements of
// one name at once would copy over each other: the second waits for the first.
class Staging {
public:
    explicit Staging(fs::path path) : path_(std::move(path)) {
        std::unique_lock lock{mutex()};
        cv().wait(lock, [&] { return !busy().contains(path_); });
        busy().insert(path_);
    }
    ~Staging() {
        {
            std::lock_guard hold{mutex()};
            busy().erase(path_);
        }
        cv().notify_all();
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return path_; }

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::condition_variable& cv() {
        static std::condition_variable instance;
        return instance;
    }
    static std::set<fs::path>& busy() {
        static std::set<fs::path> instance;
        return instance;
    }

    fs::path path_;
};

fs::path staging_in(const fs::path& home, std::string_view name) {
    return home / fmt::format(fmt::runtime(kStaging), ::getpid(), name);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::expected<void, std::string> made(const fs::path& home) {
    std::error_code error;
    fs::create_directories(home, error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotMade), tilde(home), error.message()));
    return {};
}

std::string last_name(const fs::path& path) {
    const fs::path named = path.has_filename() ? path : path.parent_path();
    return base::text::lossy(named.filename().native());
}

}  // namespace

decltype(applications) applications{[] { return fs::path{"/Applications"}; }};

fs::path apps_home() {
    const fs::path everyones = applications();
    const fs::path probe = everyones / fmt::format(fmt::runtime(kProbe), ::getpid());
    // The probe is a link nobody may have put there in our place.
    const base::Fd made{::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666)};
    if (made.open()) {
        ::unlink(probe.c_str());
        return everyones;
    }
    return home() / kAppsFolder;
}

bool stands_at(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

fs::path files_home() {
    return home() / kFilesFolder;
}

bool is_open(const std::vector<std::string>& names) {
    for (const auto& app : apps::running())
        for (const auto& called : app.names)
            for (const auto& name : names)
                if (base::text::ascii_iequal(called, name)) return true;
    return false;
}

std::string close_first(std::string_view name) {
    return acts::why("busy", fmt::format(fmt::runtime(kCloseFirst), name));
}

base::Json done(std::string_view act, const signoffs::Facts& facts, std::string_view receipt) {
    base::Json answer = acts::ok(receipt, acts::record(act, facts.program, true));
    answer["program"] = facts.program;
    return answer;
}

base::Json underway(std::string_view act, bool changed, std::string_view receipt, std::string_view session,
                    std::string_view program) {
    base::Json answer = acts::ok(receipt, acts::record(act, program, changed));
    answer["session"] = session;
    answer["program"] = program;
    return answer;
}

std::string quarantine_value(base::WallTime now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return fmt::format(fmt::runtime(kQuarantineValue), seconds > 0 ? seconds : 0);
}

std::expected<base::Json, std::string> place_app(const fs::path& app, const signoffs::Facts& facts,
                                                 base::Clock& clock) {
    const fs::path home = apps_home();
    const std::string name = last_name(app);
    if (auto ready = made(home); !ready) return std::unexpected(std::move(ready.error()));

    const fs::path target = home / name;
    const bool replacing = stands_at(target);
    if (replacing && is_open({stem(target), facts.program}))
        return std::unexpected(close_first(facts.program));

    const Staging staging{staging_in(home, name)};
    // What an earlier attempt left there would be copied into, not over.
    remove_quietly(staging.path());
    const auto copied =
        run(base::tools::path("ditto"), {app.string(), staging.path().string()}, kCopyIntoPlaceLimit);
    if (!copied || !copied->ok) {
        remove_quietly(staging.path());
        return std::unexpected(std::string{kNotCopied});
    }
    if (replacing) {
        if (auto refused = platform::mac::to_the_trash(target)) {
            remove_quietly(staging.path());
            return std::unexpected(fmt::format(fmt::runtime(kVersionNotTrashed), *refused));
        }
    }
    std::error_code error;
    fs::rename(staging.path(), target, error);
    if (error)
        return std::unexpected(
            fmt::format(fmt::runtime(replacing ? kNotInPlaceOlderTrashed : kNotInPlace), error.message()));
    // An app that macOS does not check at its first start is still the member's to open; the mark only asks.
    (void)details::mac::quarantine(target, quarantine_value(clock.wall()));

    const std::string receipt =
        fmt::format(fmt::runtime(kAppPlaced), facts.replaces.empty() ? kInstalled : kUpdated, facts.program,
                    facts.version, facts.developer, facts.where);
    return done(kInstalledAct, facts, receipt);
}

std::expected<base::Json, std::string> place_file(const fs::path& file, const signoffs::Facts& facts,
                                                  std::string_view name,
                                                  const std::optional<std::string>& pinned) {
    const fs::path home = files_home();
    if (auto ready = made(home); !ready) return std::unexpected(std::move(ready.error()));

    const fs::path target = home / name;
    const Staging staging{staging_in(home, name)};
    // Whatever stands under the staging name goes first, so the copy never writes through a link left there.
    remove_quietly(staging.path());
    std::error_code error;
    fs::copy_file(file, staging.path(), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kFileNotCopied), error.message()));
    // The copy is what gets placed, so the copy is what must still be the approved bytes.
    if (pinned && doc_of(sha_of_file(staging.path())) != *pinned) {
        remove_quietly(staging.path());
        return std::unexpected(
            acts::why("never", fmt::format(fmt::runtime(kChangedAfterCheck), facts.program)));
    }
    fs::permissions(staging.path(), kRunnable, fs::perm_options::replace, error);

    if (stands_at(target)) {
        if (auto refused = platform::mac::to_the_trash(target)) {
            remove_quietly(staging.path());
            return std::unexpected(fmt::format(fmt::runtime(kOneNotTrashed), *refused));
        }
    }
    fs::rename(staging.path(), target, error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNotInPlace), error.message()));
    return done(kInstalledAct, facts,
                fmt::format(fmt::runtime(kFilePlaced), facts.program, facts.developer, facts.where));
}

}  // namespace computer::programs
