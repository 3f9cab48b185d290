#include "computer/acts/pictures.hpp"

#include <algorithm>
#include <cmath>

#include "base/files.hpp"

namespace computer::acts {

std::expected<std::string, ::mac::PictureFailure> jpeg_of(const std::filesystem::path& file,
                                                          std::uint32_t longest) {
    // The system would act on the part of the path before a NUL.
    if (base::has_nul(file.native())) return std::unexpected(::mac::PictureFailure{});
    auto bytes = ::mac::pictures().jpeg(file, {.longest = longest, .most_pixels = kMostPixels}, kJpegQuality);
    if (bytes && bytes->empty()) return std::unexpected(::mac::PictureFailure{.why = ::mac::Unread::broken});
    return bytes;
}


std::pair<std::uint32_t, std::uint32_t> drawn_size(const ::mac::PdfBox& box, std::uint32_t edge) {
    const bool turned = box.rotation % 180 != 0;
    const double width = turned ? box.height : box.width;
    const double height = turned ? box.width : box.height;
    const double k = edge / std::max({width, height, 1.0});
    const auto side = [&](double length) {
        return static_cast<std::uint32_t>(std::clamp(std::round(length * k), 1.0, double(edge)));
    };
    return {side(width), side(height)};
}

}  // namespace computer::acts
