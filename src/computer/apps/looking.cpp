#include "computer/apps/looking.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "computer/apps.hpp"
#include "computer/apps/mac.hpp"
#include "mac/temporary.hpp"

namespace computer::apps {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> looking_folder(std::string_view name) {
    const std::string folder = fmt::format(fmt::runtime(kLooking), base::uuid4());
    if (const auto app = for_file(fs::path{name})) {
        std::error_code error;
        if (auto scratch = mac::scratch(*app); scratch && fs::is_directory(*scratch, error))
            return *scratch / folder;
    }
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(std::move(temporary.error()));
    return *temporary / folder;
}

std::expected<base::Scratch, std::string> make_looking(std::string_view name) {
    auto folder = looking_folder(name);
    if (!folder) return std::unexpected(std::move(folder.error()));
    std::error_code error;
    fs::create_directories(*folder, error);
    if (error) return std::unexpected(error.message());
    return base::Scratch{std::move(*folder)};
}

}  // namespace computer::apps
