#include "support/finder_place.hpp"

#include "base/json.hpp"
#include "test-builds/finder_domains.hpp"

namespace test_support {

FinderPlace::FinderPlace() : file{std::string(test_builds::kDomainsFileVariable), domains.string()} {
    using base::Json;
    write_file(domains,
               Json{{"domains", {{{"id", "w1"}, {"name", "Plans"}, {"path", root.string()}}}}}.dump());
    std::filesystem::create_directories(root);
}

std::vector<std::string> FinderPlace::signals() const {
    const auto state = base::json::parse(read_file(domains));
    if (!state || !state->contains("signals")) return {};
    return (*state)["signals"].get<std::vector<std::string>>();
}

}  // namespace test_support
