#include "computer/add_ins.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/platform/mac/apps.hpp"
#include "plugins/mac.hpp"

namespace computer::add_ins {
namespace {

using base::Json;
using Kind = plugins::Laid::Kind;

std::string filled(std::string_view text, std::string_view value) {
    return fmt::format(fmt::runtime(text), value);
}

std::vector<std::string> apps_that(const plugins::Laying& laying, Kind kind) {
    std::vector<std::string> names;
    for (const auto& [app, laid] : laying)
        if (laid.kind == kind) names.push_back(app);
    return names;
}

bool among(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

Json whys(const plugins::Laying& laying, Kind kind) {
    Json list = Json::array();
    for (const auto& [app, laid] : laying)
        if (laid.kind == kind) list.push_back(Json{{"app", app}, {"why", laid.why}});
    return list;
}

std::expected<Json, std::string> set_up_office(const Json& pair, const plugins::Here& here) {
    if (!pair.is_object()) return std::unexpected(std::string(kBadPairing));
    std::vector<std::pair<std::string, std::string>> codes;
    for (const auto& app : plugins::kOffice) {
        const Json* code = base::json::member(pair, app.name);
        if (!code || code->is_null()) continue;
        if (!code->is_string() || !plugins::pair_ok(code->get<std::string>()))
            return std::unexpected(std::string(kBadPairing));
        codes.emplace_back(app.name, code->get<std::string>());
    }

    const auto bytes = plugins::resource(plugins::kManifestResource);
    if (!bytes) return std::unexpected(filled(kNoAddIn, bytes.error()));
    if (!base::text::valid(*bytes)) return std::unexpected(std::string(kAddInUnread));
    // One stamp for the three, so the apps carry one version.
    const std::string stamped = plugins::versioned(*bytes, here.now);
    plugins::Manifests manifests;
    std::vector<std::string> paired;
    for (const auto& app : plugins::kOffice) {
        const auto code = std::ranges::find(codes, app.name, [](const auto& entry) { return entry.first; });
        if (code == codes.end()) {
            manifests.emplace_back(app.name, stamped);
            continue;
        }
        manifests.emplace_back(app.name, plugins::paired_manifest(stamped, code->second));
        paired.emplace_back(app.name);
    }

    auto laying = plugins::laid_unless_asked(here, std::move(manifests));
    if (!laying) return std::unexpected(std::move(laying.error()));
    if (!*laying) return asking();
    const bool success = !apps_that(**laying, Kind::laid).empty();
    Json answer = Json::object();
    answer["success"] = success;
    answer["receipt"] = office_receipt_on(**laying, paired, kThisMac, kOfficeTail);
    answer["record"] = record(kOfficeSubject, success);
    answer["office"] = said_office(**laying, paired);
    return answer;
}

std::expected<Json, std::string> set_up_figma(const Json& pair, const plugins::Here& here) {
    if (!pair.is_string() || !plugins::pair_ok(pair.get<std::string>()))
        return std::unexpected(std::string(kBadPairing));
    auto files = plugins::figma_resources();
    if (!files) return std::unexpected(filled(kNoFigmaPlugin, files.error()));
    auto& page = files->back();  // ui.html, the last of the three
    bool paired = false;
    std::tie(page, paired) = plugins::paired_ui(page, pair.get<std::string>());
    if (auto laid = plugins::lay_figma(here.figma, *files); !laid)
        return std::unexpected(filled(kFigmaFilesNotLaid, laid.error()));

    const std::string laid = computer::tilde(here.figma / plugins::kFigmaFiles[0]);
    const plugins::Registration registration =
        plugins::register_figma(plugins::mac::figma_settings(here.home), here.figma,
                                [] { return platform::mac::running_id(plugins::kFigmaBundle); });
    const std::string_view head = paired ? kFigmaHeadPaired : kFigmaHead;
    const auto receipt_of = [&](std::string_view text) {
        return fmt::format(fmt::runtime(text), fmt::arg("head", head), fmt::arg("tail", kFigmaTail),
                           fmt::arg("why", registration.why), fmt::arg("laid", laid));
    };

    using Outcome = plugins::Registration::Kind;
    std::string receipt;
    Json figma = {{"laid", laid}, {"registered", false}, {"pair", paired}};
    switch (registration.kind) {
        case Outcome::listed:
            receipt = receipt_of(kFigmaListed);
            figma["registered"] = true;
            break;
        case Outcome::already:
            receipt = receipt_of(kFigmaAlready);
            figma["registered"] = true;
            break;
        case Outcome::figma_open:
            receipt = receipt_of(kFigmaRunning);
            figma["reason"] = kFigmaOpenReason;
            break;
        case Outcome::not_entered:
            receipt = receipt_of(kFigmaUnlisted);
            figma["reason"] = registration.why;
            break;
    }
    if (!paired) receipt += kNoPlaceForPairing;

    Json answer = Json::object();
    answer["success"] = true;
    answer["receipt"] = receipt;
    answer["record"] = record(kFigmaSubject, true);
    answer["figma"] = std::move(figma);
    return answer;
}

}  // namespace

Json perform(shell::App&, computer::Computer& computer, const Json& act) {
    if (!computer.enabled()) return computer::acts::switched_off();
    const Json& arguments = computer::acts::arguments_of(act);
    std::string hand(base::text::trim(computer::acts::argument_text(arguments, "hand")));
    Json pair = computer::acts::argument(arguments, "pair");
    auto outcome = base::blocking().run(
        [hand = std::move(hand), pair = std::move(pair)]() -> std::expected<Json, std::string> {
            const auto figma = plugins::figma_dir();
            if (!figma) return std::unexpected(figma.error());
            base::Clock& clock = base::system_clock();
            const plugins::Here here{.home = computer::home(),
                                     .figma = *figma,
                                     .clock = clock,
                                     .now = plugins::Here::seconds_at(clock.wall())};
            return set_up(hand, pair, here);
        });
    if (!outcome) return computer::acts::could_not_run();
    if (!*outcome) return computer::acts::fail(outcome->error());
    return std::move(**outcome);
}

std::expected<Json, std::string> set_up(std::string_view hand, const Json& pair, const plugins::Here& here) {
    if (hand == "office") return set_up_office(pair, here);
    if (hand == "figma") return set_up_figma(pair, here);
    return std::unexpected(std::string(kNoHand));
}

Json record(std::string_view subject, bool changed) {
    return computer::acts::record(kSetUp, subject, changed);
}

std::string named(const std::vector<std::string>& names) {
    if (names.size() < 2) return names.empty() ? std::string() : names.front();
    std::string text;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    return text + " and " + names.back();
}

std::string office_receipt_on(const plugins::Laying& laid, const std::vector<std::string>& paired,
                              std::string_view place, std::string_view tail) {
    const auto done = apps_that(laid, Kind::laid);
    std::vector<std::string> with_code, without_code;
    for (const auto& app : done)
        (among(paired, app) ? with_code : without_code).push_back(app);
    const auto missing = apps_that(laid, Kind::missing);

    std::vector<std::string> pieces;
    if (done.empty()) {
        pieces.emplace_back(kNothingSetUp);
    } else {
        const std::string pairing = with_code.empty()      ? std::string()
                                    : without_code.empty() ? std::string(kAllPaired)
                                                           : filled(kSomePaired, named(with_code));
        pieces.push_back(fmt::format(fmt::runtime(kOfficeLaid), named(done), place, pairing, tail));
    }
    if (!without_code.empty()) pieces.push_back(filled(kUnpaired, named(without_code)));
    if (!missing.empty())
        pieces.push_back(filled(missing.size() == 1 ? kOneMissing : kSomeMissing, named(missing)));
    for (const auto& [app, outcome] : laid) {
        if (outcome.kind == Kind::refused) pieces.push_back(outcome.why);
        if (outcome.kind == Kind::failed)
            pieces.push_back(fmt::format(fmt::runtime(kAppFailed), app, outcome.why));
    }
    std::string receipt;
    for (const auto& piece : pieces) {
        if (!receipt.empty()) receipt += ' ';
        receipt += piece;
    }
    return receipt;
}

Json said_office(const plugins::Laying& laid, const std::vector<std::string>& paired) {
    const auto done = apps_that(laid, Kind::laid);
    std::vector<std::string> with_code;
    for (const auto& app : done)
        if (among(paired, app)) with_code.push_back(app);
    Json office = Json::object();
    office["supported"] = true;
    office["laid"] = done;
    office["pair"] = with_code;
    office["missing"] = apps_that(laid, Kind::missing);
    office["refused"] = whys(laid, Kind::refused);
    office["failed"] = whys(laid, Kind::failed);
    return office;
}

Json asking() {
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = kAsking;
    Json kept = record(kOfficeSubject, false);
    kept["act"] = "refused";
    kept["reason"] = kAskingReason;
    answer["record"] = std::move(kept);
    answer["office"] = {{"asking", true}};
    return answer;
}

}  // namespace computer::add_ins
