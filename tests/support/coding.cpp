#include "support/coding.hpp"

namespace test_support {

namespace fs = std::filesystem;

CodingMac::CodingMac()
    : home(fs::canonical(dir.path()) / "home"),
      home_env_("HOME", home.string()),
      homebrew_("claude-homebrew", dir.path() / "opt" / "claude"),
      local_("claude-local", dir.path() / "usr" / "claude"),
      computer(dir.path() / "config" / "computer.json", {}) {
    fs::create_directories(home);
    computer.update([&](computer::Config& config) {
        config.enabled = true;
        config.folders = {home.string()};
    });
}

fs::path CodingMac::place_claude(const Variables& variables) {
    return test_support::place_claude(dir.path() / "opt" / "claude", variables);
}

fs::path CodingMac::folder(std::string_view relative) const {
    const fs::path made = home / relative;
    fs::create_directories(made);
    return made;
}

}  // namespace test_support
