#include "base/url.hpp"

namespace base::url {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

bool alphanumeric(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

void escape(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

std::string percent(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (alphanumeric(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~')
            out += c;
        else
            escape(out, byte);
    }
    return out;
}

std::string form(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (alphanumeric(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_')
            out += c;
        else if (byte == ' ')
            out += '+';
        else
            escape(out, byte);
    }
    return out;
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
