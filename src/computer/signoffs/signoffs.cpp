#include "computer/signoffs/signoffs.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "computer/signoffs/hold.hpp"

namespace computer::signoffs {
namespace {

using base::Json;

constexpr std::string_view kRemoveLabel = "Remove {}";
constexpr std::string_view kInstallLabel = "Install {}";
constexpr std::string_view kWaits = "{} waits for the member's approval; nothing was changed.";

}  // namespace

Spent SPENT;

std::string sha256_hex(std::string_view text) {
    return base::sha256_hex(text);
}

std::optional<base::Json> signoff_of(const base::Json& act) {
    if (!act.is_object()) return std::nullopt;
    const auto found = act.find("signoff");
    if (found == act.end()) return std::nullopt;
    return *found;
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

std::string label(std::string_view klass, std::string_view name) {
    return fmt::format(fmt::runtime(klass == kRemoves ? kRemoveLabel : kInstallLabel), name);
}

std::string card(std::string_view klass, std::string_view kind, std::string_view label, std::string_view site,
                 std::span<const Fact> facts) {
    std::vector<std::pair<std::string_view, Json>> keys = {
        {"class", Json::array({klass})},
        {"press", Json{{"kind", kind}, {"label", label}}},
        {"site", site},
    };
    for (const auto& [key, text] : facts)
        if (!text.empty()) keys.emplace_back(key, text);
    // Json keeps the order keys go in, so they go in sorted.
    std::ranges::sort(keys, {}, &std::pair<std::string_view, Json>::first);
    Json drawn = Json::object();
    for (auto& [key, value] : keys)
        drawn[std::string(key)] = std::move(value);
    // The writer fails only when memory runs out; an empty card then matches no sign-off.
    return base::json::card(drawn).value_or(std::string{});
}

Json held_card(std::string_view klass, std::string_view label, std::string_view subject,
               std::string_view card, std::string_view doc) {
    Json answer = signoffs::held({std::string{klass}}, card, doc, fmt::format(fmt::runtime(kWaits), label),
                                 klass == kRemoves ? "remove" : "install", subject);
    answer["record"]["reason"] = signoffs::kHeld;
    return answer;
}

}  // namespace computer::signoffs
