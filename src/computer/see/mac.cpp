#include "computer/see/mac.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/platform/windows.hpp"
#include "mac/permissions.hpp"
#include "mac/temporary.hpp"

namespace computer::see::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The picture's bytes, or why there are none to show.
std::expected<std::string, std::string> picture(const fs::path& path) {
    auto bytes = base::read_regular(path);
    if (!bytes) return std::unexpected(base::error_text(bytes.error()));
    if (bytes->empty()) return std::unexpected(std::string(kEmptyPicture));
    return std::move(*bytes);
}

}  // namespace

std::expected<Json, std::string> window(std::string_view name, std::int64_t pid, base::proc::Limit limit) {
    // macOS is not asked to show its own prompt: the member grants it where the receipt points.
    if (!::mac::permissions().screen_capture())
        return std::unexpected(acts::why("screen", kNoScreenRecording));
    const std::string none = fmt::format(fmt::runtime(kNoWindowOpen), name);
    if (pid <= 0) return std::unexpected(none);
    const auto chosen = platform::pictured_among(platform::all(), pid);
    if (!chosen) return std::unexpected(none);

    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const base::Scratch scratch{*folder / fmt::format(fmt::runtime(kScratch), base::uuid4())};

    const auto capture = base::proc::run(
        {.program = tools::path("screencapture"),
         .args = {"-x", "-o", "-t", "jpg", "-l", std::to_string(chosen->number), scratch.path().string()},
         .limit = limit});
    if (capture.end == base::proc::Result::End::not_started) return std::unexpected(capture.why);
    if (!capture.ok()) return std::unexpected(fmt::format(fmt::runtime(kNotPictured), name));
    // Scaled in place; a picture it could not scale is still a picture.
    base::proc::run({.program = tools::path("sips"),
                     .args = {"-Z", std::to_string(kLongestSide), scratch.path().string()},
                     .limit = limit});

    auto bytes = picture(scratch.path());
    if (!bytes) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), bytes.error()));

    const std::string_view title = base::text::trim(chosen->title);
    const std::string subject = title.empty() ? fmt::format(fmt::runtime(kWindow), name)
                                              : fmt::format(fmt::runtime(kTitledWindow), name, title);
    Json answer = acts::ok(fmt::format(fmt::runtime(kLookedAt), subject), acts::record("look", name, false));
    answer["image"] = base::base64(*bytes);
    return answer;
}

}  // namespace computer::see::mac
