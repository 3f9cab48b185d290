#include "wenloxFiles/pairing.hpp"

#include <algorithm>
#include <expected>
#include <string>
#include <utility>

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

namespace {

// The settings file's pairing, when it holds one (`pairing` an object).
std::optional<base::Json> pairingIn(const std::filesystem::path& file) {
    const auto bytes = base::read_regular(file);
    if (!bytes) return std::nullopt;
    const auto json = base::json::parse(*bytes);
    if (!json || !json->is_object()) return std::nullopt;
    const auto pairing = json->find("pairing");
    if (pairing == json->end() || !pairing->is_object()) return std::nullopt;
    return *pairing;
}

// The pairing taken, or why it is not: a token of this service's kind first, then an address it may call.
std::expected<Pairing, std::string> judged(const base::Json& pairing, const Origins& origins) {
    const auto token = pairing.find("token");
    if (token == pairing.end() || !token->is_string() ||
        !token->get<std::string>().starts_with(build::kTokenPrefix))
        return std::unexpected(std::string(kTokenNotTaken));
    const auto api = pairing.find("api");
    if (api == pairing.end() || !api->is_string() ||
        std::ranges::find(origins, api->get<std::string>()) == origins.end())
        return std::unexpected(
            fmt::format(fmt::runtime(kOriginNotTaken), api != pairing.end() ? api->dump() : "(none)"));
    return Pairing{token->get<std::string>(), api->get<std::string>()};
}

}  // namespace

std::optional<Pairing> readPairing(const std::filesystem::path& file, const Origins& origins) {
    const auto pairing = pairingIn(file);
    if (!pairing) return std::nullopt;
    auto taken = judged(*pairing, origins);
    if (!taken) return std::nullopt;
    return std::move(*taken);
}

std::optional<std::string> refusedPairing(const std::filesystem::path& file, const Origins& origins) {
    const auto pairing = pairingIn(file);
    if (!pairing) return std::nullopt;
    auto taken = judged(*pairing, origins);
    if (taken) return std::nullopt;
    return std::move(taken.error());
}

}  // namespace wenloxFiles
