// The one reader of semantic versions: three unsigned numbers, then optionally a pre-release and build
// metadata ("1.4.0", "2.0.0-beta.2+7f3c"). Versions compare by precedence: the numbers in order, a
// pre-release below its release, pre-release identifiers one by one (numbers numerically and below words,
// words byte by byte, fewer identifiers first), build metadata not at all.
//
// Here: `Version`, `read`.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::semver {

struct Version {
    std::array<std::uint64_t, 3> numbers{};
    std::vector<std::string> pre = {};  // the pre-release identifiers; none for a release
    std::string build = {};             // what follows `+`, as written; empty when there is none

    // The numbers in decimal joined by dots, then `-` and the pre-release and `+` and the build, when there.
    std::string text() const;
    // Only the three numbers: no pre-release, no build.
    bool plain() const { return pre.empty() && build.empty(); }

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    // Equal in precedence: the build is not looked at.
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Reads a whole text as a version: three numbers of decimal digits, joined by dots, each of which may carry
// one leading plus sign and fits in 64 bits; then, optionally, `-` and dot-separated pre-release identifiers
// and `+` and dot-separated build identifiers, each identifier non-empty and of ASCII letters, digits and
// `-`. Nothing for any other text (white space around it included).
std::optional<Version> read(std::string_view text);

}  // namespace base::semver
