#include "base/url.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "base/text.hpp"

namespace base::url {
namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

// Every byte `keep` lets through stays, a space becomes `+` where that is asked, and every other byte
// becomes `%` and two upper-case hexadecimal digits.
template <class Keep>
std::string encoded(std::string_view bytes, Keep keep, bool space_as_plus) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (text::ascii_letter_or_digit(c) || keep(c)) {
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

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a read URL; nothing when the URL lacks it.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* got = nullptr;
    if (curl_url_get(url, which, &got, flags) != CURLUE_OK || !got) return std::nullopt;
    const CurlText held{got};
    return std::string{got};
}

std::optional<std::uint16_t> port_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), port);
    if (error != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return port;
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

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string unpercent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto high = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : std::nullopt;
        const auto low = high ? hex_digit(text[i + 2]) : std::nullopt;
        if (!low) {
            out += text[i];
            continue;
        }
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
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

std::expected<Absolute, std::string> parse(std::string_view text) {
    return resolve({}, text);
}

std::expected<Absolute, std::string> resolve(std::string_view base, std::string_view text) {
    // libcurl reads a C string: a NUL would end the address early.
    if (base.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return std::unexpected("the address holds a NUL byte");
    const std::unique_ptr<CURLU, UrlCleanup> url{curl_url()};
    if (!url) return std::unexpected("the address could not be read");
    // Any scheme is read; whether it may be used is the caller's question.
    if (!base.empty()) {
        const CURLUcode read =
            curl_url_set(url.get(), CURLUPART_URL, std::string{base}.c_str(), CURLU_NON_SUPPORT_SCHEME);
        if (read != CURLUE_OK) return std::unexpected(std::string{curl_url_strerror(read)});
    }
    const CURLUcode read =
        curl_url_set(url.get(), CURLUPART_URL, std::string{text}.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (read != CURLUE_OK) return std::unexpected(std::string{curl_url_strerror(read)});

    Absolute absolute;
    absolute.text = part(url.get(), CURLUPART_URL).value_or("");
    absolute.scheme = text::ascii_lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
    absolute.user = part(url.get(), CURLUPART_USER);
    absolute.password = part(url.get(), CURLUPART_PASSWORD);
    std::string host = text::ascii_lower(part(url.get(), CURLUPART_HOST).value_or(""));
    if (const auto zone = part(url.get(), CURLUPART_ZONEID); zone && host.ends_with(']'))
        host.insert(host.size() - 1, "%25" + *zone);
    absolute.host = std::move(host);
    absolute.port = port_of(part(url.get(), CURLUPART_PORT));
    absolute.reached_port = port_of(part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT));
    if (absolute.text.empty() || absolute.host.empty()) return std::unexpected("the address names no host");
    return absolute;
}

bool loopback(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace base::url
