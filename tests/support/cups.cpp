#include "support/cups.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "support/processes.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kCupsd = "/usr/sbin/cupsd";
constexpr std::string_view kSbin = "/usr/sbin";
constexpr std::string_view kTimeout = "/usr/bin/timeout";
// Longer than any test may run.
constexpr std::string_view kLifetime = "300";
constexpr auto kAdminLimit = 30s;

// Listens on the loopback port alone; prints to files (`FileDevice`); asks nobody for a password or the local
// certificate, so lpadmin and cupsdisable work over TCP; shares and looks for nothing on the network.
constexpr std::string_view kCupsdConf = R"(Listen 127.0.0.1:{port}
LogLevel warn
WebInterface No
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
DefaultEncryption Never
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

// Every place the scheduler keeps or writes anything lies in the test's folder.
constexpr std::string_view kFilesConf = R"(FileDevice Yes
ServerRoot {root}
RequestRoot {root}/spool
TempDir {root}/tmp
CacheDir {root}/cache
StateDir {root}/state
ErrorLog {root}/log/error_log
AccessLog {root}/log/access_log
PageLog {root}/log/page_log
)";

bool takes_connections(int port) {
    const base::Fd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (!socket.open()) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

int free_port() {
    const base::Fd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!socket.open() || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

std::expected<std::unique_ptr<Scheduler>, std::string> Scheduler::start() {
    if (!fs::exists(kCupsd))
        return std::unexpected(
            fmt::format("{} is not installed: scripts/deps installs Debian's cups-daemon", kCupsd));
    for (const char* client : {"/usr/bin/lpstat", "/usr/bin/lp"})
        if (!fs::exists(client))
            return std::unexpected(
                fmt::format("{} is not installed: scripts/deps installs Debian's cups-client", client));
    std::unique_ptr<Scheduler> scheduler{new Scheduler};
    const fs::path& root = scheduler->folder_.path();
    for (const char* folder : {"spool", "tmp", "cache", "state", "log"})
        fs::create_directories(root / folder);
    const int port = free_port();
    if (port == 0) return std::unexpected("no loopback port is free");
    scheduler->server_ = fmt::format("127.0.0.1:{}", port);
    write_file(root / "cupsd.conf", fmt::format(fmt::runtime(kCupsdConf), fmt::arg("port", port)));
    write_file(root / "cups-files.conf",
               fmt::format(fmt::runtime(kFilesConf), fmt::arg("root", root.string())));

    // Under a time limit of its own, so that a test that dies without stopping it leaves no scheduler behind
    // for long.
    auto started = base::proc::start(
        {.program = std::string(kTimeout),
         .args = {std::string(kLifetime), std::string(kCupsd), "-f", "-c", (root / "cupsd.conf").string(),
                  "-s", (root / "cups-files.conf").string()}});
    if (!started) return std::unexpected(fmt::format("cupsd did not start: {}", started.error()));
    scheduler->cupsd_ = std::move(*started);
    scheduler->cupsd_.input.close();
    std::optional<base::proc::Ended> ended;
    const bool ready = eventually([&] {
        if ((ended = scheduler->cupsd_.ended())) return true;
        return takes_connections(port);
    });
    if (ended)
        return std::unexpected(fmt::format("cupsd ended at its start (status {}); it logged:\n{}",
                                           ended->code, scheduler->log()));
    if (!ready)
        return std::unexpected(fmt::format("cupsd took no connection on {}; it logged:\n{}",
                                           scheduler->server_, scheduler->log()));
    return scheduler;
}

Scheduler::~Scheduler() {
    // Asked to stop, it ends its jobs and itself; one that does not is killed with its group.
    if (cupsd_.signal(SIGTERM)) ends(cupsd_);
    cupsd_.end();
}

std::string Scheduler::admin(std::string_view program, std::vector<std::string> args) const {
    const auto run = base::proc::run({.program = fs::path(kSbin) / program,
                                      .args = std::move(args),
                                      .limit = kAdminLimit,
                                      .env = {{"CUPS_SERVER", server_}, {"LC_ALL", "C"}}});
    if (run.ok()) return {};
    return fmt::format("{} failed ({}{}): {}{}", program, run.why, run.code, run.err, log());
}

std::string Scheduler::log() const {
    return read_file(folder_.path() / "log" / "error_log");
}

}  // namespace test_support
