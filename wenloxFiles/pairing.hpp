// The desktop program's pairing as the extension reads it from the program's computer.json, afresh for every
// request: the executor token and the API origin, accepted only in the form the program writes them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wenloxFiles {

struct Pairing {
    std::string token;  // sent as the bearer credential
    std::string api;    // one of the accepted origins; each request's address is it and the request's path
    bool operator==(const Pairing&) const = default;
};

// The API origins a pairing may name: the service's HTTPS origin and, in a build configured for development
// only, the plain-HTTP loopback origin on port 8000 (anywhere else a bearer token would go in clear to
// whatever local process holds that port). Each a bare origin: scheme, host and port, no trailing "/".
using Origins = std::vector<std::string>;
Origins apiOrigins(bool development);
// This build's, made once at first use.
const Origins& apiOrigins();

// The loopback origin a development build accepts.
inline constexpr std::string_view kLoopbackOrigin = "http://127.0.0.1:8000";

// The file the pairing is read from: computer.json in the desktop program's folder.
std::optional<std::filesystem::path> pairingFile();

// The pairing of `pairingFile()` when it holds one in the accepted form: `pairing` an object, its `token` a
// text that begins with the executor-token prefix, its `api` exactly one of `origins`. Nothing otherwise,
// whatever the reason; nothing is logged, cached or changed.
std::optional<Pairing> readPairing(const Origins& origins = apiOrigins());
// The same, from a given file.
std::optional<Pairing> readPairing(const std::filesystem::path& file, const Origins& origins);

// Why a pairing is not taken: its token, or its API origin (the origin fills the hole).
inline constexpr std::string_view kTokenNotTaken =
    "its token does not begin with the executor token's prefix";
inline constexpr std::string_view kOriginNotTaken = "its API origin {} is not one this build accepts";
// Why the file's pairing is not taken, when it holds one (`pairing` an object) that `readPairing` refuses;
// nothing when it holds none or it is taken. For whoever tells the member why the extension is signed out.
std::optional<std::string> refusedPairing(const std::filesystem::path& file, const Origins& origins);

}  // namespace wenloxFiles
