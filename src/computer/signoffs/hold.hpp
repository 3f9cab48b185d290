// Consequential acts wait for the member. Such an act first answers held: it says what waits, changes
// nothing, and carries an approval card the workspace shows the member. Once the member approves, the
// service hands the same act again with a one-time sign-off; the act draws its card again from the Mac as it
// is now and runs only when the sign-off matches that very card. Here: the held answer, the one release rule
// every such act follows (the erase of files and of records, the press in another app), and the label tests
// with which the press act sorts what a button does.
//
// signoffs/ holds, in `signoffs`: the held answer `held`, the release rule `hold` over `held_press` and
// `Approval`, and the label tests `norm`, `says`, `money` (hold.hpp); the sign-off itself `signoff_of`,
// `spend_release` and the spent list `SPENT`, with the card writer that program and font cards share
// `card`, `label`, `held_card` (signoffs.hpp), and what a program's card shows `Facts`, `size_words`
// (facts.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer::signoffs {

// The answer's `error`.
inline constexpr std::string_view kHeld = "held";

// {success: false, error: "held", receipt, record: {act, subject, changed: false}, held: {class, drawing,
// hash, doc}}: `hash` is the SHA-256 hex of the card's bytes.
base::Json held(const std::vector<std::string>& classes, std::string_view drawing, std::string_view doc,
                std::string_view receipt, std::string_view act, std::string_view subject);

// The classes, in the order given, that the act holds for the member's approval: its `approvals` names the
// classes that need it. Missing or not an array: every class; an array: those it holds, compared exactly (an
// empty array holds none).
std::vector<std::string> held_press(const std::vector<std::string>& classes, const base::Json& act);

// What a held act shows the member and says: the card (drawn from the state of the thing alone, so drawing it
// twice over an unchanged state gives the same bytes), the document reference that binds it to that state,
// and the held answer's receipt and record.
struct Approval {
    std::string drawing;
    std::string doc;
    std::string receipt;
    std::string act;
    std::string subject;
};

// The release rule. The act goes ahead (nothing comes back) when none of its `classes` needs the member's
// approval, or when its `signoff` is accepted for the card that `draw` makes of the classes held (the
// sign-off is then spent). Otherwise nothing may change, and the held answer comes back. `draw` is called
// only when a class is held.
std::optional<base::Json> hold(const base::Json& act, const std::vector<std::string>& classes,
                               const std::function<Approval(const std::vector<std::string>& held)>& draw);

// The label with each run of Unicode white space made one space, none at either end, in Unicode lower case.
std::string norm(std::string_view label);

// Whether the label (in `norm` form) says one of the phrases (in any case and spacing): a phrase in a script
// written without spaces (Japanese, Chinese, Korean, Thai) anywhere in it, any other as whole words, with no
// letter or digit right before or after it. Blank phrases never match.
bool says(std::span<const std::string_view> phrases, std::string_view label);

// Whether the label (in `norm` form) names an amount of money: a digit, and a currency sign anywhere or a
// currency code as a whole word.
bool money(std::string_view label);

}  // namespace computer::signoffs
