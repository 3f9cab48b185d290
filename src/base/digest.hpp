// The one SHA-256, and the small identifiers and encodings that go with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits, two a byte, most significant digit first.
std::string sha256_hex(std::string_view bytes);

// SHA-256 of a file's bytes, streamed through a 64 KiB buffer (never holding the file in memory) until a
// read gives no more; nothing when the file cannot be opened or read to the end.
std::optional<std::string> sha256_file_hex(const std::filesystem::path& file);

// Lower-case hexadecimal of bytes, two digits a byte.
std::string hex(std::string_view bytes);

// A new random UUID version 4, lower-case hexadecimal with hyphens (36 characters).
std::string uuid4();

// Standard base64 with padding.
std::string base64(std::string_view bytes);
// Standard base64 back to bytes; nothing when the text is not base64.
std::optional<std::string> unbase64(std::string_view text);

}  // namespace base
