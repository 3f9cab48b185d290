// The earlier versions the Mac keeps of a document an app saves by itself: listing them, keeping what the
// file is now as one more, and putting one back as the file's content.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// One kept version as the system describes it.
struct FileVersion {
    std::filesystem::path stored;         // the file (or package folder) that holds its content
    std::optional<std::int64_t> saved;    // when it was saved, in seconds since 1970, when the system says
    std::optional<std::string> saved_by;  // the name of the computer that saved it, as the system gives it
    bool operator==(const FileVersion&) const = default;
};

struct Versions {
    virtual ~Versions() = default;
    // The file's earlier versions in the order the system gives them; none when it keeps none.
    virtual std::vector<FileVersion> others(const std::filesystem::path& file) = 0;
    // Keeps the file's present content as a new version and gives it; the system's words when it would not
    // (empty when it gave none).
    virtual std::expected<FileVersion, std::string> keep(const std::filesystem::path& file) = 0;
    // Makes the kept version the file's content again; the system's words when it would not (empty when it
    // gave none).
    virtual std::expected<void, std::string> replace(const std::filesystem::path& file,
                                                     const FileVersion& version) = 0;
};

template <>
std::unique_ptr<Versions> built_in<Versions>();

inline Versions& versions() {
    return Slot<Versions>::get();
}

}  // namespace mac
