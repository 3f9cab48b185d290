#include "computer/acts/osa.hpp"

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"

namespace computer::acts {
namespace {

// A stream that is not UTF-8 says nothing the caller could read.
std::string_view readable(const std::string& bytes) {
    return base::text::valid(bytes) ? base::text::trim(bytes) : std::string_view{};
}

}  // namespace

std::expected<std::string, std::string> osa(std::string_view script, bool javascript,
                                            const std::vector<std::string>& arguments,
                                            std::chrono::milliseconds limit) {
    std::vector<std::string> args;
    args.reserve(arguments.size() + 4);
    if (javascript) args.insert(args.end(), {"-l", "JavaScript"});
    args.insert(args.end(), {"-e", std::string{script}});
    args.insert(args.end(), arguments.begin(), arguments.end());

    using End = base::proc::Result::End;
    const auto run =
        base::proc::run({.program = base::tools::path("osascript"), .args = std::move(args), .limit = limit});
    if (run.end == End::not_started)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotReach), run.why));
    if (run.end == End::timed_out) return std::unexpected(std::string{kNoAnswerInTime});
    if (run.ok()) return std::string{readable(run.out)};
    return std::unexpected(std::string{base::text::cut(readable(run.err), kMostErrorChars)});
}

}  // namespace computer::acts
