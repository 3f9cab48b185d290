#include "test-builds/soft_enclave.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace test_builds {
namespace {

using Error = mac::Enclave::Error;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

Error failure(std::string words) {
    return {.domain = Error::Domain::other, .code = -1, .words = std::move(words)};
}

// The error the presence check was told to give, if any.
std::optional<Error> presence() {
    const char* given = std::getenv(std::string(kPresenceVariable).c_str());
    if (given == nullptr) return std::nullopt;
    const std::string_view text = given;
    const auto space = text.find(' ');
    const std::string_view domain = text.substr(0, space);
    Error error{.words = "The member did not prove presence."};
    if (domain == "LocalAuthentication") error.domain = Error::Domain::local_authentication;
    if (domain == "CryptoTokenKit") error.domain = Error::Domain::crypto_token_kit;
    if (space != std::string_view::npos)
        std::from_chars(text.data() + space + 1, text.data() + text.size(), error.code);
    return error;
}

void show(std::string_view reason) {
    if (const char* prompts = std::getenv(std::string(kPromptsVariable).c_str()))
        std::ofstream{prompts, std::ios::app} << reason << '\n';
}

std::string bio_bytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return {data, static_cast<std::size_t>(size)};
}

}  // namespace

std::expected<mac::Enclave::Key, Error> SoftEnclave::make() {
    Pkey key{EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")};
    if (!key) return std::unexpected(failure("The key could not be made."));
    Bio pem{BIO_new(BIO_s_mem())};
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::unexpected(failure("The key could not be written."));
    unsigned char* der = nullptr;
    const int size = i2d_PUBKEY(key.get(), &der);
    if (size <= 0) return std::unexpected(failure("The public key could not be written."));
    std::string public_der(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
    OPENSSL_free(der);
    return mac::Enclave::Key{bio_bytes(pem.get()), std::move(public_der)};
}

std::expected<std::string, Error> SoftEnclave::sign(std::string_view key_data, std::string_view reason,
                                                    std::string_view message) {
    Bio pem{BIO_new_mem_buf(key_data.data(), static_cast<int>(key_data.size()))};
    Pkey key{pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr};
    if (!key) return std::unexpected(failure("The key could not be opened."));
    show(reason);
    if (auto refused = presence()) return std::unexpected(*refused);

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
    std::size_t size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, bytes, message.size()) != 1)
        return std::unexpected(failure("The message could not be signed."));
    std::string signature(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, bytes,
                       message.size()) != 1)
        return std::unexpected(failure("The message could not be signed."));
    signature.resize(size);
    return signature;
}

}  // namespace test_builds
