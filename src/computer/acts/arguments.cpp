#include "computer/acts/arguments.hpp"

#include <filesystem>

#include "base/text.hpp"
#include "computer/acts/kind.hpp"

namespace computer::acts {

using base::Json;

const Json& argument(const Json& arguments, std::string_view key) {
    static const Json kNothing;
    if (!arguments.is_object()) return kNothing;
    const auto found = arguments.find(key);
    return found == arguments.end() ? kNothing : *found;
}

const Json& arguments_of(const Json& act) {
    static const Json kEmpty = Json::object();
    if (!act.is_object()) return kEmpty;
    const auto found = act.find("arguments");
    return found != act.end() && found->is_object() ? *found : kEmpty;
}

std::string argument_text(const Json& arguments, std::string_view key) {
    return base::json::text_at(arguments, key);
}

bool argument_flag(const Json& arguments, std::string_view key) {
    return base::json::as_bool(argument(arguments, key)).value_or(false);
}

std::uint64_t argument_offset(const Json& arguments) {
    return base::json::as_u64(argument(arguments, "offset")).value_or(0);
}

std::uint32_t argument_slide(const Json& arguments) {
    const auto slide = base::json::as_u64(argument(arguments, "slide"));
    return slide ? static_cast<std::uint32_t>(*slide) : 1;
}

std::string kind_of_text(std::string_view path) {
    return acts::kind_of(std::filesystem::path{base::text::trim(path)});
}

}  // namespace computer::acts
