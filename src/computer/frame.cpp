#include "computer/frame.hpp"

namespace computer::frame {

decltype(enter) enter{
    [](std::string_view, std::string_view, std::int64_t, bool) { return std::optional<Working>{Working{}}; }};
decltype(worked) worked;
decltype(live) live;
decltype(in_hand) in_hand{[] { return std::vector<std::int64_t>{}; }};
decltype(init) init;

}  // namespace computer::frame
