// Window pictures from the X display: the window's pixels as the screen shows them (mac/linux/x11.hpp),
// written as a JPEG of the highest quality through the picture tool, which the caller then scales. In a
// Wayland session, where no program may read another's window, a part of the screen is cut from the picture
// the desktop's screenshot portal gives (which may ask the member first), or the picture the member takes in
// the portal's own dialog is taken whole; the picture, left in a file by the portal, is removed once read.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/files.hpp"
#include "mac/linux/desktop.hpp"
#include "mac/linux/x11.hpp"
#include "mac/pictures.hpp"
#include "mac/screen_capture.hpp"

namespace mac {
namespace {

constexpr int kQuality = 100;
// No screen holds more pixels than this: a bigger picture is no screenshot of one.
constexpr std::uint64_t kMostScreenPixels = 256ull * 1024 * 1024;

std::expected<void, CaptureFailure> capture_failed(std::string words) {
    return std::unexpected(CaptureFailure{CaptureFailure::Kind::failed, std::move(words)});
}

std::expected<void, CaptureFailure> capture_written(const Bitmap& bitmap, const std::filesystem::path& file) {
    auto jpeg = pictures().encode(bitmap, kQuality);
    if (!jpeg) return capture_failed(std::move(jpeg.error()));
    if (auto kept = base::write_whole(file, *jpeg); !kept)
        return capture_failed(base::error_text(kept.error()));
    return {};
}

// The part of the picture the area covers, within its bounds; nothing when none of it is there.
std::optional<Bitmap> cut_from(const Bitmap& whole, const Rect& where) {
    const auto clamp = [](double value, std::uint32_t most) {
        return static_cast<std::uint32_t>(std::clamp(std::floor(value), 0.0, static_cast<double>(most)));
    };
    const std::uint32_t left = clamp(where.x, whole.width);
    const std::uint32_t top = clamp(where.y, whole.height);
    const std::uint32_t right = clamp(where.x + where.width, whole.width);
    const std::uint32_t bottom = clamp(where.y + where.height, whole.height);
    if (right <= left || bottom <= top) return std::nullopt;
    Bitmap part{.width = right - left, .height = bottom - top, .bands = whole.bands, .pixels = {}};
    const std::size_t row = std::size_t{whole.width} * whole.bands;
    const std::size_t kept = std::size_t{part.width} * whole.bands;
    part.pixels.reserve(kept * part.height);
    for (std::uint32_t y = top; y < bottom; ++y) {
        const auto start = whole.pixels.begin() + static_cast<std::ptrdiff_t>(y * row + left * whole.bands);
        part.pixels.insert(part.pixels.end(), start, start + static_cast<std::ptrdiff_t>(kept));
    }
    return part;
}

struct X11Capture final : ScreenCapture {
    std::expected<void, CaptureFailure> window(std::int64_t number, const std::filesystem::path& file,
                                               std::chrono::milliseconds) override {
        if (number <= 0 || number > 0xffffffff) return capture_failed("there is no such window");
        auto bitmap = x11::picture(static_cast<std::uint32_t>(number));
        if (!bitmap) return capture_failed(std::move(bitmap.error()));
        return capture_written(*bitmap, file);
    }

    std::expected<void, CaptureFailure> area(const Rect& where, const std::filesystem::path& file,
                                             std::chrono::milliseconds limit) override {
        auto whole = portal_picture(false, limit);
        if (!whole) return std::unexpected(std::move(whole.error()));
        const auto part = cut_from(*whole, where);
        if (!part) return capture_failed("the window lies off the screen");
        return capture_written(*part, file);
    }

    std::expected<void, CaptureFailure> chosen(const std::filesystem::path& file,
                                               std::chrono::milliseconds limit) override {
        auto whole = portal_picture(true, limit);
        if (!whole) return std::unexpected(std::move(whole.error()));
        return capture_written(*whole, file);
    }

private:
    // The portal's picture, read and removed.
    static std::expected<Bitmap, CaptureFailure> portal_picture(bool interactive,
                                                                std::chrono::milliseconds limit) {
        const auto no = [](std::string words) {
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::failed, std::move(words)});
        };
        if (!x11::wayland_session()) return no("only a Wayland session's screen is pictured so");
        const auto shot = desktop::screenshot(limit, interactive);
        if (!shot) return no(shot.error());
        auto whole = pictures().decode(*shot, Scaling{.longest = 0, .most_pixels = kMostScreenPixels}, false);
        (void)::unlink(shot->c_str());
        if (!whole)
            return no(whole.error().words.empty() ? "the screenshot is no picture" : whole.error().words);
        return std::move(*whole);
    }
};

}  // namespace

template <>
std::unique_ptr<ScreenCapture> built_in<ScreenCapture>() {
    return std::make_unique<X11Capture>();
}

}  // namespace mac
