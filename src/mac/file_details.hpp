// What the Mac tells about a file beyond its bytes: for now the name Finder shows for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "mac/installed.hpp"

namespace mac {

struct FileDetails {
    virtual ~FileDetails() = default;
    // The name Finder shows for the path (a localised or extension-less name, say), as the system gives it;
    // nothing when it gives none.
    virtual std::optional<std::string> shown_name(const std::filesystem::path& path) = 0;
};

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>();

inline FileDetails& file_details() {
    return Slot<FileDetails>::get();
}

}  // namespace mac
