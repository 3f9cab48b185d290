#include "support/private_session.hpp"

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "support/processes.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kDaemon = "/usr/bin/dbus-daemon";
constexpr std::string_view kSessionSend = "/usr/bin/dbus-send";
constexpr std::string_view kTimeout = "/usr/bin/timeout";
constexpr auto kSessionAskLimit = 10s;

// The system's temporary folder, as programs here take it.
fs::path system_temporary() {
    const char* set = std::getenv("TMPDIR");
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(set != nullptr && *set == '/' ? set : "/tmp", error);
    return error ? fs::path("/tmp") : folder;
}

// A folder to make the home in: one that persists across boots (/var/tmp), else the working folder, as long
// as it does not lie in the system's temporary folder.
std::optional<fs::path> outside_temporary() {
    const fs::path temporary = system_temporary();
    std::error_code error;
    for (const fs::path& candidate : {fs::path("/var/tmp"), fs::current_path(error)}) {
        const fs::path folder = fs::weakly_canonical(candidate, error);
        if (error || folder.empty() || ::access(folder.c_str(), W_OK) != 0) continue;
        const auto rest = folder.lexically_relative(temporary);
        if (!rest.empty() && *rest.begin() != "..") continue;
        return folder;
    }
    return std::nullopt;
}

}  // namespace

// Reads what the program says until it ends, so that it never blocks on a full pipe; kept for a failure's
// message.
class PrivateSession::Drained {
public:
    explicit Drained(base::proc::Started& program) {
        program.input.close();
        thread_ = std::jthread(
            [this, out = std::move(program.output), err = std::move(program.errors)](std::stop_token stop) {
                std::array<pollfd, 2> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0}};
                while (!stop.stop_requested() && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
                    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
                    for (auto& fd : fds) {
                        if (fd.fd < 0 || fd.revents == 0) continue;
                        char bytes[4096];
                        const ssize_t got = ::read(fd.fd, bytes, sizeof bytes);
                        if (got <= 0) {
                            fd.fd = -1;
                            continue;
                        }
                        std::lock_guard hold{mutex_};
                        said_.append(bytes, static_cast<std::size_t>(got));
                    }
                }
            });
    }
    std::string said() const {
        std::lock_guard hold{mutex_};
        return said_;
    }

private:
    mutable std::mutex mutex_;
    std::string said_;
    std::jthread thread_;
};

void PrivateSession::drain(base::proc::Started& program) {
    drained_.push_back(std::make_unique<Drained>(program));
}

std::expected<std::unique_ptr<PrivateSession>, std::string> PrivateSession::start(
    std::chrono::seconds lifetime) {
    for (const auto program : {kDaemon, kSessionSend})
        if (!fs::exists(program))
            return std::unexpected(
                fmt::format("{} is not installed: scripts/deps installs Debian's dbus-daemon", program));
    const auto base = outside_temporary();
    if (!base) return std::unexpected("no folder outside the system's temporary folder can be written");
    std::string pattern = (*base / "wenlox-session-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(fmt::format("no home could be made in {}", base->string()));

    std::unique_ptr<PrivateSession> session{new PrivateSession};
    session->home_ = pattern;
    session->lifetime_ = std::to_string(lifetime.count());
    const fs::path& home = session->home_;
    const fs::path runtime = home / ".run";
    for (const auto& folder :
         {home / ".config", home / ".cache", home / ".local/share", home / ".local/state"})
        fs::create_directories(folder);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::pair<std::string, std::optional<std::string>> env[] = {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_STATE_HOME", (home / ".local/state").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"GSETTINGS_BACKEND", "memory"},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
    };
    for (const auto& [name, value] : env)
        session->env_.push_back(std::make_unique<ScopedEnv>(name, value));

    auto daemon = base::proc::start({.program = std::string(kTimeout),
                                     .args = {session->lifetime_, std::string(kDaemon), "--session",
                                              "--nofork", "--nopidfile", "--print-address=1"}});
    if (!daemon) return std::unexpected(fmt::format("dbus-daemon did not start: {}", daemon.error()));
    session->daemon_ = std::move(*daemon);
    session->drain(session->daemon_);
    const Drained& said = *session->drained_.back();
    std::optional<base::proc::Ended> ended;
    const bool ready = eventually([&] {
        if ((ended = session->daemon_.ended())) return true;
        return said.said().find('\n') != std::string::npos;
    });
    if (!ready || ended)
        return std::unexpected(fmt::format("dbus-daemon gave no address; it said:\n{}", said.said()));
    const std::string out = said.said();
    session->bus_ = out.substr(0, out.find('\n'));
    session->env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", session->bus_));
    return session;
}

PrivateSession::~PrivateSession() {
    for (auto& program : programs_) {
        // A test may have stopped it.
        program.signal(SIGCONT);
        if (program.signal(SIGTERM)) group_ends(program.pid());
        program.end();
    }
    if (daemon_.pid() != 0) {
        daemon_.signal(SIGTERM);
        group_ends(daemon_.pid());
        daemon_.end();
    }
    drained_.clear();
    env_.clear();
    std::error_code ignored;
    if (!home_.empty()) fs::remove_all(home_, ignored);
}

std::expected<base::proc::Started*, std::string> PrivateSession::run(const fs::path& program,
                                                                     std::vector<std::string> args) {
    if (!fs::exists(program)) return std::unexpected(fmt::format("{} is not installed", program.string()));
    args.insert(args.begin(), {lifetime_, program.string()});
    auto started = base::proc::start({.program = std::string(kTimeout), .args = std::move(args)});
    if (!started)
        return std::unexpected(fmt::format("{} did not start: {}", program.string(), started.error()));
    base::proc::Started& running = programs_.emplace_back(std::move(*started));
    drain(running);
    return &running;
}

bool PrivateSession::owned(const std::string& name) const {
    const auto asked = base::proc::run(
        {.program = std::string(kSessionSend),
         .args = {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.NameHasOwner", "string:" + name},
         .limit = kSessionAskLimit});
    return asked.ok() && asked.out.find("boolean true") != std::string::npos;
}

}  // namespace test_support
