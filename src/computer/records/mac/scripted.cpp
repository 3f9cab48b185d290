#include "computer/records/mac/scripted.hpp"

#include <fmt/format.h>

#include "computer/acts/answers.hpp"
#include "computer/acts/osa.hpp"

namespace computer::records::mac {

std::expected<base::Json, std::string> scripted(std::string_view app, std::string_view script,
                                                const std::vector<std::string>& arguments) {
    const auto printed = acts::osa(script, true, arguments);
    if (!printed) return std::unexpected(printed.error());
    auto answer = base::json::parse(*printed);
    if (!answer) return std::unexpected(fmt::format(fmt::runtime(kUnreadable), app));
    if (const base::Json* refused = base::json::member(*answer, "refused"); refused && refused->is_string())
        return std::unexpected(acts::why(
            "no_means", fmt::format(fmt::runtime(kNothingDone), refused->get_ref<const std::string&>())));
    return std::move(*answer);
}

std::vector<std::string> verb_and_quit(std::string_view verb, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {std::string{verb}, "quit"});
    return arguments;
}

}  // namespace computer::records::mac
