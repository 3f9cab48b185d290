#include "computer/fonts/cards.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "computer/platform/mac/services.hpp"
#include "computer/programs/signoffs.hpp"

namespace computer::fonts {
namespace {

using base::Json;

constexpr std::string_view kRemoveTitle = "Remove {}";
constexpr std::string_view kInstallTitle = "Install {}";
constexpr std::string_view kWaits = "{} waits for the member's approval; nothing was changed.";
constexpr std::string_view kHeld = "held";
constexpr std::string_view kCardKind = "font";
constexpr std::string_view kDocPrefix = "0:";
constexpr std::size_t kDocDigits = 40;

constexpr std::uint64_t kMegabyte = 1'000'000;
constexpr std::uint64_t kThousandMegabytes = 1'000 * kMegabyte;

}  // namespace

std::optional<std::string> to_trash(const std::filesystem::path& file) {
    auto refused = platform::mac::to_the_trash(file);
    if (refused == platform::mac::kTrashedSomewhere) return std::nullopt;
    return refused;
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < kThousandMegabytes) return fmt::format("{} MB", (bytes + kMegabyte - 1) / kMegabyte);
    return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(kThousandMegabytes));
}

std::string title(std::string_view klass, const Facts& facts) {
    return fmt::format(fmt::runtime(klass == kRemoves ? kRemoveTitle : kInstallTitle), facts.font);
}

std::string drawing(std::string_view klass, std::string_view title, const Facts& facts) {
    std::vector<std::pair<std::string_view, Json>> keys = {
        {"class", Json::array({klass})},
        {"press", Json{{"kind", kCardKind}, {"label", title}}},
        {"site", facts.font},
    };
    const std::pair<std::string_view, const std::string&> known[] = {
        {"font", facts.font},         {"style", facts.style},     {"version", facts.version},
        {"maker", facts.maker},       {"licence", facts.licence}, {"embedding", facts.embedding},
        {"from", facts.from},         {"size", facts.size},       {"where", facts.where},
        {"replaces", facts.replaces}, {"files", facts.files},
    };
    for (const auto& [key, value] : known)
        if (!value.empty()) keys.emplace_back(key, value);
    std::ranges::sort(keys, {}, &std::pair<std::string_view, Json>::first);

    Json card = Json::object();
    for (auto& [key, value] : keys)
        card[std::string(key)] = std::move(value);
    // The writer fails only when memory runs out; an empty card then matches no sign-off.
    return base::json::card(card).value_or(std::string{});
}

std::optional<Json> signoff_of(const Json& act) {
    if (!act.is_object()) return std::nullopt;
    const auto found = act.find("signoff");
    if (found == act.end()) return std::nullopt;
    return *found;
}

bool released(const std::optional<Json>& signoff, std::string_view klass, const Facts& facts,
              std::string_view doc) {
    return programs::spend_release(signoff, drawing(klass, title(klass, facts), facts), doc);
}

Json held_answer(std::string_view klass, const Facts& facts, std::string_view doc) {
    const std::string heading = title(klass, facts);
    const std::string card = drawing(klass, heading, facts);

    Json record = acts::record(klass == kRemoves ? "remove" : "install", facts.font, false);
    record["reason"] = kHeld;
    Json held = Json::object();
    held["class"] = Json::array({klass});
    held["drawing"] = card;
    held["hash"] = programs::sha256_hex(card);
    held["doc"] = doc;

    Json answer = Json::object();
    answer["success"] = false;
    answer["error"] = kHeld;
    answer["receipt"] = fmt::format(fmt::runtime(kWaits), heading);
    answer["record"] = std::move(record);
    answer["held"] = std::move(held);
    return answer;
}

Json done(std::string_view act, const Facts& facts, std::string_view receipt) {
    Json answer = acts::ok(receipt, acts::record(act, facts.font, true));
    answer["font"] = facts.font;
    answer["where"] = facts.where;
    return answer;
}

std::string doc_of(std::string_view pinned) {
    return std::string(kDocPrefix) + base::sha256_hex(pinned).substr(0, kDocDigits);
}

}  // namespace computer::fonts
