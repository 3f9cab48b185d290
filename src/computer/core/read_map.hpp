// Which version of each file the agent last read or wrote: path to the SHA-256 hex of its bytes. Kept in
// memory only, under a lock of its own; never held across file work.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace computer {

class ReadMap {
public:
    // Records the digest for the path, replacing any earlier entry.
    void record(const std::string& path, std::string sha256);
    // The digest last recorded for the path.
    std::optional<std::string> find(const std::string& path) const;
    // The path is no longer known: it went to the Trash or was erased.
    void forget(const std::string& path);
    // A move: the entry leaves `from` and stands under `to`, in one hold of the lock.
    void carry(const std::string& from, const std::string& to);
    // A copy: `to` is known when the copy has the source's bytes and the agent knows the source as it is now.
    void copied(const std::string& from, std::string_view from_now, const std::string& to,
                std::string_view to_now);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::string> digests_;
};

}  // namespace computer
