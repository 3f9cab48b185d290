// PhotosSee: a picture of one photo for the agent to look at, drawn as a JPEG at most 1400 pixels on its
// longer side. The photo passes through a private scratch folder that is gone again before the answer.
#pragma once

#include <chrono>
#include <string_view>

#include "computer/records/read.hpp"
#include "computer/records/records.hpp"

namespace computer::records {

// How long `sips` may draw; one that runs longer is stopped and counts as a drawing that failed.
inline constexpr std::chrono::milliseconds kDrawLimit = std::chrono::seconds{30};
// The scratch folder's name in the member's temporary folder; {} is a new UUID.
inline constexpr std::string_view kPhotoFolder = "wenlox-photo-{}";
// The longer side of the picture, in pixels.
inline constexpr std::string_view kMostPixels = "1400";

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
Answer see(Records& records, std::string_view address, std::chrono::milliseconds limit = kDrawLimit);

}  // namespace computer::records
