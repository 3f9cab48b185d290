#include "support/hands.hpp"

namespace test_support {

Resources::Resources()
    : executable_(base::executable,
                  [this]() -> std::optional<std::filesystem::path> { return dir_.path() / "wenlox"; }) {}

std::filesystem::path Resources::lay(std::string_view relative, std::string_view bytes) {
    return write_file(folder() / relative, bytes);
}

void Resources::remove(std::string_view relative) {
    std::filesystem::remove(folder() / relative);
}

}  // namespace test_support
