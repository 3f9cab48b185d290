// The one URL toolbox: the two encoders the program's requests need. They differ on purpose: a path segment
// keeps only the unreserved characters, a form query also keeps `*` and writes a space as `+`.
#pragma once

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

// A whole form query, without the leading `?`: `key=value` pairs joined by `&` in the order given; a key may
// repeat and either side may be empty.
using Pairs = std::vector<std::pair<std::string, std::string>>;
std::string form_query(const Pairs& pairs);

}  // namespace base::url
