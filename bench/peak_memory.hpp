// This process's peak resident memory, for a benchmark whose goal is memory that does not grow with its work.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

// The peak so far, in MiB; none when the system does not say.
inline std::optional<double> peak_mib() {
    std::ifstream status{"/proc/self/status"};
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("VmHWM:")) continue;
        std::istringstream fields{line.substr(6)};
        double kib = 0;
        if (fields >> kib) return kib / 1024.0;
    }
    return std::nullopt;
}

}  // namespace bench
