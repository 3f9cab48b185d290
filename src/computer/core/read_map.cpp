#include "computer/core/read_map.hpp"

namespace computer {

void ReadMap::record(const std::string& path, std::string sha256) {
    std::lock_guard hold{mutex_};
    digests_.insert_or_assign(path, std::move(sha256));
}

std::optional<std::string> ReadMap::find(const std::string& path) const {
    std::lock_guard hold{mutex_};
    if (auto at = digests_.find(path); at != digests_.end()) return at->second;
    return std::nullopt;
}

void ReadMap::forget(const std::string& path) {
    std::lock_guard hold{mutex_};
    digests_.erase(path);
}

void ReadMap::carry(const std::string& from, const std::string& to) {
    std::lock_guard hold{mutex_};
    auto entry = digests_.extract(from);
    if (entry.empty()) return;
    digests_.insert_or_assign(to, std::move(entry.mapped()));
}

void ReadMap::copied(const std::string& from, std::string_view from_now, const std::string& to,
                     std::string_view to_now) {
    std::lock_guard hold{mutex_};
    auto source = digests_.find(from);
    if (source == digests_.end() || source->second != from_now || to_now != from_now) return;
    digests_.insert_or_assign(to, std::string(from_now));
}

}  // namespace computer
