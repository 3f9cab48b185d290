// The one copy of Json's members that every other file links against (see base/json.hpp).
#include "base/json.hpp"

template class nlohmann::basic_json<nlohmann::ordered_map>;
