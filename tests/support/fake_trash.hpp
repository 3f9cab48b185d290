// A Trash that takes items into a folder of its own, under their own names, and refuses the ones named in
// `refuses` with the words given there. It writes down where each item came from and, as when it went, the
// how-many-th it took; `empty` plays the member emptying it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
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
        const std::filesystem::path& item, const std::filesystem::path& at) override {
        if (auto refused = refuses.find(item); refused != refuses.end())
            return std::unexpected(refused->second);
        const std::filesystem::path moved = folder / item.filename();
        std::error_code error;
        std::filesystem::rename(at.empty() ? item : at, moved, error);
        if (error) return std::unexpected(error.message());
        taken.push_back(item);
        records[moved] = {item.string(), std::to_string(taken.size())};
        return moved;
    }
    std::optional<Record> record(const std::filesystem::path& path) override {
        const auto found = records.find(path);
        if (found == records.end()) return std::nullopt;
        return found->second;
    }
    void forget(const std::filesystem::path& path) override {
        records.erase(path);
        forgotten.push_back(path);
    }
    std::optional<std::filesystem::path> find(const std::filesystem::path& item, std::uint64_t device,
                                              std::uint64_t inode) override {
        for (const auto& [path, record] : records) {
            struct stat there {};
            if (record.from == item.string() && ::lstat(path.c_str(), &there) == 0 &&
                static_cast<std::uint64_t>(there.st_dev) == device &&
                static_cast<std::uint64_t>(there.st_ino) == inode)
                return path;
        }
        return std::nullopt;
    }
    void empty() {
        for (const auto& [path, record] : records)
            std::filesystem::remove_all(path);
        records.clear();
    }
    std::filesystem::path folder;
    std::map<std::filesystem::path, std::string> refuses;
    std::vector<std::filesystem::path> taken;
    std::map<std::filesystem::path, Record> records;
    std::vector<std::filesystem::path> forgotten;
};

}  // namespace test_support
