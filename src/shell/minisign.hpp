// Minisign signatures, as the updater checks a package: Ed25519 over the bytes themselves (the legacy form)
// or over their BLAKE2b-512 digest (the prehashed form), made by the key whose id the signature names, and a
// second signature over the first and its trusted comment.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace shell::minisign {

inline constexpr std::string_view kKeyForm = "the update key is not a minisign public key";
inline constexpr std::string_view kSignatureForm = "the package's signature is not in minisign's form";
inline constexpr std::string_view kOtherKey = "the package was signed with another key";
inline constexpr std::string_view kChanged = "the package does not match its signature";
inline constexpr std::string_view kCommentChanged = "the signature's trusted comment does not match it";
inline constexpr std::string_view kUnread = "the package could not be read: {}";
// {} is the most in bytes.
inline constexpr std::string_view kLegacyTooLarge =
    "the package is signed over its bytes whole, which is taken only up to {} bytes";

// A signature over the bytes whole (the legacy form) needs them all in memory: it is checked for a file only
// up to this size; the prehashed form is read through in pieces, whatever the size.
inline constexpr std::size_t kMostLegacy = 16 * 1024 * 1024;

struct PublicKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> key{};
};

// The key of a public-key file given as the base64 of the whole file (its comment line, then the key line).
std::expected<PublicKey, std::string> public_key(std::string_view file_base64);

// Checks a signature file's text against the message: its trusted comment, or the reason when it does not
// hold.
std::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature,
                                               std::string_view message);

// The same for the whole of a file, read from its start through the descriptor.
std::expected<std::string, std::string> verify_file(const PublicKey& key, std::string_view signature,
                                                    int file);

}  // namespace shell::minisign
