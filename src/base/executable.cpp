#include "base/executable.hpp"

#include <system_error>

namespace base {

decltype(executable) executable{[]() -> std::optional<std::filesystem::path> {
    std::error_code failed;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || path.empty()) return std::nullopt;
    return path;
}};

}  // namespace base
