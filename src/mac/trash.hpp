// The member's Trash.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "mac/installed.hpp"

namespace mac {

struct Trash {
    virtual ~Trash() = default;
    // Moves the item to the member's Trash. Its new path there, or none when the system moved it without
    // saying where; when the move failed, the system's description of why (empty when it gave none).
    virtual std::expected<std::optional<std::filesystem::path>, std::string> put(
        const std::filesystem::path& item) = 0;
};

template <>
std::unique_ptr<Trash> built_in<Trash>();

inline Trash& trash() {
    return Slot<Trash>::get();
}

}  // namespace mac
