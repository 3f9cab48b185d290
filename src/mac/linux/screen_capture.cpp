// Window pictures from the X display: the window's pixels as the screen shows them (mac/linux/x11.hpp),
// written as a JPEG of the highest quality through the picture tool, which the caller then scales.
#include <memory>

#include "base/files.hpp"
#include "mac/linux/x11.hpp"
#include "mac/pictures.hpp"
#include "mac/screen_capture.hpp"

namespace mac {
namespace {

constexpr int kQuality = 100;

struct X11Capture final : ScreenCapture {
    std::expected<void, CaptureFailure> window(std::int64_t number, const std::filesystem::path& file,
                                               std::chrono::milliseconds) override {
        if (number <= 0 || number > 0xffffffff)
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::failed, "there is no such window"});
        auto bitmap = x11::picture(static_cast<std::uint32_t>(number));
        if (!bitmap)
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::failed, std::move(bitmap.error())});
        auto jpeg = pictures().encode(*bitmap, kQuality);
        if (!jpeg)
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::failed, std::move(jpeg.error())});
        if (auto written = base::write_whole(file, *jpeg); !written)
            return std::unexpected(
                CaptureFailure{CaptureFailure::Kind::failed, base::error_text(written.error())});
        return {};
    }
};

}  // namespace

template <>
std::unique_ptr<ScreenCapture> built_in<ScreenCapture>() {
    return std::make_unique<X11Capture>();
}

}  // namespace mac
