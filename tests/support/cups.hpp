// A private CUPS scheduler for one test: Debian's `cupsd` in the foreground, with a configuration of its own
// in a temporary folder, listening only on a loopback port chosen for this run (tests run in parallel), and
// letting anyone administer it over that port without the local certificate. The machine's own printing
// system is never touched. A scheduler that cannot run here is a failure the test reports, never a pass.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

// A loopback TCP port that nothing listened on when it was asked for.
int free_port();

class Scheduler {
public:
    // Starts a scheduler and waits until it takes connections; why not, when it cannot run here.
    static std::expected<std::unique_ptr<Scheduler>, std::string> start();
    // Stops it.
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Where its clients find it, as CUPS_SERVER names a scheduler: "127.0.0.1:{port}".
    const std::string& server() const { return server_; }
    // Where it keeps the documents of the jobs it holds.
    std::filesystem::path spool() const { return folder_.path() / "spool"; }

    // Runs one of CUPS's administration programs in /usr/sbin (lpadmin, cupsdisable) against it; why it
    // failed, or the empty text.
    std::string admin(std::string_view program, std::vector<std::string> args) const;

private:
    Scheduler() = default;
    // What the scheduler logged, for a failure's message.
    std::string log() const;

    TempDir folder_;
    std::string server_;
    base::proc::Started cupsd_;
};

}  // namespace test_support
