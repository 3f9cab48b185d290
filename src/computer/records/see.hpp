// PhotosSee: a picture of one photo for the agent to look at, drawn as a JPEG at most 1400 pixels on its
// longer side by the Mac's image tool. The photo passes through a private scratch folder that is gone again
// before the answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "computer/records/read.hpp"
#include "computer/records/records.hpp"

namespace computer::records {

// The scratch folder's name in the member's temporary folder; {} is a new UUID.
inline constexpr std::string_view kPhotoFolder = "wenlox-photo-{}";
// The longer side of the picture, in pixels.
inline constexpr std::uint32_t kLongestSide = 1400;

// Framed `no_means`; {} is the title.
inline constexpr std::string_view kVideo =
    "Nothing was seen: \u201c{}\u201d is a video, which is not drawn as a picture. Read it for its details.";
// {} is the system's words.
inline constexpr std::string_view kNotSeen = "Nothing was seen: {}";
// {} is the title.
inline constexpr std::string_view kNotDrawn =
    "Nothing was seen: \u201c{}\u201d could not be drawn as a picture.";
inline constexpr std::string_view kLooked = "Looked at \u201c{}\u201d.";

// The photo at `address` as {success, receipt, record, image: the JPEG in base64}.
Answer see(Records& records, std::string_view address);

}  // namespace computer::records
