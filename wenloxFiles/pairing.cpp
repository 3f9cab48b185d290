#include "wenloxFiles/pairing.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"
#include "wenloxFiles/host.hpp"

namespace wenloxFiles {

Origins apiOrigins(bool development) {
    Origins origins{std::string(build::kApiOrigin)};
    if (development) origins.emplace_back(kLoopbackOrigin);
    return origins;
}

const Origins& apiOrigins() {
    static const Origins origins = apiOrigins(build::kDevelopment);
    return origins;
}

std::optional<std::filesystem::path> pairingFile() {
    auto folder = shell::program_folder(hostIdentifier());
    if (!folder) return std::nullopt;
    return *folder / "computer.json";
}

std::optional<Pairing> readPairing(const Origins& origins) {
    const auto file = pairingFile();
    if (!file) return std::nullopt;
    return readPairing(*file, origins);
}

std::optional<Pairing> readPairing(const std::filesystem::path& file, const Origins& origins) {
    const auto bytes = base::read_regular(file);
    if (!bytes) return std::nullopt;
    const auto json = base::json::parse(*bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto pairing = json->find("pairing");
    if (pairing == json->end() || !pairing->is_object()) return std::nullopt;
    const auto token = pairing->find("token");
    const auto api = pairing->find("api");
    if (token == pairing->end() || !token->is_string() || api == pairing->end() || !api->is_string())
        return std::nullopt;
    Pairing found{token->get<std::string>(), api->get<std::string>()};
    if (!found.token.starts_with(build::kTokenPrefix)) return std::nullopt;
    if (std::ranges::find(origins, found.api) == origins.end()) return std::nullopt;
    return found;
}

std::optional<std::string> refusedPairing(const std::filesystem::path& file, const Origins& origins) {
    if (readPairing(file, origins)) return std::nullopt;
    const auto bytes = base::read_regular(file);
    if (!bytes) return std::nullopt;
    const auto json = base::json::parse(*bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto pairing = json->find("pairing");
    if (pairing == json->end() || !pairing->is_object()) return std::nullopt;
    const auto token = pairing->find("token");
    if (token == pairing->end() || !token->is_string() ||
        !token->get<std::string>().starts_with(build::kTokenPrefix))
        return std::string(kTokenNotTaken);
    const auto api = pairing->find("api");
    const std::string origin = api != pairing->end() ? api->dump() : "(none)";
    return fmt::format(fmt::runtime(kOriginNotTaken), origin);
}

}  // namespace wenloxFiles
