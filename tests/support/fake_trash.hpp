// A Trash that takes items into a folder of its own, under their own names, and refuses the ones named in
// `refuses` with the words given there.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mac/trash.hpp"

namespace test_support {

struct FakeTrash final : mac::Trash {
    explicit FakeTrash(std::filesystem::path folder) : folder(std::move(folder)) {
        std::filesystem::create_directories(this->folder);
    }
    std::expected<std::optional<std::filesystem::path>, std::string> put(
        const std::filesystem::path& item) override {
        if (auto refused = refuses.find(item); refused != refuses.end())
            return std::unexpected(refused->second);
        const std::filesystem::path moved = folder / item.filename();
        std::error_code error;
        std::filesystem::rename(item, moved, error);
        if (error) return std::unexpected(error.message());
        taken.push_back(item);
        return moved;
    }
    std::filesystem::path folder;
    std::map<std::filesystem::path, std::string> refuses;
    std::vector<std::filesystem::path> taken;
};

}  // namespace test_support
