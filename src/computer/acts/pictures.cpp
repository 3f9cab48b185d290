#include "computer/acts/pictures.hpp"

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

}  // namespace computer::acts
