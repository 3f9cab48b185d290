// The Mac's window capture, `screencapture`, run as a program: what a Mac port installs, and what the tests
// run over a stand-in to see its argument list. This build has no such program, so it is not its built-in
// capture.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/screen_capture.hpp"

namespace mac {
namespace {

constexpr std::string_view kScreenCaptureExited = "screencapture exited with status {}";

class ProgramCapture final : public ScreenCapture {
public:
    std::expected<void, CaptureFailure> window(std::int64_t number, const std::filesystem::path& file,
                                               std::chrono::milliseconds limit) override {
        const auto run =
            base::proc::run({.program = base::tools::path("screencapture"),
                             .args = {"-x", "-o", "-t", "jpg", "-l", std::to_string(number), file.string()},
                             .limit = limit});
        if (run.end == base::proc::Result::End::not_started)
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::did_not_start, run.why});
        if (!run.ok())
            return std::unexpected(
                CaptureFailure{CaptureFailure::Kind::failed, fmt::format(kScreenCaptureExited, run.code)});
        return {};
    }

    std::expected<void, CaptureFailure> area(const Rect& where, const std::filesystem::path& file,
                                             std::chrono::milliseconds limit) override {
        const std::string rect =
            fmt::format("{},{},{},{}", static_cast<long long>(where.x), static_cast<long long>(where.y),
                        static_cast<long long>(where.width), static_cast<long long>(where.height));
        return ran({"-x", "-t", "jpg", "-R", rect, file.string()}, limit);
    }

    std::expected<void, CaptureFailure> chosen(const std::filesystem::path& file,
                                               std::chrono::milliseconds limit) override {
        return ran({"-x", "-i", "-W", "-t", "jpg", file.string()}, limit);
    }

private:
    static std::expected<void, CaptureFailure> ran(std::vector<std::string> args,
                                                   std::chrono::milliseconds limit) {
        const auto run = base::proc::run(
            {.program = base::tools::path("screencapture"), .args = std::move(args), .limit = limit});
        if (run.end == base::proc::Result::End::not_started)
            return std::unexpected(CaptureFailure{CaptureFailure::Kind::did_not_start, run.why});
        if (!run.ok())
            return std::unexpected(
                CaptureFailure{CaptureFailure::Kind::failed, fmt::format(kScreenCaptureExited, run.code)});
        return {};
    }
};

}  // namespace

std::unique_ptr<ScreenCapture> program_capture() {
    return std::make_unique<ProgramCapture>();
}

}  // namespace mac
