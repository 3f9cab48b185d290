// The domain manager of this build: each registered domain is a folder under the member's home, served by a
// host of its own (wenlox-files, beside the program) over FUSE. The domains are kept in a registry file whose
// lock the calls take in turn (the finder tool runs once per call, and two runs may meet). Asking for the
// domains also brings every one back into service: a mount whose host died is lazily unmounted and mounted
// afresh, and one unmounted when the program quit is mounted again. Each call answers before it returns.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/say.hpp"
#include "base/tools.hpp"
#include "mac/file_provider.hpp"
#include "mac/linux/locations.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;
namespace loc = mac::locations;

constexpr std::string_view kNoHome = "This computer has no home folder for the locations.";
constexpr std::string_view kNotRegistered = "No such location.";
constexpr std::string_view kNotMounted = "The location could not be mounted: {}";
constexpr std::string_view kUnanswered = "its host did not answer in time";
constexpr std::string_view kEnded = "its host ended";

// The registry's lock, held for one call.
class Locked {
public:
    explicit Locked(const fs::path& registry) {
        std::error_code failed;
        fs::create_directories(registry.parent_path(), failed);
        fd_ = base::Fd(::open((registry.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd_.open())
            while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
    }

private:
    base::Fd fd_;
};

// Reads the host's standard output until its readiness line or its reason, within the limit; what it says on
// standard error meanwhile (what it found in its folder, why it is signed out) is said on ours.
std::expected<void, std::string> ready(base::proc::Started& host) {
    const base::Instant deadline = base::system_clock().now() + loc::kMountLimit;
    std::string said;
    std::string errors;
    // Taken as it comes, never waited for: the host may say nothing there at all.
    if (host.errors.open())
        (void)::fcntl(host.errors.get(), F_SETFL, ::fcntl(host.errors.get(), F_GETFL) | O_NONBLOCK);
    const auto relay = [&](bool all) {
        for (auto newline = errors.find('\n'); newline != std::string::npos; newline = errors.find('\n')) {
            base::say("{}\n", std::string_view(errors).substr(0, newline));
            errors.erase(0, newline + 1);
        }
        if (all && !errors.empty()) base::say("{}\n", std::exchange(errors, {}));
    };
    for (;;) {
        if (const auto newline = said.find('\n'); newline != std::string::npos) {
            const std::string line = said.substr(0, newline);
            if (line == loc::kReady || line.starts_with(loc::kFailed)) {
                // What it said before it answered is all there by now.
                char buffer[512];
                for (ssize_t got;
                     host.errors.open() && (got = ::read(host.errors.get(), buffer, sizeof buffer)) > 0;)
                    errors.append(buffer, static_cast<std::size_t>(got));
                relay(true);
            }
            if (line == loc::kReady) return {};
            if (line.starts_with(loc::kFailed)) return std::unexpected(line.substr(loc::kFailed.size()));
            said.erase(0, newline + 1);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - base::system_clock().now());
        if (left.count() <= 0) return std::unexpected(std::string(kUnanswered));
        pollfd watched[2] = {{.fd = host.output.get(), .events = POLLIN, .revents = 0},
                             {.fd = host.errors.get(), .events = POLLIN, .revents = 0}};
        const int seen = ::poll(watched, host.errors.open() ? 2 : 1, static_cast<int>(left.count()));
        if (seen < 0 && errno == EINTR) continue;
        if (seen <= 0) return std::unexpected(std::string(kUnanswered));
        char buffer[512];
        if (watched[1].revents != 0) {
            const ssize_t got = ::read(host.errors.get(), buffer, sizeof buffer);
            if (got > 0)
                errors.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                host.errors.close();
            relay(false);
        }
        if (watched[0].revents == 0) continue;
        const ssize_t got = ::read(host.output.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::unexpected(std::string(kEnded));
        said.append(buffer, static_cast<std::size_t>(got));
    }
}

// Brings a domain into service: nothing when its mount answers; a stale one (its host died) is lazily
// unmounted first, then a host is started and waited for.
std::expected<void, std::string> serve(const loc::Registered& domain) {
    if (loc::mounted(domain.path)) {
        if (loc::answering(domain.path)) return {};
        (void)loc::unmount(domain.path, true);
    }
    std::error_code failed;
    fs::create_directories(domain.path, failed);
    auto host = base::proc::start(
        {.program = base::tools::path(loc::kHost), .args = {domain.id, domain.name, domain.path.string()}});
    if (!host) return std::unexpected(fmt::format(fmt::runtime(kNotMounted), host.error()));
    if (auto mounted = ready(*host); !mounted) {
        host->end();
        return std::unexpected(fmt::format(fmt::runtime(kNotMounted), mounted.error()));
    }
    // It serves on by itself; its output is no longer read.
    host->release();
    return {};
}

// Ends a domain's service: unmounted at once, else lazily (something in it is busy); its host then ends.
void stop(const loc::Registered& domain) {
    if (!loc::mounted(domain.path)) return;
    if (!loc::unmount(domain.path, false)) (void)loc::unmount(domain.path, true);
}

bool holds_anything(const fs::path& folder) {
    std::error_code failed;
    return fs::exists(folder, failed) && !(fs::is_directory(folder, failed) && fs::is_empty(folder, failed));
}

// The folder for a new domain: `~/wenlox/<name>`, numbered when another domain has it or something of the
// member's is there already (a mount would hide it).
fs::path place_for(const fs::path& root, const std::string& name, const std::string& id,
                   const std::vector<loc::Registered>& others) {
    const std::string base = loc::folder_name(name, id);
    for (int n = 1;; ++n) {
        const fs::path folder = root / (n == 1 ? base : fmt::format("{} {}", base, n));
        const bool taken = std::ranges::any_of(others, [&](const auto& one) { return one.path == folder; });
        if (!taken && (loc::mounted(folder) || !holds_anything(folder))) return folder;
    }
}

struct LinuxFileProvider final : FileProvider {
    void domains(Done<std::vector<Domain>> done) override {
        const auto file = loc::registry_file();
        if (!file) return done(std::unexpected(std::string(kNoHome)));
        std::vector<Domain> list;
        {
            Locked hold{*file};
            for (const auto& one : loc::read_registry(*file)) {
                (void)serve(one);
                list.push_back({one.id, one.name, true});
            }
        }
        done(std::move(list));
    }

    void add(const std::string& id, const std::string& name, Done<void> done) override {
        const auto file = loc::registry_file();
        const auto root = loc::root();
        if (!file || !root) return done(std::unexpected(std::string(kNoHome)));
        std::expected<void, std::string> outcome;
        {
            Locked hold{*file};
            auto all = loc::read_registry(*file);
            // The same workspace again: its earlier domain makes way.
            for (const auto& one : all)
                if (one.id == id) end(one);
            std::erase_if(all, [&](const auto& one) { return one.id == id; });
            const loc::Registered made{id, name, place_for(*root, name, id, all)};
            outcome = serve(made);
            if (outcome) {
                all.push_back(made);
                loc::bookmark(made.path, name);
            } else {
                std::error_code failed;
                fs::remove(made.path, failed);
            }
            if (auto written = loc::write_registry(*file, all); !written && outcome) {
                end(made);
                outcome = std::unexpected(base::error_text(written.error()));
            }
        }
        done(std::move(outcome));
    }

    void remove(const Domain& domain, Done<void> done) override {
        const auto file = loc::registry_file();
        if (!file) return done(std::unexpected(std::string(kNoHome)));
        {
            Locked hold{*file};
            auto all = loc::read_registry(*file);
            for (const auto& one : all)
                if (one.id == domain.id) end(one);
            std::erase_if(all, [&](const auto& one) { return one.id == domain.id; });
            (void)loc::write_registry(*file, all);
        }
        done({});
    }

    void root_path(const Domain& domain, Done<std::string> done) override {
        const auto found = registered(domain.id);
        if (!found) return done(std::unexpected(std::string(kNotRegistered)));
        done(found->path.string());
    }

    void signal(const Domain& domain, Done<void> done) override {
        const auto found = registered(domain.id);
        if (!found) return done(std::unexpected(std::string(kNotRegistered)));
        const std::string attribute(loc::kSignalAttribute);
        if (::setxattr(found->path.c_str(), attribute.c_str(), "1", 1, 0) != 0)
            return done(std::unexpected(base::error_text(errno)));
        done({});
    }

    // The program quits: every mount leaves the tree at once (lazily: what is under way in one ends as its
    // host answers it, then the host ends), all of them side by side. A busy mount would refuse a plain
    // unmount, and the member's desktop keeps mounts busy (a file manager, an indexer); each unmount waits on
    // its own host, so none waits on another's.
    void rest(Done<void> done) override {
        const auto file = loc::registry_file();
        if (!file) return done({});
        {
            Locked hold{*file};
            std::vector<std::jthread> unmounting;
            for (const auto& one : loc::read_registry(*file)) {
                if (!loc::mounted(one.path)) continue;
                try {
                    unmounting.emplace_back([path = one.path] { (void)loc::unmount(path, true); });
                } catch (const std::system_error&) {
                    (void)loc::unmount(one.path, true);
                }
            }
        }
        done({});
    }

private:
    // A domain leaves: unmounted, its bookmark gone, its folder removed when empty.
    static void end(const loc::Registered& domain) {
        stop(domain);
        loc::unbookmark(domain.path);
        std::error_code failed;
        if (!loc::mounted(domain.path) && fs::is_empty(domain.path, failed)) fs::remove(domain.path, failed);
    }

    static std::optional<loc::Registered> registered(const std::string& id) {
        const auto file = loc::registry_file();
        if (!file) return std::nullopt;
        for (auto& one : loc::read_registry(*file))
            if (one.id == id) return std::move(one);
        return std::nullopt;
    }
};

}  // namespace

template <>
std::unique_ptr<FileProvider> built_in<FileProvider>() {
    return std::make_unique<LinuxFileProvider>();
}

}  // namespace mac
