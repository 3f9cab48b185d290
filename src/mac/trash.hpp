// The member's Trash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "mac/installed.hpp"

namespace mac {

struct Trash {
    // What the Trash writes down of an item it took, beyond the item's name there (a name it gives out again
    // once the member empties it): where the item came from and when it went, as the Trash wrote them.
    struct Record {
        std::string from;
        std::string when;
        bool operator==(const Record&) const = default;
    };

    virtual ~Trash() = default;
    // Moves the item to the member's Trash. `item` is its full path, which the Trash writes down as where it
    // came from; `at`, when given, reaches the very item (a path through a descriptor the caller holds) and
    // is what moves. Its new path there, or none when the system moved it without saying where; when the move
    // failed, the system's description of why (empty when it gave none).
    virtual std::expected<std::optional<std::filesystem::path>, std::string> put(
        const std::filesystem::path& item, const std::filesystem::path& at) = 0;
    // What the Trash has written down of the item at `path` in it; none when nothing.
    virtual std::optional<Record> record(const std::filesystem::path& path) = 0;
    // Forgets what it wrote down of an item that has left it (put back, or deleted for good), so that the
    // member's file manager no longer lists it.
    virtual void forget(const std::filesystem::path& path) = 0;
    // Where the item that came from `item` lies in the Trash now, told by the file itself (its device and
    // inode) and by where the Trash wrote down it came from: for a move its caller never saw end. None when
    // it is not there; what the Trash began to write down of a move that never took place is then dropped.
    virtual std::optional<std::filesystem::path> find(const std::filesystem::path& item, std::uint64_t device,
                                                      std::uint64_t inode) = 0;

    // `put` of the item at its own path.
    std::expected<std::optional<std::filesystem::path>, std::string> put(const std::filesystem::path& item) {
        return put(item, {});
    }
};

template <>
std::unique_ptr<Trash> built_in<Trash>();

inline Trash& trash() {
    return Slot<Trash>::get();
}

}  // namespace mac
