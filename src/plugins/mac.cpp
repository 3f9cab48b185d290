#include "plugins/mac.hpp"

#include <system_error>

#include "plugins/office.hpp"

namespace plugins::mac {

std::filesystem::path figma_settings(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "Figma" / "settings.json";
}

std::vector<std::string> office_laid(const std::filesystem::path& home) {
    std::vector<std::string> names;
    for (const auto& app : kOffice) {
        std::error_code error;
        if (std::filesystem::is_regular_file(wef_folder(home, app.bundle) / kManifest, error))
            names.emplace_back(app.name);
    }
    return names;
}

}  // namespace plugins::mac
