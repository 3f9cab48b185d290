// The desktop program's pairing as the extension reads it from the program's computer.json, afresh for every
// request: the executor token and the API origin, accepted only in the form the program writes them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

}  // namespace wenloxFiles
