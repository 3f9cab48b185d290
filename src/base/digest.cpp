#include "base/digest.hpp"

// OpenSSL declares its SHA-256 routines (below) for its 1.1.1 interface only.
#define OPENSSL_API_COMPAT 10101

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>
#include <uuid/uuid.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/files.hpp"

namespace base {

namespace {

constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// SHA-256 through OpenSSL's own SHA-256 routines, which hash with the same code as its digest interface
// (EVP) but ready nothing: that interface readies OpenSSL's provider tables on its first use, nearly 2 MiB of
// the library that the agent, idle in a few megabytes, would keep for the rest of its life after hashing one
// short text. Setting a context up only fills in constants, and the routines cannot fail.
std::string finished_raw(SHA256_CTX& ctx) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> out{};
    SHA256_Final(out.data(), &ctx);
    return std::string{reinterpret_cast<const char*>(out.data()), out.size()};
}

// The value of a base64 character, or -1 for anything outside the alphabet (padding included).
constexpr std::array<signed char, 256> kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    }
    return values;
}();

}  // namespace

std::string sha256(std::string_view bytes) {
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, bytes.data(), bytes.size());
    return finished_raw(ctx);
}

std::string sha256_hex(std::string_view bytes) {
    return hex(sha256(bytes));
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& file) {
    auto opened = open_regular(file);
    if (!opened) return std::nullopt;
    return sha256_fd_hex(opened->fd);
}

std::optional<std::string> sha256_fd_hex(const Fd& fd, std::uint64_t most) {
    // Tells the kernel to read ahead further; only advice, so its failure changes nothing.
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kFileChunk);
    std::uint64_t left = most;  // bytes that may still come; one more than that shows the file is too large
    for (;;) {
        const std::size_t asked = left < kFileChunk ? static_cast<std::size_t>(left) + 1 : kFileChunk;
        const ssize_t got = ::read(fd.get(), buffer.get(), asked);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (static_cast<std::uint64_t>(got) > left) return std::nullopt;
        left -= static_cast<std::uint64_t>(got);
        SHA256_Update(&ctx, buffer.get(), static_cast<std::size_t>(got));
    }
    return hex(finished_raw(ctx));
}

std::uint32_t crc32(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    constexpr std::size_t kMost = std::numeric_limits<uInt>::max();
    for (std::size_t at = 0; at < bytes.size(); at += kMost) {
        const std::size_t size = std::min(kMost, bytes.size() - at);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(size));
    }
    return static_cast<std::uint32_t>(crc);
}

std::string hex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0f]);
    }
    return out;
}

std::string uuid4() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text, 36);
}

bool is_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    char copy[37];
    text.copy(copy, 36);
    copy[36] = '\0';
    uuid_t id;
    return uuid_parse(copy, id) == 0;
}

std::string base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]))
                                        << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(kBase64Alphabet[group >> 18 & 0x3f]);
        out.push_back(kBase64Alphabet[group >> 12 & 0x3f]);
        out.push_back(kBase64Alphabet[group >> 6 & 0x3f]);
        out.push_back(kBase64Alphabet[group & 0x3f]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(kBase64Alphabet[group >> 18 & 0x3f]);
        out.push_back(kBase64Alphabet[group >> 12 & 0x3f]);
        out.push_back(rest == 2 ? kBase64Alphabet[group >> 6 & 0x3f] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> unbase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Padding may only fill the last one or two places of the last group.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t data = text.size() - padding;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < data; ++i) {
        const int value = kBase64Values[static_cast<unsigned char>(text[i])];
        if (value < 0) return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            out.push_back(static_cast<char>(group >> 16 & 0xff));
            out.push_back(static_cast<char>(group >> 8 & 0xff));
            out.push_back(static_cast<char>(group & 0xff));
            group = 0;
        }
    }
    if (padding == 1) {  // three characters carry two bytes
        out.push_back(static_cast<char>(group >> 10 & 0xff));
        out.push_back(static_cast<char>(group >> 2 & 0xff));
    } else if (padding == 2) {  // two characters carry one byte
        out.push_back(static_cast<char>(group >> 4 & 0xff));
    }
    return out;
}

}  // namespace base
