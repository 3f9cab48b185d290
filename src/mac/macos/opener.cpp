// The Mac's launcher, `/usr/bin/open`, run as a program: what a Mac port installs, and what the tests run
// over a stand-in to see the argument lists. This build finds no `open` of the Mac's kind (Debian's is
// another program), so it is not its built-in opener.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "mac/opener.hpp"

namespace mac {
namespace {

// The launcher's words when it said none of its own.
constexpr std::string_view kOpenExited = "open exited with status {}";
constexpr std::string_view kSignalled = "open was ended by signal {}";
constexpr std::string_view kNothing = "nothing to open";

class ProgramOpener final : public Opener {
public:
    explicit ProgramOpener(std::chrono::milliseconds limit) : limit_(limit) {}

    Opened open(const Open& what) override {
        std::vector<std::string> args;
        if (what.background) args.emplace_back("-g");
        if (what.app) args.insert(args.end(), {"-a", *what.app});
        if (const auto* address = std::get_if<Address>(&what.what)) {
            // An address comes from a page or the service: it may not pass for an option.
            args.insert(args.end(), {"--", address->text});
        } else if (const auto* file = std::get_if<std::filesystem::path>(&what.what)) {
            args.push_back(file->native());
        } else if (!what.app) {
            return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure, std::string{kNothing}});
        }
        return run(std::move(args));
    }

    Shown reveal(const std::filesystem::path& item) override {
        if (auto ran = run({"-R", item.native()}); !ran) return std::unexpected(std::move(ran.error()));
        return Revealed::selected;
    }

private:
    Opened run(std::vector<std::string> args) const {
        const auto ran =
            base::proc::run({.program = base::tools::path("open"), .args = std::move(args), .limit = limit_});
        if (ran.ok()) return {};
        if (ran.end == base::proc::Result::End::not_started)
            return std::unexpected(OpenFailure{OpenFailure::Kind::did_not_start, ran.why});
        const std::string said = base::text::lossy(ran.err);
        std::string words{base::text::trim(said)};
        if (words.empty())
            words = ran.end == base::proc::Result::End::exited ? fmt::format(fmt::runtime(kOpenExited), ran.code)
                    : ran.end == base::proc::Result::End::signalled
                        ? fmt::format(fmt::runtime(kSignalled), ran.code)
                        : ran.why;
        if (words.empty()) words = fmt::format(fmt::runtime(kOpenExited), ran.code);
        return std::unexpected(OpenFailure{OpenFailure::Kind::ended_in_failure, std::move(words)});
    }

    const std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<Opener> program_opener(std::chrono::milliseconds limit) {
    return std::make_unique<ProgramOpener>(limit);
}

}  // namespace mac
