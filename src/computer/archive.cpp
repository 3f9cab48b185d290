#include "computer/archive.hpp"

namespace computer::archive {

decltype(split) split{
    [](const std::vector<std::string>&, std::string_view) { return Splitting{std::nullopt}; }};

}  // namespace computer::archive
