#include "computer/acts/running.hpp"

namespace computer::acts {

decltype(window_app) window_app{[](Computer&, std::string_view) { return Found{std::nullopt}; }};

}  // namespace computer::acts
