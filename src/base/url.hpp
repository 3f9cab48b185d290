// The one URL toolbox: the two encoders the program's requests need, and the one reader of absolute URLs.
// The encoders differ on purpose: a path segment keeps only the unreserved characters, a form query also
// keeps `*` and writes a space as `+`.
//
// Here: `percent` for a path segment, `form` and `form_query` for queries, `unpercent` and `hex_digit` to
// read one back and `form_pairs` to read a whole query, `parse` for absolute URLs as the client reads them
// (with a host, or without an authority at all) and `resolve` for a link relative to one, and `loopback` for
// the host names that reach only this computer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::url {

// Byte by byte: A–Z, a–z, 0–9 and `-` `.` `_` `~` stay; every other byte becomes `%` and two upper-case
// hexadecimal digits. Safe for one path segment: a `/` inside the text cannot start another segment.
std::string percent(std::string_view bytes);

// One key or value of an HTML form query (application/x-www-form-urlencoded): A–Z, a–z, 0–9 and `*` `-` `.`
// `_` stay, a space becomes `+`, every other byte becomes `%` and two upper-case hexadecimal digits.
std::string form(std::string_view bytes);

// The value of one hexadecimal digit, either case; nothing for any other character.
std::optional<int> hex_digit(char c);

// Percent-decoding as a link's own text is read: `%` and two hexadecimal digits become that byte, and any
// other `%` stays as it is. The bytes may not be UTF-8, and may hold a NUL: the caller decides what to make
// of them.
std::string unpercent(std::string_view text);

// A whole form query, without the leading `?`: `key=value` pairs joined by `&` in the order given; a key may
// repeat and either side may be empty.
using Pairs = std::vector<std::pair<std::string, std::string>>;
std::string form_query(const Pairs& pairs);

// A form query read back (without its leading `?`): the `&`-separated pairs in order, empty ones skipped,
// each split at its first `=` (none: the value is empty), with `+` read as a space and percent escapes
// undone in both key and value.
Pairs form_pairs(std::string_view query);

// An absolute URL, as libcurl reads it: the HTTP client reads addresses the same way, so what a caller
// checks here is what a request reaches. A URL with an authority (`scheme://…`) must name a host; one
// without (`mailto:a@example.com`, `about:blank`) has an empty host and everything after the scheme's colon
// up to its query as its path.
struct Absolute {
    // The whole URL as the reader writes it back, its scheme in lower case; send this, not the text that was
    // read.
    std::string text;
    // Lower case.
    std::string scheme;
    // Present whenever the URL has the part, even empty (`http://:pw@host/` has an empty user).
    std::optional<std::string> user;
    std::optional<std::string> password;
    // As the URL writes it, ASCII letters lower-cased; an IPv6 address stays in its brackets, with its zone
    // when it names one (`[fe80::1%25en0]`). Numeric addresses come in their usual form: `127.1` is
    // `127.0.0.1`, `[0:0::1]` is `[::1]`.
    std::string host;
    // The port the URL names.
    std::optional<std::uint16_t> port;
    // The port the URL reaches: its own, else its scheme's usual one (80 for http, 443 for https); nothing
    // for a scheme without one.
    std::optional<std::uint16_t> reached_port;
    // As the URL writes it (escapes kept); "/" for a URL with a host and nothing after it.
    std::string path;
    // Without the `?` and the `#`; present whenever the URL has the part, even empty.
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The query's form-decoded pairs (`form_pairs`); none without a query.
    Pairs pairs() const { return query ? form_pairs(*query) : Pairs{}; }
};

// Reads an absolute URL of any scheme; the error says why it is none (no scheme, no host after `//`, a port
// out of range, white space or a NUL byte in it, …).
std::expected<Absolute, std::string> parse(std::string_view text);

// Reads `text` as a link found at the absolute URL `base` reads it (a redirect's Location): an absolute URL
// as it stands, anything else relative to `base`.
std::expected<Absolute, std::string> resolve(std::string_view base, std::string_view text);

// Whether a host, as `parse` gives it, is one of the names that reach only this computer: localhost,
// 127.0.0.1 and [::1].
bool loopback(std::string_view host);

}  // namespace base::url
