#include "computer/programs/run.hpp"

#include <utility>

#include "base/text.hpp"

namespace computer::programs {

std::optional<ToolRun> run(const std::filesystem::path& program, std::vector<std::string> args,
                           base::proc::Limit limit) {
    using End = base::proc::Result::End;
    const auto ran =
        base::proc::run({.program = program,
                         .args = std::move(args),
                         .limit = limit,
                         .env = {{"PATH", std::string{kToolPath}}, {std::string{kNoHints}, "1"}}});
    // A signal is an end like another: what the tool printed before it still tells the caller something.
    if (ran.end != End::exited && ran.end != End::signalled) return std::nullopt;
    return ToolRun{.out = base::text::lossy(ran.out), .ok = ran.ok(), .err = base::text::lossy(ran.err)};
}

}  // namespace computer::programs
