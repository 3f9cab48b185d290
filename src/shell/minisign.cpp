#include "shell/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/digest.hpp"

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

std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature,
                                        std::string_view message) {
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

    const std::string_view over = std::string_view{*sig}.substr(10);
    std::optional<std::string> digest;
    if (algorithm == kPrehashed) {
        digest = blake2b512(message);
        if (!digest) return std::unexpected(std::string{kChanged});
    }
    if (!ed25519(key, over, digest ? std::string_view{*digest} : message))
        return std::unexpected(std::string{kChanged});
    // The trusted comment is signed together with the signature it stands under.
    const std::string comment = std::string{over} + std::string{lines[2].substr(kTrusted.size())};
    if (!ed25519(key, *global, comment)) return std::unexpected(std::string{kCommentChanged});
    return {};
}

}  // namespace shell::minisign
