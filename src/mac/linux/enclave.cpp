// Linux has no Secure Enclave and no presence check: it answers as a Mac without an enclave, where no key
// can be made or used.
#include <memory>

#include "mac/enclave.hpp"

namespace mac {
namespace {

constexpr std::string_view kNoEnclave = "This computer has no Secure Enclave.";

struct LinuxEnclave final : Enclave {
    bool available() override { return false; }
    bool biometry() override { return false; }
    std::expected<Key, Error> make() override { return std::unexpected(missing()); }
    std::expected<std::string, Error> sign(std::string_view, std::string_view, std::string_view) override {
        return std::unexpected(missing());
    }

    static Error missing() { return {.domain = Error::Domain::other, .words = std::string(kNoEnclave)}; }
};

}  // namespace

template <>
std::unique_ptr<Enclave> built_in<Enclave>() {
    return std::make_unique<LinuxEnclave>();
}

}  // namespace mac
