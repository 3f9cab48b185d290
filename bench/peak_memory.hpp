// This process's resident memory: its peak, for a benchmark whose goal is memory that does not grow with its
// work, and its size now, for one that follows it step by step.
#pragma once

#include <unistd.h>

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

// The resident size now, in KiB.
inline long resident_kib() {
    std::ifstream statm{"/proc/self/statm"};
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace bench
