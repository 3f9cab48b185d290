#include "computer/acts/answers.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"

namespace computer::acts {
namespace {

using base::Json;

constexpr std::string_view kAppleEventsRefused = "not authorized to send apple events";
constexpr std::string_view kAppleEventsRefusedNumber = "-1743";

// What may stand between two separators to make a frame: a code is one short word (known or not), so a
// separator inside a sentence or a file name never makes one with the next.
bool a_code(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

Json refused(std::string_view receipt, std::optional<std::string_view> reason) {
    Json refusal = record("refused", "", false);
    if (reason) refusal["reason"] = *reason;
    Json answer = Json::object();
    answer["success"] = false;
    answer["receipt"] = receipt;
    answer["record"] = std::move(refusal);
    return answer;
}

Json no_permission(std::string_view pane, std::string_view reason) {
    return refused(fmt::format(fmt::runtime(kNoPermission), pane), reason);
}

}  // namespace

Json record(std::string_view act, std::string_view subject, bool changed) {
    Json out = Json::object();
    out["act"] = act;
    out["subject"] = subject;
    out["changed"] = changed;
    return out;
}

Json switched_off(bool with_reason) {
    return fail(with_reason ? why("off", kSwitchedOff) : std::string(kSwitchedOff));
}

Json could_not_run() {
    return fail(kCouldNotRun);
}

Json ok(std::string_view receipt, std::optional<Json> record) {
    Json answer = Json::object();
    answer["success"] = true;
    answer["receipt"] = receipt;
    if (record) answer["record"] = std::move(*record);
    return answer;
}

std::string why(std::string_view code, std::string_view text) {
    std::string framed;
    framed.reserve(code.size() + text.size() + 2);
    framed += kUnitSeparator;
    framed += code;
    framed += kUnitSeparator;
    framed += text;
    return framed;
}

Plain plain(std::string_view text) {
    Plain result;
    result.text.reserve(text.size());
    std::size_t kept = 0;  // where the text not yet copied begins
    bool framed = false;   // only the first frame's code counts
    for (std::size_t mark = text.find(kUnitSeparator); mark != std::string_view::npos;) {
        const std::size_t close = text.find(kUnitSeparator, mark + 1);
        if (close == std::string_view::npos) break;
        const std::string_view code = text.substr(mark + 1, close - mark - 1);
        if (!a_code(code)) {
            // A stray separator (inside a file name, say) is part of the text; the next may open a frame.
            mark = close;
            continue;
        }
        if (!framed && std::ranges::find(kReasons, code) != kReasons.end()) result.code = std::string(code);
        framed = true;
        result.text += text.substr(kept, mark - kept);
        kept = close + 1;
        mark = text.find(kUnitSeparator, kept);
    }
    result.text += text.substr(kept);
    return result;
}

std::optional<std::string_view> switch_name(std::string_view code) {
    for (const auto& [permission, pane] : kPanes)
        if (permission == code) return pane.here();
    return std::nullopt;
}

std::optional<std::string_view> unsent(std::string_view text) {
    const std::string lowered = base::text::lower(text);
    if (lowered.find(kAppleEventsRefused) != std::string::npos ||
        lowered.find(kAppleEventsRefusedNumber) != std::string::npos)
        return kAutomation;
    return std::nullopt;
}

Json fail(std::string_view text) {
    auto [code, bare] = plain(text);
    if (code) {
        if (auto pane = switch_name(*code)) return no_permission(*pane, *code);
    }
    if (auto automation = unsent(bare)) return no_permission(kAutomationPanes.here(), *automation);
    return refused(bare, code ? std::optional<std::string_view>(*code) : std::nullopt);
}

}  // namespace computer::acts
