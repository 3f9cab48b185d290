#include "base/semver.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

namespace base::semver {
namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool identifier_char(char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, digit);
}

// One number at the start of `rest`, with at most one leading plus sign; `rest` is left after it.
std::optional<std::uint64_t> number(std::string_view& rest) {
    std::size_t at = rest.starts_with('+') ? 1 : 0;
    const std::size_t start = at;
    while (at < rest.size() && digit(rest[at]))
        ++at;
    if (at == start) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(rest.data() + start, rest.data() + at, value);
    if (error != std::errc{} || end != rest.data() + at) return std::nullopt;
    rest.remove_prefix(at);
    return value;
}

// Dot-separated identifiers, each non-empty and of identifier characters.
std::optional<std::vector<std::string>> identifiers(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view one = text.substr(0, dot);
        if (one.empty() || !std::ranges::all_of(one, identifier_char)) return std::nullopt;
        out.emplace_back(one);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) {
        // Numerically, without parsing: leading zeros aside, a longer run of digits is a larger number.
        const std::string_view x = std::string_view{a}.substr(std::min(a.find_first_not_of('0'), a.size()));
        const std::string_view y = std::string_view{b}.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (x.size() != y.size()) return x.size() <=> y.size();
        return x.compare(y) <=> 0;
    }
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::string Version::text() const {
    std::string out = fmt::format("{}.{}.{}", numbers[0], numbers[1], numbers[2]);
    for (std::size_t i = 0; i < pre.size(); ++i) {
        out += i == 0 ? '-' : '.';
        out += pre[i];
    }
    if (!build.empty()) out += '+' + build;
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (const auto by_numbers = a.numbers <=> b.numbers; by_numbers != 0) return by_numbers;
    // A release stands above each of its pre-releases.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
        if (const auto one = compare_identifier(a.pre[i], b.pre[i]); one != 0) return one;
    return a.pre.size() <=> b.pre.size();
}

std::optional<Version> read(std::string_view text) {
    Version version;
    for (std::size_t i = 0; i < version.numbers.size(); ++i) {
        if (i > 0) {
            if (!text.starts_with('.')) return std::nullopt;
            text.remove_prefix(1);
        }
        const auto value = number(text);
        if (!value) return std::nullopt;
        version.numbers[i] = *value;
    }
    std::string_view build;
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (!identifiers(build)) return std::nullopt;
        version.build = std::string{build};
    }
    if (!text.empty()) {
        if (!text.starts_with('-')) return std::nullopt;
        auto pre = identifiers(text.substr(1));
        if (!pre) return std::nullopt;
        version.pre = std::move(*pre);
    }
    return version;
}

}  // namespace base::semver
