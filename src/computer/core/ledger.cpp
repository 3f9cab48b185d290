#include "computer/core/ledger.hpp"

#include "base/files.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;

bool a_pair(const Json& row) {
    return row.size() == 2;
}

std::vector<Ledger::Pair> pairs_of(const std::vector<Json>& rows) {
    std::vector<Ledger::Pair> pairs;
    for (const Json& row : rows)
        if (a_pair(row)) pairs.emplace_back(row[0].get<std::string>(), row[1].get<std::string>());
    return pairs;
}

std::vector<Json> rows_of(const std::vector<Ledger::Pair>& pairs) {
    std::vector<Json> rows;
    rows.reserve(pairs.size());
    for (const auto& [first, second] : pairs)
        rows.push_back(Json::array({first, second}));
    return rows;
}

}  // namespace

fs::path Ledger::file(const fs::path& config) const {
    return config.parent_path() / name_;
}

std::vector<Ledger::Row> Ledger::read_held(const fs::path& config) const {
    auto bytes = base::read_regular(file(config));
    if (!bytes) return {};
    auto parsed = base::json::parse(*bytes);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<Row> rows;
    for (Json& row : *parsed) {
        if (!row.is_array() || row.size() < 2 || !row[0].is_string() || !row[1].is_string()) continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

void Ledger::write_held(const fs::path& config, const std::vector<Row>& rows) const {
    Json list = Json::array();
    const std::size_t first = rows.size() > most_ ? rows.size() - most_ : 0;
    for (std::size_t i = first; i < rows.size(); ++i)
        list.push_back(rows[i]);
    auto text = base::json::compact(list);
    if (!text) return;
    (void)base::replace_file(file(config), *text);
}

std::vector<Ledger::Pair> Ledger::read(const fs::path& config) const {
    std::lock_guard hold{lock_};
    return pairs_of(read_held(config));
}

void Ledger::write(const fs::path& config, const std::vector<Pair>& pairs) const {
    std::lock_guard hold{lock_};
    write_held(config, rows_of(pairs));
}

void Ledger::change(const fs::path& config, const std::function<bool(std::vector<Pair>&)>& change) const {
    std::lock_guard hold{lock_};
    auto pairs = pairs_of(read_held(config));
    if (change(pairs)) write_held(config, rows_of(pairs));
}

std::vector<Ledger::Row> Ledger::rows(const fs::path& config) const {
    std::lock_guard hold{lock_};
    return read_held(config);
}

void Ledger::change_rows(const fs::path& config, const std::function<bool(std::vector<Row>&)>& change) const {
    std::lock_guard hold{lock_};
    auto rows = read_held(config);
    if (change(rows)) write_held(config, rows);
}

}  // namespace computer
