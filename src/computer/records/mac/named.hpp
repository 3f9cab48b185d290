// Small helpers every store of the Mac's records shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "computer/records/item.hpp"

namespace computer::records::mac {

// The shelves in the same order, with names made distinct: a name borne by more than one shelf (in any
// letter case) becomes "{name} ({about})" where the shelf has an `about`; a shelf without one keeps its name.
std::vector<Shelf> named(std::vector<Shelf> shelves);

// Whether the text holds the needle, both lower-cased in full Unicode; an empty needle is in every text.
bool has(std::string_view text, std::string_view needle);

// The pieces of a list the agent wrote: split at every "," and ";", trimmed, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text);

// A list's entries as one text, each after the first behind "; ".
std::string joined(const std::vector<std::string>& parts);

}  // namespace computer::records::mac
