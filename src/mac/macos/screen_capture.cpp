// The Mac's window capture, `screencapture`, run as a program: what a Mac port installs, and what the tests
// run over a stand-in to see its argument list. This build has no such program, so it is not its built-in
// capture.
#include <string>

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
};

}  // namespace

std::unique_ptr<ScreenCapture> program_capture() {
    return std::make_unique<ProgramCapture>();
}

}  // namespace mac
