// The member's one-time approval of a consequential act: a sign-off releases exactly the card it was given
// for, once.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/json.hpp"

namespace computer::programs {

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

// The identifiers of the sign-offs already spent; only ever added to, kept until the program quits.
struct Spent {
    std::mutex mutex;
    std::unordered_set<std::string> ids;
};
extern Spent SPENT;

// True when the act's `signoff` ({hash, doc, id}) releases this very card for this document and has now been
// spent: `hash` is the card's SHA-256 hex, `doc` equals `doc`, and `id` is a text not spent before. Changes
// nothing but the spent list.
bool spend_release(const std::optional<base::Json>& signoff, std::string_view card, std::string_view doc);

}  // namespace computer::programs
