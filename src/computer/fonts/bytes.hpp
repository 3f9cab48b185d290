// Ranges of a font's bytes, read only as the reader asks for them: a font on disk is never read whole, and
// the same reader serves a file in a fonts folder and a font fetched into memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace computer::fonts {

// The most one read from a file may ask for (64 MiB): a damaged table length cannot make us hold more.
inline constexpr std::uint64_t kMostRead = 64ull * 1024 * 1024;

class Bytes {
public:
    virtual ~Bytes() = default;
    // Exactly the `len` bytes that start at `offset`, or nothing; never fewer.
    virtual std::optional<std::string> range(std::uint64_t offset, std::uint64_t len) const = 0;
};

// Over an open file, which stays the caller's. A read of more than `kMostRead` gives nothing, however large
// the file; so does a read that ends early or fails.
class FileBytes final : public Bytes {
public:
    explicit FileBytes(int fd) : fd_(fd) {}
    std::optional<std::string> range(std::uint64_t offset, std::uint64_t len) const override;

private:
    int fd_;
};

// Over bytes held in memory, which must outlive it.
class SliceBytes final : public Bytes {
public:
    explicit SliceBytes(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::string> range(std::uint64_t offset, std::uint64_t len) const override;

private:
    std::string_view bytes_;
};

}  // namespace computer::fonts
