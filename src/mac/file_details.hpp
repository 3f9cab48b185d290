// What the Mac tells about a file beyond its bytes: the name Finder shows for it and its extended
// attributes.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mac/installed.hpp"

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
};

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>();

inline FileDetails& file_details() {
    return Slot<FileDetails>::get();
}

}  // namespace mac
