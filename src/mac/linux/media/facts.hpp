// What a picture's own metadata says of how it was taken (mac/pictures.hpp, `ImageFacts`), read through
// gexiv2, which reads the Exif of the kinds a Mac photographs in (JPEG, HEIC, TIFF, PNG, WebP, raw files).
#pragma once

#include <filesystem>

#include "mac/pictures.hpp"

namespace mac::media {

// The facts the file's metadata holds, each as it is written there; none for a file that is no picture,
// holds none or cannot be read.
ImageFacts exif_facts(const std::filesystem::path& file);

}  // namespace mac::media
