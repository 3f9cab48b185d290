// A version store that keeps each file's versions as files in a folder of its own, named "{id}{extension}",
// listed in the order they were added (not by time), and refuses a keep or a put-back with the words given.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mac/versions.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

struct FakeVersions final : mac::Versions {
    explicit FakeVersions(std::filesystem::path folder) : folder(std::move(folder)) {
        std::filesystem::create_directories(this->folder);
    }

    // Stores a version of `file` holding `content`.
    mac::FileVersion add(const std::filesystem::path& file, std::string_view id, std::string_view content,
                         std::optional<std::int64_t> saved, std::optional<std::string> by = std::nullopt) {
        const auto stored = write_file(folder / (std::string(id) + file.extension().string()), content);
        return add_stored(file, stored, saved, std::move(by));
    }
    mac::FileVersion add_stored(const std::filesystem::path& file, std::filesystem::path stored,
                                std::optional<std::int64_t> saved,
                                std::optional<std::string> by = std::nullopt) {
        kept[file].push_back({std::move(stored), saved, std::move(by)});
        return kept[file].back();
    }

    std::vector<mac::FileVersion> others(const std::filesystem::path& file) override {
        const auto found = kept.find(file);
        return found == kept.end() ? std::vector<mac::FileVersion>{} : found->second;
    }
    std::expected<mac::FileVersion, std::string> keep(const std::filesystem::path& file) override {
        if (keep_refuses) return std::unexpected(*keep_refuses);
        const std::string id = "kept-" + std::to_string(++keeps);
        auto version = add(file, id, read_file(file), kept_at);
        if (forget_on_keep) kept[file] = {version};
        return version;
    }
    std::expected<void, std::string> replace(const std::filesystem::path& file,
                                             const mac::FileVersion& version) override {
        if (replace_refuses) return std::unexpected(*replace_refuses);
        write_file(file, read_file(version.stored));
        return {};
    }

    std::filesystem::path folder;
    std::map<std::filesystem::path, std::vector<mac::FileVersion>> kept;
    std::optional<std::string> keep_refuses;
    std::optional<std::string> replace_refuses;
    // A keep drops every other version of the file, as if the store had let them go meanwhile.
    bool forget_on_keep = false;
    std::int64_t kept_at = 1'800'000'000;
    int keeps = 0;
};

}  // namespace test_support
