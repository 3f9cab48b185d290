// The desktop program. For now it finds This computer's settings and says how it stands.
#include <cstdio>

#include <fmt/format.h>

#include "computer/config.hpp"
#include "computer/paths.hpp"
#include "shell/paths.hpp"

int main() {
    const auto file = computer::config_file(shell::config_folder(computer::kIdentifier));
    const computer::Config config = computer::load_config(file);
    fmt::print(stderr, "[wenlox] {}: This computer is {} and switched {}; its settings are in {}\n",
               WENLOX_VERSION, config.pairing ? "paired" : "not paired", config.enabled ? "on" : "off",
               computer::tilde(file));
    return 0;
}
