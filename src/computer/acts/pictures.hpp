// The one picture converter every family uses (what `sips` does on the Mac): a picture file scaled to a
// longer side and written as JPEG, for a picture seen, a window pictured, a photo looked at or a picture a
// printer does not take. A file holding more pixels than `kMostPixels` is refused before it is decoded.
// Beside it, the size a PDF page is drawn at, for a page read or a page seen.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"

namespace computer::acts {

// The most pixels a picture file may hold to be read: more than any camera takes, far fewer than a file
// that claims 30,000 × 30,000 to make its reader decode a gigabyte.
inline constexpr std::uint64_t kMostPixels = 200'000'000;
// How strongly pictures are compressed: 80 of 100 keeps what an eye or a printer needs.
inline constexpr int kJpegQuality = 80;

// The picture file as JPEG bytes, its longer side at most `longest` pixels (0 keeps its size); or why not.
std::expected<std::string, ::mac::PictureFailure> jpeg_of(const std::filesystem::path& file,
                                                          std::uint32_t longest);

// The size of a page's picture with its longer edge at `edge` pixels, turned as the page is shown.
std::pair<std::uint32_t, std::uint32_t> drawn_size(const ::mac::PdfBox& box, std::uint32_t edge);

}  // namespace computer::acts
