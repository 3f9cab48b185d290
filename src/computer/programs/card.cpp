#include "computer/programs/card.hpp"

#include "computer/signoffs/signoffs.hpp"

namespace computer::programs {
namespace {

constexpr std::string_view kCardKind = "program";

}  // namespace

std::string drawing(std::string_view klass, std::string_view label, const signoffs::Facts& facts) {
    const signoffs::Fact known[] = {
        {"program", facts.program}, {"developer", facts.developer}, {"team", facts.team},
        {"version", facts.version}, {"form", facts.form},           {"from", facts.from},
        {"size", facts.size},       {"where", facts.where},         {"replaces", facts.replaces},
        {"stays", facts.stays},
    };
    return signoffs::card(klass, kCardKind, label, facts.site.empty() ? facts.program : facts.site, known);
}

base::Json held_answer(std::string_view klass, const signoffs::Facts& facts, std::string_view doc) {
    const std::string named = signoffs::label(klass, facts.program);
    return signoffs::held_card(klass, named, facts.program, drawing(klass, named, facts), doc);
}

bool released(const std::optional<base::Json>& signoff, std::string_view klass, const signoffs::Facts& facts,
              std::string_view doc) {
    return signoffs::spend_release(signoff, drawing(klass, signoffs::label(klass, facts.program), facts),
                                   doc);
}

}  // namespace computer::programs
