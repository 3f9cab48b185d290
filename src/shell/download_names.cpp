#include "shell/download_names.hpp"

#include <utility>

namespace shell {
namespace {

// The longest text after the last dot still taken for an extension.
constexpr std::size_t kLongestExtension = 32;

bool white(char c) {
    return c == ' ' || c == '\t';
}

// The name's stem and its extension with the dot; no extension when there is no dot past the first byte or
// what follows it is too long to be one.
std::pair<std::string_view, std::string_view> split(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// At most `most` bytes of the text, never ending inside a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text;
    std::size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

}  // namespace

std::string safe_name(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (const char c : suggested)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
    std::string_view kept = name;
    while (!kept.empty() && (white(kept.front()) || kept.front() == '.'))
        kept.remove_prefix(1);
    while (!kept.empty() && white(kept.back()))
        kept.remove_suffix(1);
    if (kept.empty()) return std::string(kUnnamedDownload);
    if (kept.size() <= kLongestSavedName) return std::string(kept);
    const auto [stem, extension] = split(kept);
    return std::string(cut(stem, kLongestSavedName - extension.size())) + std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const auto [stem, extension] = split(name);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

}  // namespace shell
