// The `wenlox` program itself, started for one test: paired with a loopback executor (`executor()`), This
// computer switched on and granted a home folder of the test's own, with a temporary folder of its own. It is
// asked to end (SIGTERM), and then ended with whatever it started, when this goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class PairedProgram {
public:
    // Its executor closes each connection after one request unless told to keep them.
    explicit PairedProgram(Executor::Connections connections = Executor::Connections::closed);
    ~PairedProgram();
    PairedProgram(const PairedProgram&) = delete;
    PairedProgram& operator=(const PairedProgram&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& temporary() const { return temporary_; }
    Executor& executor() { return executor_; }

    // Writes its computer.json and starts it with these variables on top of the test's own environment and of
    // its own (its HOME and TMPDIR are the folders above, XDG_CONFIG_HOME empty), from `program` when given, with
    // `args` (a program that starts it, as tests/stand-ins/own-mounts does, names it there); false, with the test
    // failed, when it could not be started.
    bool start(std::vector<std::pair<std::string, std::string>> env = {},
               std::optional<std::filesystem::path> program = std::nullopt,
               std::vector<std::string> args = {});
    // Its computer.json.
    std::filesystem::path settings() const;
    // The variables it was started with on top of the test's own.
    std::vector<std::pair<std::string, std::string>> environment() const;
    // The program, once started.
    base::proc::Started& started() { return *started_; }

    // The servers on this computer the member allowed ("127.0.0.1:8080"), written into its computer.json.
    std::vector<std::string> servers;

private:
    TempDir root_;
    const std::filesystem::path home_;
    const std::filesystem::path temporary_;
    Executor executor_;
    std::optional<base::proc::Started> started_;
};

}  // namespace test_support
