#include "shell/minisign.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace shell::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kLegacy = "Ed";     // Ed25519 over the message
constexpr std::string_view kPrehashed = "ED";  // Ed25519 over its BLAKE2b-512 digest

// The lines of a text, each without its line break (and a carriage return before it).
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool ed25519(const PublicKey& key, std::string_view signature, std::string_view message) {
    const std::unique_ptr<EVP_PKEY, PkeyFree> pkey{
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size())};
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view message) {
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), message.data(), message.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), size);
}

}  // namespace

std::expected<PublicKey, std::string> public_key(std::string_view file_base64) {
    const auto file = base::unbase64(file_base64);
    if (!file) return std::unexpected(std::string{kKeyForm});
    const auto lines = lines_of(*file);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return std::unexpected(std::string{kKeyForm});
    const auto raw = base::unbase64(lines[1]);
    if (!raw || raw->size() != 42 || !raw->starts_with(kLegacy))
        return std::unexpected(std::string{kKeyForm});
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

namespace {

// A signature file's parts.
struct Read {
    std::string algorithm;  // kLegacy or kPrehashed
    std::string over;       // the signature of the message or its digest
    std::string comment;    // the trusted comment's text
    std::string global;     // the signature of `over` and the comment
};

std::expected<Read, std::string> read_signature(const PublicKey& key, std::string_view signature) {
    const auto lines = lines_of(signature);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected(std::string{kSignatureForm});
    const auto sig = base::unbase64(lines[1]);
    const auto global = base::unbase64(lines[3]);
    if (!sig || sig->size() != 74 || !global || global->size() != 64)
        return std::unexpected(std::string{kSignatureForm});
    const std::string_view algorithm = std::string_view{*sig}.substr(0, 2);
    if (algorithm != kLegacy && algorithm != kPrehashed) return std::unexpected(std::string{kSignatureForm});
    if (!std::equal(key.id.begin(), key.id.end(), reinterpret_cast<const unsigned char*>(sig->data() + 2)))
        return std::unexpected(std::string{kOtherKey});
    return Read{.algorithm = std::string{algorithm},
                .over = sig->substr(10),
                .comment = std::string{lines[2].substr(kTrusted.size())},
                .global = *global};
}

// The signature over what it covers (the message, or its digest), then the trusted comment's.
std::expected<std::string, std::string> checked(const PublicKey& key, const Read& read,
                                                std::string_view covered) {
    if (!ed25519(key, read.over, covered)) return std::unexpected(std::string{kChanged});
    // The trusted comment is signed together with the signature it stands under.
    if (!ed25519(key, read.global, read.over + read.comment))
        return std::unexpected(std::string{kCommentChanged});
    return read.comment;
}

std::string unread(int error) {
    return fmt::format(fmt::runtime(kUnread), base::error_text(error));
}

}  // namespace

std::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature,
                                               std::string_view message) {
    const auto read = read_signature(key, signature);
    if (!read) return std::unexpected(read.error());
    if (read->algorithm == kLegacy) return checked(key, *read, message);
    const auto digest = blake2b512(message);
    if (!digest) return std::unexpected(std::string{kChanged});
    return checked(key, *read, *digest);
}

std::expected<std::string, std::string> verify_file(const PublicKey& key, std::string_view signature,
                                                    int file) {
    const auto read = read_signature(key, signature);
    if (!read) return std::unexpected(read.error());
    if (read->algorithm == kLegacy) {
        struct stat info {};
        if (::fstat(file, &info) != 0) return std::unexpected(unread(errno));
        if (static_cast<std::uint64_t>(info.st_size) > kMostLegacy)
            return std::unexpected(fmt::format(fmt::runtime(kLegacyTooLarge), kMostLegacy));
        std::string whole;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(file, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::unexpected(unread(errno));
            if (got == 0) break;
            whole.append(buffer, static_cast<std::size_t>(got));
            if (whole.size() > kMostLegacy)
                return std::unexpected(fmt::format(fmt::runtime(kLegacyTooLarge), kMostLegacy));
            at += got;
        }
        return checked(key, *read, whole);
    }
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
        return std::unexpected(std::string{kChanged});
    std::vector<char> buffer(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(unread(errno));
        if (got == 0) break;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
            return std::unexpected(std::string{kChanged});
        at += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return std::unexpected(std::string{kChanged});
    return checked(key, *read, std::string_view{reinterpret_cast<const char*>(digest), size});
}

}  // namespace shell::minisign
