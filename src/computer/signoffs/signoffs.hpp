// The member's one-time approval of a consequential act: a sign-off releases exactly the card it was given
// for, once.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/json.hpp"

namespace computer::signoffs {

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

// The identifiers of the sign-offs already spent; only ever added to, kept until the program quits.
struct Spent {
    std::mutex mutex;
    std::unordered_set<std::string> ids;
};
extern Spent SPENT;

// The act's `signoff`, when it has one.
std::optional<base::Json> signoff_of(const base::Json& act);

// True when the act's `signoff` ({hash, doc, id}) releases this very card for this document and has now been
// spent: `hash` is the card's SHA-256 hex, `doc` equals `doc`, and `id` is a text not spent before. Changes
// nothing but the spent list.
bool spend_release(const std::optional<base::Json>& signoff, std::string_view card, std::string_view doc);

// The approval classes of installing and removing (programs, fonts).
inline constexpr std::string_view kInstalls = "installs";
inline constexpr std::string_view kRemoves = "removes";

// The card's button: "Remove {name}" for the removing class, "Install {name}" for any other.
std::string label(std::string_view klass, std::string_view name);

// One fact a card shows: its key and its text.
using Fact = std::pair<std::string_view, std::string_view>;

// The card: compact JSON whose keys stand in ascending byte order, so that the same class and facts always
// give the same bytes and the card drawn when the act comes back matches the hash the member signed. It holds
// `class` (the one class), `press` ({kind, label}) and `site` always, and each fact whose text is not empty.
std::string card(std::string_view klass, std::string_view kind, std::string_view label, std::string_view site,
                 std::span<const Fact> facts);

// The answer of a change that waits for the member's sign-off of `card`: {success: false, error: "held",
// receipt, record: {act: "remove" or "install", subject, changed: false, reason: "held"}, held: {class,
// drawing, hash, doc}}.
base::Json held_card(std::string_view klass, std::string_view label, std::string_view subject,
                     std::string_view card, std::string_view doc);

}  // namespace computer::signoffs
