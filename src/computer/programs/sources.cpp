#include "computer/programs/sources.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;

bool starts_with_ascii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && base::text::ascii_iequal(text.substr(0, prefix.size()), prefix);
}

// One part of a Homebrew name: it begins with a letter or digit and holds only those and + - . @ _.
bool brew_part(std::string_view part) {
    if (part.empty() || !base::text::ascii_letter_or_digit(part.front())) return false;
    for (const char c : part)
        if (!base::text::ascii_letter_or_digit(c) &&
            std::string_view{"+-.@_"}.find(c) == std::string_view::npos)
            return false;
    return true;
}

// A formula or cask by itself, or with its tap: "name" or "owner/tap/name".
bool brew_name(std::string_view name) {
    std::size_t parts = 0;
    for (std::size_t at = 0;;) {
        const std::size_t slash = name.find('/', at);
        ++parts;
        // Up to the end when there is no further slash.
        if (!brew_part(name.substr(at, slash - at))) return false;
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return parts == 1 || parts == 3;
}

}  // namespace

std::expected<Source, std::string> Source::parse(std::string_view text, const Config& config) {
    const std::string_view given = base::text::trim(text);
    const bool formula = starts_with_ascii(given, "brew:");
    if (formula || starts_with_ascii(given, "cask:")) {
        const std::string_view name = base::text::trim(given.substr(5));
        if (!brew_name(name))
            return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kNotBrewName), name)));
        return Source{Brew{std::string{name}, !formula}};
    }
    if (starts_with_ascii(given, "https://")) return Source{Download{std::string{given}}};
    if (starts_with_ascii(given, "http://")) return std::unexpected(acts::why("no_means", kHttpsOnly));
    if (given.starts_with('~') || given.starts_with('/')) {
        auto held = acts::hold(config.folders, given, true);
        if (!held) return std::unexpected(std::move(held.error()));
        fs::path path = held->path();
        return Source{File{std::move(path), std::make_shared<const acts::Held>(std::move(*held))}};
    }
    return std::unexpected(acts::why("no_means", kNoSuchSource));
}

std::string Source::key() const {
    if (const auto* download = std::get_if<Download>(&from)) return download->url;
    if (const auto* file = std::get_if<File>(&from)) return file->path.string();
    const auto& brew = std::get<Brew>(from);
    return (brew.cask ? "cask:" : "brew:") + brew.name;
}

std::string host_of(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view host = url.substr(scheme + 3);
    host = host.substr(0, host.find("://"));
    host = host.substr(0, host.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return base::text::lower(host);
}

}  // namespace computer::programs
