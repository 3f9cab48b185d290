// The Mac's Secure Enclave and its presence check: the member's approval key is made inside the enclave, its
// private part never leaves it, and every use asks the member to prove presence (Touch ID or the Mac's
// password). Only wenlox-key talks to it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct Enclave {
    // An error as the system reports it. Its domain and code are what tell a member who stopped the prompt
    // from a failure, so they are kept as they came.
    struct Error {
        enum class Domain {
            local_authentication,  // the presence check
            crypto_token_kit,      // the enclave's token
            other,
        };
        Domain domain = Domain::other;
        long code = 0;
        std::string words;
    };

    // A key made in the enclave.
    struct Key {
        std::string data;  // the opaque handle the enclave gives back; only this Mac's enclave can use it
        std::string public_der;  // the public key as a DER SubjectPublicKeyInfo
    };

    virtual ~Enclave() = default;

    // Whether this Mac has a Secure Enclave to use.
    virtual bool available() = 0;
    // Whether the system can check the member's presence by biometry now (a sensor with a finger enrolled).
    virtual bool biometry() = 0;
    // Makes a new P-256 signing key in the enclave, usable only while the Mac is unlocked, never moved to
    // another device, and asking for the member's presence at every use.
    virtual std::expected<Key, Error> make() = 0;
    // Opens the key from its handle and signs the message (ECDSA P-256 over its SHA-256): the system asks the
    // member for presence, showing `reason`, before the key is used. The signature in DER.
    virtual std::expected<std::string, Error> sign(std::string_view key_data, std::string_view reason,
                                                   std::string_view message) = 0;
};

template <>
std::unique_ptr<Enclave> built_in<Enclave>();

inline Enclave& enclave() {
    return Slot<Enclave>::get();
}

}  // namespace mac
