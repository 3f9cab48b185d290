// A date as separate parts, any of which may be left undefined: what the Mac's record stores keep for a
// reminder's due date or a birthday, which need not carry a year, or a time.
#pragma once

#include <optional>

namespace mac {

struct DateParts {
    std::optional<int> year, month, day, hour, minute;
    bool operator==(const DateParts&) const = default;
};

}  // namespace mac
