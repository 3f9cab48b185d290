// A Secure Enclave in software, for the test build of wenlox-key: P-256 keys made and used by OpenSSL, the
// key file holding the private key itself in PEM (so a test may also make one with `openssl genpkey`). It
// has an enclave and no biometry. Two environment variables steer the presence check:
//
//     WENLOX_KEY_PRESENCE  "<domain> <code>": every signing fails with that error, as the system reports a
//                          member who cancelled or failed (domain LocalAuthentication, CryptoTokenKit or any
//                          other word)
//     WENLOX_KEY_PROMPTS   a file that gets each reason shown to the member, one line each
#pragma once

#include <string_view>

#include "mac/enclave.hpp"

namespace test_builds {

inline constexpr std::string_view kPresenceVariable = "WENLOX_KEY_PRESENCE";
inline constexpr std::string_view kPromptsVariable = "WENLOX_KEY_PROMPTS";

class SoftEnclave final : public mac::Enclave {
public:
    bool available() override { return true; }
    bool biometry() override { return false; }
    std::expected<Key, Error> make() override;
    std::expected<std::string, Error> sign(std::string_view key_data, std::string_view reason,
                                           std::string_view message) override;
};

}  // namespace test_builds
