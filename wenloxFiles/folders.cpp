#include "wenloxFiles/folders.hpp"

#include <set>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "mac/provider.hpp"

namespace wenloxFiles {
namespace {

std::map<std::string, std::string> read_map(const std::filesystem::path& file) {
    std::map<std::string, std::string> map;
    const auto bytes = base::read_regular(file);
    if (!bytes) return map;
    const auto json = base::json::parse(*bytes);
    if (!json || !json->is_object()) return map;
    for (const auto& [key, value] : json->items()) {
        if (!value.is_string()) return {};
        map.emplace(key, value.get<std::string>());
    }
    return map;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

Folders::Folders(std::filesystem::path file) : file_(std::move(file)), elsewhere_(read_map(file_)) {}

std::string Folders::named(std::string_view path) {
    for (const auto& [identifier, at] : elsewhere_)
        if (at == path) return identifier;
    std::string natural = std::string(kPathPrefix) + std::string(path);
    if (!elsewhere_.contains(natural)) return natural;
    std::string made = std::string(kDirPrefix) + upper(base::uuid4());
    elsewhere_[made] = std::string(path);
    write();
    return made;
}

std::string Folders::identifier(std::string_view path) {
    if (path.empty()) return std::string(mac::provider::kRootContainer);
    std::lock_guard hold{lock_};
    return named(path);
}

std::optional<std::string> Folders::path(std::string_view identifier) {
    if (identifier == mac::provider::kRootContainer) return std::string{};
    std::lock_guard hold{lock_};
    if (const auto found = elsewhere_.find(std::string(identifier)); found != elsewhere_.end())
        return found->second;
    if (identifier.starts_with(kPathPrefix)) return std::string(identifier.substr(kPathPrefix.size()));
    return std::nullopt;
}

void Folders::moved(std::string_view from, std::string_view to, const std::vector<std::string>& among) {
    std::lock_guard hold{lock_};
    std::set<std::string> candidates(among.begin(), among.end());
    for (const auto& [identifier, at] : elsewhere_)
        candidates.insert(at);
    const std::string under = std::string(from) + "/";
    // The listing held may already show the move (one answered before the move's own answer): the folder was
    // at `from` all the same, and each folder it shows under `to` was under `from`.
    candidates.insert(std::string(from));
    const std::string into = std::string(to) + "/";
    for (const auto& folder : among)
        if (folder.starts_with(into)) candidates.insert(std::string(from) + folder.substr(to.size()));
    // Every pair first: naming a path may store a "dir:" identifier, and must see the map as it was.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& candidate : candidates) {
        if (candidate != from && !candidate.starts_with(under)) continue;
        pairs.emplace_back(named(candidate), std::string(to) + candidate.substr(from.size()));
    }
    for (const auto& [identifier, next] : pairs) {
        std::erase_if(elsewhere_,
                      [&](const auto& kept) { return kept.second == next && kept.first != identifier; });
        if (identifier == std::string(kPathPrefix) + next)
            elsewhere_.erase(identifier);
        else
            elsewhere_[identifier] = next;
    }
    write();
}

void Folders::forget(const std::vector<std::string>& identifiers) {
    std::lock_guard hold{lock_};
    const auto before = elsewhere_.size();
    for (const auto& identifier : identifiers)
        elsewhere_.erase(identifier);
    if (elsewhere_.size() != before) write();
}

std::map<std::string, std::string> Folders::elsewhere() const {
    std::lock_guard hold{lock_};
    return elsewhere_;
}

void Folders::write() const {
    base::Json json = base::Json::object();
    for (const auto& [identifier, at] : elsewhere_)
        json[identifier] = at;
    const auto bytes = base::json::compact(json);
    // A failure leaves the map in memory as it is: the identifiers stay right for this process.
    if (bytes) (void)base::replace_file(file_, *bytes);
}

}  // namespace wenloxFiles
