#include "computer/apps.hpp"

namespace computer::apps {

decltype(owner) owner{[](std::string_view) { return std::optional<std::string>{}; }};

}  // namespace computer::apps
