// The window server's pictures of one window: the window alone, as the screen shows it (no shadow, no sound),
// named by the window server's number (`WindowInfo::number`) and written to a file as JPEG, for the caller
// to scale and read. A failure says which of two ways it failed and carries the system's own words.
//
// On a Mac this is the program `screencapture` (`program_capture`): `-x -o -t jpg -l <number> <file>`, run
// with a time limit; its start failing is `did_not_start`, a non-zero exit `failed`. A window the window
// server does not list (one drawn on Wayland itself, on this build) is pictured as the part of the screen it
// covers, `-x -t jpg -R <x,y,width,height> <file>`, or where its place is not known as the member picks it in
// the system's own picker, `-x -i -W -t jpg <file>`.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "mac/geometry.hpp"
#include "mac/installed.hpp"

namespace mac {

struct CaptureFailure {
    enum class Kind {
        did_not_start,  // the capture could not be started at all
        failed,         // it ran, and took no picture
    };
    Kind kind = Kind::failed;
    std::string words;
    bool operator==(const CaptureFailure&) const = default;
};

struct ScreenCapture {
    virtual ~ScreenCapture() = default;
    // Writes the window's picture to `file`, taking at most `limit`.
    virtual std::expected<void, CaptureFailure> window(std::int64_t number, const std::filesystem::path& file,
                                                       std::chrono::milliseconds limit) = 0;
    // Writes the picture of that part of the screen (points from the top left of the main display) to
    // `file`, taking at most `limit`; the screen is pictured only as far as the system lets the program,
    // which may ask the member first.
    virtual std::expected<void, CaptureFailure> area(const Rect& where, const std::filesystem::path& file,
                                                     std::chrono::milliseconds limit) = 0;
    // Writes the picture the member picks in the system's own picker (a window, say) to `file`, taking at
    // most `limit`; nothing is pictured when they pick nothing.
    virtual std::expected<void, CaptureFailure> chosen(const std::filesystem::path& file,
                                                       std::chrono::milliseconds limit) = 0;
};

template <>
std::unique_ptr<ScreenCapture> built_in<ScreenCapture>();

inline ScreenCapture& screen_capture() {
    return Slot<ScreenCapture>::get();
}

// The Mac's capture: the program `base::tools::path("screencapture")` (none on this build) run as above.
std::unique_ptr<ScreenCapture> program_capture();

}  // namespace mac
