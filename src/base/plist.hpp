// Property lists, the Mac's own form for settings and file metadata, read into the one JSON toolbox.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace base::plist {

// Reads a property list in its binary or XML form. A dictionary becomes an object (its keys in their
// order), an array an array; texts, booleans, whole numbers (read as unsigned) and real numbers stay what
// they are. Data, dates and identifiers, which JSON has no type for, become null. Nothing when the bytes are
// no property list, or one nested deeper than any the Mac writes for a file.
std::optional<Json> parse(std::string_view bytes);

}  // namespace base::plist
