#include "computer/fonts/cards.hpp"

#include "computer/acts/answers.hpp"
#include "computer/programs/ready.hpp"

namespace computer::fonts {
namespace {

using base::Json;

constexpr std::string_view kCardKind = "font";

}  // namespace

std::string title(std::string_view klass, const Facts& facts) {
    return signoffs::label(klass, facts.font);
}

std::string drawing(std::string_view klass, std::string_view title, const Facts& facts) {
    const signoffs::Fact known[] = {
        {"font", facts.font},         {"style", facts.style},     {"version", facts.version},
        {"maker", facts.maker},       {"licence", facts.licence}, {"embedding", facts.embedding},
        {"from", facts.from},         {"size", facts.size},       {"where", facts.where},
        {"replaces", facts.replaces}, {"files", facts.files},
    };
    return signoffs::card(klass, kCardKind, title, facts.font, known);
}

bool released(const std::optional<Json>& signoff, std::string_view klass, const Facts& facts,
              std::string_view doc) {
    return signoffs::spend_release(signoff, drawing(klass, title(klass, facts), facts), doc);
}

Json held_answer(std::string_view klass, const Facts& facts, std::string_view doc) {
    const std::string heading = title(klass, facts);
    return signoffs::held_card(klass, heading, facts.font, drawing(klass, heading, facts), doc);
}

Json done(std::string_view act, const Facts& facts, std::string_view receipt) {
    Json answer = acts::ok(receipt, acts::record(act, facts.font, true));
    answer["font"] = facts.font;
    answer["where"] = facts.where;
    return answer;
}

std::string doc_of(std::string_view pinned) {
    return programs::doc_of(signoffs::sha256_hex(pinned));
}

}  // namespace computer::fonts
