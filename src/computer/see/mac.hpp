// A picture of one window of a running app, for what is not a file of its own: the app's window alone, never
// the whole screen, taken by the Mac's own screen capture and scaled by its image tool. It needs the member's
// Screen Recording permission; without it nothing is looked at.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/proc.hpp"

namespace computer::see::mac {

using namespace std::chrono_literals;

// How long the capture and the scaling may each run; one past it is killed with its process group, and a
// capture that is counts as failed.
inline constexpr auto kToolLimit = 30s;
// The longer side of a picture at most, in pixels.
inline constexpr int kLongestSide = 1400;
// The scratch picture's name in the member's temporary folder; {} is a new UUID.
inline constexpr std::string_view kScratch = "wenlox-see-{}.jpg";

// Framed `screen`.
inline constexpr std::string_view kNoScreenRecording =
    "macOS is not giving the wenlox app Screen Recording access.";
// {} is the app's name.
inline constexpr std::string_view kNoWindowOpen = "Nothing was seen: {} has no window open.";
inline constexpr std::string_view kNotPictured = "Nothing was seen: {}'s window could not be pictured.";
// {} is why the picture could not be read.
inline constexpr std::string_view kUnreadable = "Nothing was seen: the picture could not be read ({}).";
// Why a picture the capture left with no bytes cannot be read.
inline constexpr std::string_view kEmptyPicture = "it is empty";
// The answer's subject, with the window's title when it has one: {} are the app's name and the title.
inline constexpr std::string_view kWindow = "{}'s window";
inline constexpr std::string_view kTitledWindow = "{}'s window \u201c{}\u201d";
// {} is the subject.
inline constexpr std::string_view kLookedAt = "Looked at {}.";

// {success, receipt, record: {act: "look", subject: the app's name, changed: false}, image: the JPEG in
// base64} for the app's window, or the refusal text (reason-framed for the missing permission). `limit` is
// the time each tool is given; only tests shorten it.
std::expected<base::Json, std::string> window(std::string_view name, std::int64_t pid,
                                              base::proc::Limit limit = kToolLimit);

}  // namespace computer::see::mac
