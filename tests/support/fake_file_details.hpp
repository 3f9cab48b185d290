// The Mac's file details as a test sets them: shown names, extended attributes, tags, image facts and the
// files kept only in the cloud; install it with `Faked<mac::FileDetails, FakeFileDetails>` (faked.hpp). A
// path through a descriptor the path guard holds (/proc/self/fd/…) names the file it leads to.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mac/file_details.hpp"

namespace test_support {

class FakeFileDetails final : public mac::FileDetails {
public:
    // The name Finder shows for a path; none unless the test gives one.
    std::function<std::optional<std::string>(const std::filesystem::path&)> shown =
        [](const std::filesystem::path&) { return std::nullopt; };
    // Attribute values by path and the Mac's name; what the service is given as `most` holds as on a Mac.
    std::map<std::pair<std::filesystem::path, std::string>, std::string> attributes;
    std::map<std::filesystem::path, std::vector<std::string>> tag_lists;
    // When set, every change of tags fails with these words.
    std::optional<std::string> refuse_tags;
    std::map<std::filesystem::path, mac::ImageFacts> images;
    // The inode numbers of the entries kept only in the cloud.
    std::set<ino_t> in_the_cloud;
    // Every path whose image facts were asked for.
    std::vector<std::filesystem::path> images_read;

    // The path the maps are keyed by: a path through a held descriptor is the file it leads to.
    static std::filesystem::path key(const std::filesystem::path& path) {
        if (!path.native().starts_with("/proc/self/fd/")) return path;
        std::error_code error;
        const auto real = std::filesystem::canonical(path, error);
        return error ? path : real;
    }

    std::optional<std::string> shown_name(const std::filesystem::path& path) override { return shown(path); }

    std::optional<std::string> attribute(const std::filesystem::path& path, std::string_view name,
                                         std::size_t most) override {
        const auto found = attributes.find({key(path), std::string(name)});
        if (found == attributes.end() || found->second.size() > most) return std::nullopt;
        return found->second;
    }
    std::expected<void, int> set_attribute(const std::filesystem::path& path, std::string_view name,
                                           std::string_view value) override {
        attributes[{key(path), std::string(name)}] = std::string(value);
        return {};
    }

    std::vector<std::string> tags(const std::filesystem::path& path) override {
        const auto found = tag_lists.find(key(path));
        return found == tag_lists.end() ? std::vector<std::string>{} : found->second;
    }
    std::expected<void, std::string> set_tags(const std::filesystem::path& path,
                                              const std::vector<std::string>& names) override {
        if (refuse_tags) return std::unexpected(*refuse_tags);
        tag_lists[key(path)] = names;
        return {};
    }

    mac::ImageFacts image(const std::filesystem::path& path) override {
        images_read.push_back(key(path));
        const auto found = images.find(key(path));
        return found == images.end() ? mac::ImageFacts{} : found->second;
    }

    // Called with each entry asked about, before it is answered: a test changes the files at that moment.
    std::function<void(const struct stat&)> before_cloud_only = [](const struct stat&) {};

    bool cloud_only(const struct stat& info) override {
        before_cloud_only(info);
        return in_the_cloud.contains(info.st_ino);
    }
};

}  // namespace test_support
