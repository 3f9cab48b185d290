#include "plugins/mac.hpp"

namespace plugins::mac {

std::filesystem::path figma_settings(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "Figma" / "settings.json";
}

}  // namespace plugins::mac
