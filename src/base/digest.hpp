// The one SHA-256, and the small identifiers and encodings that go with it.
//
// Here: SHA-256 of bytes as its 32 bytes `sha256`, and as text, of a file and of an open file `sha256_hex`,
// `sha256_file_hex`, `sha256_fd_hex`; the zip and PNG check `crc32`; `hex`; `uuid4`, `is_uuid`; `base64`,
// `unbase64`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/fd.hpp"

namespace base {

// SHA-256 of the bytes: the 32 bytes of the digest.
std::string sha256(std::string_view bytes);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits, two a byte, most significant digit first.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a regular file's bytes (links followed), streamed through a 64 KiB buffer (never holding the
// file in memory) until a read gives no more; nothing when the path names no regular file or the file cannot
// be opened or read to the end. The file is opened once, as `open_regular` does (base/files.hpp).
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);

// SHA-256 of what is left to read from an open file, read to its end as above; nothing when a read fails or
// more than `most` bytes come (a file that grew while it was read), reading no further than one byte past.
std::optional<std::string> sha256_fd_hex(const Fd& fd, std::uint64_t most = UINT64_MAX);

// The CRC-32 that zip archives and PNG files carry (the polynomial of ISO 3309); not a digest against
// tampering, only a check against damage.
std::uint32_t crc32(std::string_view bytes);

// Lower-case hexadecimal of bytes, two digits a byte.
std::string hex(std::string_view bytes);

// A new random UUID version 4, lower-case hexadecimal with hyphens (36 characters).
std::string uuid4();
// Whether the text is a UUID in the hyphenated form of 36 characters (hexadecimal digits in either case).
bool is_uuid(std::string_view text);

// Standard base64 with padding.
std::string base64(std::string_view bytes);
// Standard base64 back to bytes; nothing when the text is not base64.
std::optional<std::string> unbase64(std::string_view text);

}  // namespace base
