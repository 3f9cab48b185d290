#include "computer/platform.hpp"

namespace computer::platform::mac {

decltype(front_document) front_document{[](std::int64_t) { return std::optional<std::string>{}; }};

}  // namespace computer::platform::mac

namespace computer::acts {

decltype(file_url_path) file_url_path{[](std::string_view) { return std::optional<std::string>{}; }};

}  // namespace computer::acts
