#include "main/window_scripts.hpp"

#include "base/json.hpp"
#include "wenlox/build.hpp"

namespace wenlox::scripts {

std::string desktop_address() {
    return std::string{build::kAppAddress};
}

std::string app_address(std::string_view address) {
    // The writer fails only when memory runs out; an empty address then sends the start page to its own
    // built-in one.
    const auto literal = base::json::compact(base::Json(std::string{address}));
    return "window.__WENLOX_APP_URL__ = " + literal.value_or(R"("")") + ";";
}

}  // namespace wenlox::scripts
