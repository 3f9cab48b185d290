#include "computer/core/ledger.hpp"

#include "base/files.hpp"
#include "base/json.hpp"

namespace computer {

namespace fs = std::filesystem;
using base::Json;

fs::path Ledger::file(const fs::path& config) const {
    return config.parent_path() / name_;
}

std::vector<Ledger::Pair> Ledger::read_held(const fs::path& config) const {
    auto bytes = base::read_regular(file(config));
    if (!bytes) return {};
    auto parsed = base::json::parse(*bytes);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Pair> pairs;
    for (const Json& pair : *parsed) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
        pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return pairs;
}

void Ledger::write_held(const fs::path& config, const std::vector<Pair>& pairs) const {
    Json list = Json::array();
    const std::size_t first = pairs.size() > most_ ? pairs.size() - most_ : 0;
    for (std::size_t i = first; i < pairs.size(); ++i)
        list.push_back(Json::array({pairs[i].first, pairs[i].second}));
    auto text = base::json::compact(list);
    if (!text) return;
    (void)base::replace_file(file(config), *text);
}

std::vector<Ledger::Pair> Ledger::read(const fs::path& config) const {
    std::lock_guard hold{lock_};
    return read_held(config);
}

void Ledger::write(const fs::path& config, const std::vector<Pair>& pairs) const {
    std::lock_guard hold{lock_};
    write_held(config, pairs);
}

void Ledger::change(const fs::path& config, const std::function<bool(std::vector<Pair>&)>& change) const {
    std::lock_guard hold{lock_};
    auto pairs = read_held(config);
    if (change(pairs)) write_held(config, pairs);
}

}  // namespace computer
