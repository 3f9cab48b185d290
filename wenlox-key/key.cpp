#include "wenlox-key/key.hpp"

#include <csignal>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace wenlox_key {
namespace {

using Domain = mac::Enclave::Error::Domain;

// The presence check's codes for a member who did not go on: authentication failed, the member cancelled,
// the system cancelled, the app cancelled.
constexpr long kStoppedByPresence[] = {-1, -2, -4, -9};
// The enclave's token's code for a cancel by the member.
constexpr long kStoppedByToken = -4;

Outcome done(std::string said) {
    return {kDone, std::move(said)};
}

Outcome status(mac::Enclave& enclave) {
    // Built as text so the line reads exactly the same on every call: no spaces, "enclave" first.
    return done(fmt::format(R"({{"enclave":{},"biometry":{}}})", enclave.available(), enclave.biometry()));
}

Outcome make(mac::Enclave& enclave, const std::string& key_file) {
    if (!enclave.available()) return {kFailed};
    auto key = enclave.make();
    if (!key) return {kFailed};
    // Private from its first byte on, not only once it is in place, and never a torn file at the path.
    auto written = base::write_beside(key_file, key->data);
    if (!written || !base::put_in_place(*written, key_file)) return {kFailed};
    return done(base::base64(key->public_der));
}

Outcome sign(mac::Enclave& enclave, const std::string& key_file, std::string_view reason,
             std::string_view message) {
    // Both refusals come before the member is asked anything.
    auto key = base::read_regular(key_file);
    if (!key) return {kNoKey};
    auto bytes = base::unbase64(message);
    if (!bytes) return {kFailed};
    auto signature = enclave.sign(*key, reason, *bytes);
    if (!signature) return {stopped(signature.error()) ? kStopped : kFailed};
    return done(base::base64(*signature));
}

}  // namespace

bool stopped(const mac::Enclave::Error& error) {
    switch (error.domain) {
        case Domain::local_authentication:
            for (const long code : kStoppedByPresence)
                if (error.code == code) return true;
            return false;
        case Domain::crypto_token_kit:
            return error.code == kStoppedByToken;
        case Domain::other:
            return false;
    }
    return false;
}

Outcome run(const std::vector<std::string>& args) {
    mac::Enclave& enclave = mac::enclave();
    const std::string_view verb = args.empty() ? std::string_view() : std::string_view(args.front());
    if (verb == "status") return status(enclave);
    if (verb == "make" && args.size() == 2) return make(enclave, args[1]);
    if (verb == "sign" && args.size() == 4) return sign(enclave, args[1], args[2], args[3]);
    return {kFailed};
}

int main(int argc, char** argv) {
    // A caller that stopped reading gets a failed status, not a death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    Outcome outcome;
    try {
        outcome = run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        // Nothing may reach standard error; the caller reads the failure from the status.
        return kFailed;
    }
    if (outcome.status == kDone) {
        outcome.said += '\n';
        if (std::fwrite(outcome.said.data(), 1, outcome.said.size(), stdout) != outcome.said.size() ||
            std::fflush(stdout) != 0)
            return kFailed;
    }
    return outcome.status;
}

}  // namespace wenlox_key
