#include "computer/programs/signoffs.hpp"

#include "base/digest.hpp"

namespace computer::programs {

Spent SPENT;

std::string sha256_hex(std::string_view text) {
    return base::sha256_hex(text);
}

bool spend_release(const std::optional<base::Json>& signoff, std::string_view card, std::string_view doc) {
    if (!signoff || !signoff->is_object()) return false;
    auto text_of = [&](const char* key) { return base::json::as_text(signoff->value(key, base::Json())); };
    if (text_of("hash") != sha256_hex(card)) return false;
    if (text_of("doc") != doc) return false;
    const std::string id = text_of("id").value_or("");
    if (id.empty()) return false;
    std::lock_guard hold{SPENT.mutex};
    return SPENT.ids.insert(id).second;
}

}  // namespace computer::programs
