#include "base/url.hpp"

namespace base::url {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

bool alphanumeric(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

// Every byte `keep` lets through stays, a space becomes `+` where that is asked, and every other byte
// becomes `%` and two upper-case hexadecimal digits.
template <class Keep>
std::string encoded(std::string_view bytes, Keep keep, bool space_as_plus) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (alphanumeric(byte) || keep(c)) {
            out += c;
        } else if (space_as_plus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string percent(std::string_view bytes) {
    return encoded(
        bytes, [](char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }, false);
}

std::string form(std::string_view bytes) {
    return encoded(
        bytes, [](char c) { return c == '*' || c == '-' || c == '.' || c == '_'; }, true);
}

std::string form_query(const Pairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out += '&';
        out += form(key);
        out += '=';
        out += form(value);
    }
    return out;
}

}  // namespace base::url
