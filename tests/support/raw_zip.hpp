// Zip files written byte by byte as a test says, so that every refusal of the archive reader can be reached:
// any name bytes, flags, compression method, host system, attributes, CRC-32 and recorded sizes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct RawEntry {
    std::string name;  // the stored name, byte for byte
    std::string data;  // the entry's data before compression
    // 8 compresses the data with Deflate; any other method stores the data as it is, under that number.
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint8_t host = 3;  // Unix
    std::uint32_t attributes = 0100644u << 16;
    std::optional<std::uint32_t> crc;   // recorded; the data's own when not given
    std::optional<std::uint32_t> size;  // recorded uncompressed size; the data's own when not given
    std::string extra;                  // the central directory's extra field
};

// An entry made on Unix with the mode `mode` (type bits included).
RawEntry unix_entry(std::string name, std::string data, std::uint32_t mode);

// Writes the entries as one zip file, with the archive's comment when given, and gives its path.
std::filesystem::path write_raw_zip(const std::filesystem::path& file, const std::vector<RawEntry>& entries,
                                    std::string_view comment = {});

// An end record as a comment may hold one: `count` entries in a directory of `size` bytes at `offset`,
// saying its own comment runs `comment` bytes.
std::string end_record(std::uint32_t count, std::uint32_t size, std::uint32_t offset, std::uint16_t comment);

// An Info-ZIP Unicode Path extra field giving `name` for the stored name `stored`.
std::string unicode_path_field(std::string_view name, std::string_view stored);

}  // namespace test_support
