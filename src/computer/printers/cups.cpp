#include "computer/printers/cups.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/pictures.hpp"
#include "mac/temporary.hpp"

namespace computer::printers {
namespace {

namespace fs = std::filesystem;
using End = base::proc::Result::End;

constexpr std::string_view kLpName = "lp:";

// Why lp could not be asked, for a run that did not end by itself.
std::string_view unasked(const base::proc::Result& run) {
    switch (run.end) {
        case End::not_started:
            return run.why;
        case End::timed_out:
            return kRanPastItsTime;
        case End::status_unknown:
            return kEndLost;
        case End::no_memory:
            return kNoMemory;
        case End::too_much_output:
            return kTooMuchSaid;
        case End::exited:
        case End::signalled:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> c_locale() {
    return {{"LC_ALL", "C"}, {"LANG", "C"}};
}

std::string lpstat(const std::vector<std::string>& arguments, base::proc::Limit limit) {
    const auto run = base::proc::run(
        {.program = base::tools::path("lpstat"), .args = arguments, .limit = limit, .env = c_locale()});
    // Half a report from a scheduler that stopped answering says nothing reliable about any printer.
    if (run.end == End::not_started || run.end == End::timed_out) return {};
    return base::text::lossy(run.out);
}

std::expected<base::Scratch, std::string> as_jpeg(const fs::path& file, std::string_view name) {
    auto folder = ::mac::temporary().folder();
    if (!folder) return std::unexpected(fmt::format(fmt::runtime(kNoTemporary), folder.error()));
    const auto jpeg = acts::jpeg_of(file, 0);
    if (!jpeg) return std::unexpected(fmt::format(fmt::runtime(kNotAPicture), name));
    base::Scratch out{*folder / fmt::format(fmt::runtime(kJpegName), base::uuid4())};
    if (auto written = base::write_whole(out.path(), *jpeg); !written)
        return std::unexpected(fmt::format(fmt::runtime(kNoTemporary), base::error_text(written.error())));
    return out;
}

std::expected<std::string, std::string> Mac::submit(std::string_view queue, const fs::path& file,
                                                    std::string_view title) {
    const auto run = base::proc::run(
        {.program = base::tools::path("lp"),
         .args = {"-d", std::string(queue), "-n", "1", "-t", std::string(title), "--", file.string()},
         .limit = limit_,
         .env = c_locale()});
    if (run.end != End::exited && run.end != End::signalled)
        return std::unexpected(fmt::format(fmt::runtime(kNotAsked), unasked(run)));
    if (!run.ok()) {
        std::string_view said = base::text::trim(run.err);
        // lp names itself in front of what it says, at times more than once.
        while (said.starts_with(kLpName))
            said = base::text::trim(said.substr(kLpName.size()));
        return std::unexpected(
            fmt::format(fmt::runtime(kPrintingSaid), base::text::lossy(base::text::trim(said))));
    }
    return base::text::lossy(run.out);
}

}  // namespace computer::printers
