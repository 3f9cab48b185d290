#include "base/url.hpp"

#include <curl/curl.h>

#include <algorithm>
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

bool scheme_char(char c, bool first) {
    if (text::ascii_letter_or_digit(c)) return !first || !(c >= '0' && c <= '9');
    return !first && (c == '+' || c == '-' || c == '.');
}

// A URL whose scheme is not followed by `//` has no authority, so libcurl, which reads only URLs with one,
// does not take it: it is read here. Nothing when the text has an authority (or no scheme), for libcurl to
// read or refuse; the error when the text is no URL.
std::optional<std::expected<Absolute, std::string>> without_authority(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!scheme_char(text[i], i == 0)) return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) return std::nullopt;
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::unexpected("the address holds white space or a control character");

    Absolute absolute;
    absolute.scheme = text::ascii_lower(text.substr(0, colon));
    absolute.text = absolute.scheme + ':' + std::string{rest};
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        absolute.fragment = std::string{rest.substr(hash + 1)};
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        absolute.query = std::string{rest.substr(question + 1)};
        rest = rest.substr(0, question);
    }
    absolute.path = std::string{rest};
    return absolute;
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

Pairs form_pairs(std::string_view query) {
    Pairs pairs;
    const auto decoded = [](std::string_view part) {
        std::string spaced{part};
        std::ranges::replace(spaced, '+', ' ');
        return unpercent(spaced);
    };
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            pairs.emplace_back(decoded(pair.substr(0, eq)),
                               eq == std::string_view::npos ? std::string{} : decoded(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

std::expected<Absolute, std::string> parse(std::string_view text) {
    if (const auto opaque = without_authority(text)) return *opaque;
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
    absolute.path = part(url.get(), CURLUPART_PATH).value_or("/");
    absolute.query = part(url.get(), CURLUPART_QUERY);
    absolute.fragment = part(url.get(), CURLUPART_FRAGMENT);
    if (absolute.text.empty() || absolute.host.empty()) return std::unexpected("the address names no host");
    // libcurl writes the scheme back as it was given.
    if (const std::size_t colon = absolute.text.find(':'); colon != std::string::npos)
        absolute.text.replace(0, colon, absolute.scheme);
    return absolute;
}

bool loopback(std::string_view host) {
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace base::url
