#include "support/paired_program.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "computer/core/config.hpp"
#include "support/processes.hpp"

namespace test_support {

namespace fs = std::filesystem;

PairedProgram::PairedProgram(Executor::Connections connections)
    : home_(fs::canonical(root_.path()) / "home"),
      temporary_(fs::canonical(root_.path()) / "tmp"),
      executor_("127.0.0.1", connections) {
    fs::create_directories(home_);
    fs::create_directories(temporary_);
    fs::permissions(temporary_, fs::perms::owner_all);
}

PairedProgram::~PairedProgram() {
    if (!started_) return;
    started_->signal(SIGTERM);
    ends(*started_);
    started_->end();
}

fs::path PairedProgram::settings() const {
    return home_ / ".config" / computer::kIdentifier / "computer.json";
}

std::vector<std::pair<std::string, std::string>> PairedProgram::environment() const {
    return {{"HOME", home_.string()}, {"XDG_CONFIG_HOME", ""}, {"TMPDIR", temporary_.string()}};
}

bool PairedProgram::start(std::vector<std::pair<std::string, std::string>> env,
                          std::optional<std::filesystem::path> program, std::vector<std::string> args) {
    computer::Config config;
    config.schema = 1;
    config.enabled = true;
    config.machine = "m-1";
    config.folders = {home_.string()};
    config.pairing = computer::Pairing{.token = "tok", .api = executor_.api(), .user = "member"};
    config.servers = servers;
    fs::create_directories(settings().parent_path());
    write_file(settings(), *computer::serialise(config));
    const auto own = environment();
    env.insert(env.begin(), own.begin(), own.end());
    auto started = base::proc::start(
        {.program = program.value_or(tool("wenlox")), .args = std::move(args), .env = std::move(env)});
    EXPECT_TRUE(started) << started.error();
    if (!started) return false;
    started_ = std::move(*started);
    return true;
}

}  // namespace test_support
