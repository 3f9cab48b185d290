// Pictures are re-encoded by this build's picture tool (libvips), which reads from a file: the bytes are laid
// in a private file of the member's temporary folder for as long as it reads them.
#include "mac/reencoder.hpp"

#include <cmath>
#include <system_error>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "mac/pictures.hpp"
#include "mac/temporary.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

struct ToolReencoder final : Reencoder {
    std::optional<std::string> jpeg(std::string_view bytes, std::uint32_t longest, double quality) override {
        const auto folder = temporary().folder();
        if (!folder) return std::nullopt;
        const fs::path file = *folder / (".wenlox-picture-" + base::uuid4());
        if (!base::write_new(file, bytes)) return std::nullopt;
        auto made =
            pictures().jpeg(file, Scaling{.longest = longest}, static_cast<int>(std::lround(quality * 100)));
        std::error_code ignored;
        fs::remove(file, ignored);
        if (!made) return std::nullopt;
        return std::move(*made);
    }
};

}  // namespace

template <>
std::unique_ptr<Reencoder> built_in<Reencoder>() {
    return std::make_unique<ToolReencoder>();
}

}  // namespace mac
