// A desktop session of a test's own: a temporary home, made outside the system's temporary folder (which
// desktop services such as file indexers pass over), and a session bus of its own (Debian's dbus-daemon with
// the session's configuration, so the services installed here start on demand). While it lives, this
// process's HOME, XDG folders and DBUS_SESSION_BUS_ADDRESS point at it, and GSETTINGS_BACKEND is "memory",
// so that neither the test nor what runs in the session reads or changes the machine's own settings; the
// programs it starts, and those the bus starts, see the same. When it ends it ends them, the bus and
// everything they started, and removes the home. A session that cannot run here is a failure the test
// reports, never a pass.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class PrivateSession {
public:
    // Makes the home and starts the bus; why not, when it cannot. The bus and what runs in the session end
    // after `lifetime` at the latest (a benchmark that crawls a large tree gives a longer one).
    static std::expected<std::unique_ptr<PrivateSession>, std::string> start(
        std::chrono::seconds lifetime = std::chrono::seconds{600});
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const std::filesystem::path& home() const { return home_; }
    // The bus's address, as DBUS_SESSION_BUS_ADDRESS gives it.
    const std::string& bus() const { return bus_; }
    // The process the bus runs under: what the bus starts on demand runs below it.
    pid_t bus_process() const { return daemon_.pid(); }

    // Starts a program in the session, to run until the session ends (or the test ends it); why not, when it
    // cannot start.
    std::expected<base::proc::Started*, std::string> run(const std::filesystem::path& program,
                                                         std::vector<std::string> args);

    // Whether a program on the bus owns the name now.
    bool owned(const std::string& name) const;

private:
    class Drained;
    PrivateSession() = default;
    // Reads what the program says while it runs.
    void drain(base::proc::Started& program);

    std::filesystem::path home_;
    std::string lifetime_;  // in seconds, as timeout(1) takes it
    std::string bus_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    base::proc::Started daemon_;
    std::list<base::proc::Started> programs_;
    std::list<std::unique_ptr<Drained>> drained_;
};

}  // namespace test_support
