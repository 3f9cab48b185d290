// The member's approval of installing or removing fonts: the facts of one change, the card drawn from them,
// the sign-off that releases exactly that card, and the answers while it waits and once it is done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::fonts {

// Where a removed font, or the file an install replaces, goes.
inline constexpr std::string_view kTrash = "the Trash";

// The approval classes.
using signoffs::kInstalls;
using signoffs::kRemoves;

// What the card tells of one change. An empty fact is not known and stays off the card; `font` names the
// change everywhere (the title, the record's subject, the done answer).
struct Facts {
    std::string font;
    std::string style;
    std::string version;
    std::string maker;
    std::string licence;
    std::string embedding;
    std::string from;
    std::string size;
    std::string where;
    std::string replaces;
    std::string files;
};

// "Remove {font}" for the removing class, "Install {font}" for any other.
std::string title(std::string_view klass, const Facts& facts);

// The card: compact JSON whose keys stand in ascending byte order, so the same class and facts always give
// the same bytes and the card drawn when the act comes back matches the hash the member signed.
std::string drawing(std::string_view klass, std::string_view title, const Facts& facts);

using signoffs::signoff_of;

// Whether the act's sign-off releases this very card for this document; a sign-off that does is spent.
bool released(const std::optional<base::Json>& signoff, std::string_view klass, const Facts& facts,
              std::string_view doc);

// The answer of a change that waits for the member: the card, its hash and the document it pins.
base::Json held_answer(std::string_view klass, const Facts& facts, std::string_view doc);

// The answer once the change is made; `act` is the record's word for it ("installed", "removed").
base::Json done(std::string_view act, const Facts& facts, std::string_view receipt);

// The document reference that pins what is approved: "0:" and the first 40 hex digits of the text's SHA-256.
std::string doc_of(std::string_view pinned);

}  // namespace computer::fonts
