// The member's approval of installing or removing a program: the card drawn from its facts, the answer while
// the act waits for the member's sign-off, and whether the sign-off an act carries releases it. Only a
// sign-off releases a program act; its `approvals` play no part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::programs {

// The card's text: one line of JSON with the facts that are known, keys in ascending byte order. `site`
// is always there, the program's name standing in for an unknown one.
std::string drawing(std::string_view klass, std::string_view label, const signoffs::Facts& facts);

// The answer of a program act that waits for the member's sign-off of its card; `doc` binds the sign-off to
// the bytes (or the place) approved.
base::Json held_answer(std::string_view klass, const signoffs::Facts& facts, std::string_view doc);

// Whether the act's `signoff` releases this very card for this document; a sign-off that does is spent, and
// stays spent whatever the work then comes to.
bool released(const std::optional<base::Json>& signoff, std::string_view klass, const signoffs::Facts& facts,
              std::string_view doc);

}  // namespace computer::programs
