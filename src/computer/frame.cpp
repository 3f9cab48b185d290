#include "computer/frame.hpp"

namespace computer::frame {

decltype(enter) enter{
    [](std::string_view, std::string_view, std::int64_t, bool) { return std::optional<Working>{Working{}}; }};

}  // namespace computer::frame
