#include "computer/kept.hpp"

namespace computer::kept {

decltype(takes) takes{[](const std::vector<std::string>&, const base::Json&) { return false; }};

}  // namespace computer::kept
