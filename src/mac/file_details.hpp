// What the Mac tells about a file beyond its bytes: the name Finder shows for it, its extended attributes,
// its Finder tags, what an image's own metadata says of how it was taken, and whether a file is kept only in
// the cloud.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/installed.hpp"
#include "mac/pictures.hpp"

namespace mac {

struct FileDetails {
    virtual ~FileDetails() = default;
    // The name Finder shows for the path (a localised or extension-less name, say), as the system gives it;
    // nothing when it gives none.
    virtual std::optional<std::string> shown_name(const std::filesystem::path& path) = 0;
    // The value of the extended attribute `name` (as the Mac names it: "com.apple.quarantine"), links
    // followed; nothing when the file has none, it cannot be read or it is longer than `most` bytes.
    virtual std::optional<std::string> attribute(const std::filesystem::path& path, std::string_view name,
                                                 std::size_t most) = 0;
    // Sets the extended attribute `name` to `value`, links followed; the system's error number when it
    // cannot.
    virtual std::expected<void, int> set_attribute(const std::filesystem::path& path, std::string_view name,
                                                   std::string_view value) = 0;
    // The file's Finder tags in their stored order; none when it has none or they cannot be read.
    virtual std::vector<std::string> tags(const std::filesystem::path& path) = 0;
    // Gives the file exactly these tags (none removes them all); the system's words when it will not, the
    // empty text when it gives none.
    virtual std::expected<void, std::string> set_tags(const std::filesystem::path& path,
                                                      const std::vector<std::string>& tags) = 0;
    // What the first image in the file says of how it was taken (`ImageFacts`, mac/pictures.hpp); nothing in
    // it for a file that is no image.
    virtual ImageFacts image(const std::filesystem::path& path) = 0;
    // Whether the entry that lstat described is kept only in the cloud: its bytes are not on this computer,
    // and opening it would download them.
    virtual bool cloud_only(const struct stat& info) = 0;
};

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>();

inline FileDetails& file_details() {
    return Slot<FileDetails>::get();
}

}  // namespace mac
