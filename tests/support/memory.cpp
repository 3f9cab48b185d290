#include "support/memory.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/stand_ins.hpp"

namespace test_support {

std::int64_t peak_memory(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    if (at == std::string::npos) return 0;
    return std::stoll(status.substr(at + 6)) * 1024;
}

void forget_peak(pid_t pid) {
    // The kernel's word for setting the peak back to what is resident now.
    const std::string path = "/proc/" + std::to_string(pid) + "/clear_refs";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "5", 1);
    ::close(fd);
}

}  // namespace test_support
