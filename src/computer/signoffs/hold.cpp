#include "computer/signoffs/hold.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::signoffs {
namespace {

using base::Json;

// Scripts written without spaces between words, where a phrase is found inside a longer run of text.
constexpr std::array<std::pair<char32_t, char32_t>, 7> kUnspaced = {{
    {0x3040, 0x30FF},  // Hiragana and Katakana
    {0x3400, 0x4DBF},  // CJK Extension A
    {0x4E00, 0x9FFF},  // CJK Unified Ideographs
    {0xF900, 0xFAFF},  // CJK Compatibility Ideographs
    {0xAC00, 0xD7AF},  // Hangul syllables
    {0x1100, 0x11FF},  // Hangul Jamo
    {0x0E00, 0x0E7F},  // Thai
}};

// Signs that name money wherever they stand, matched in lower case.
constexpr std::array<std::string_view, 35> kSigns = {"US$", "A$", "C$", "HK$", "NZ$", "S$",  "R$", "$", "€",
                                                     "£",   "¥",  "￥", "₩",   "₹",   "₽", "₺",  "₴", "₦",
                                                     "₱",   "₫",  "฿",  "₪",   "₡",   "₲",   "₵",  "₸", "₼",
                                                     "₾", "zł", "kr", "Kč",  "CHF", "원",  "円", "元"};

// Codes that name money as whole words.
constexpr std::array<std::string_view, 33> kCodes = {
    "USD", "EUR", "GBP", "JPY", "KRW", "CNY", "RMB", "INR", "AUD", "CAD", "SEK",
    "NOK", "DKK", "PLN", "BRL", "MXN", "SGD", "HKD", "NZD", "TWD", "THB", "IDR",
    "MYR", "PHP", "VND", "TRY", "RUB", "ZAR", "AED", "SAR", "ILS", "CZK", "HUF"};

bool unspaced(std::string_view phrase) {
    for (std::size_t at = 0; at < phrase.size();) {
        const auto one = base::text::first_char(phrase.substr(at));
        if (!one) return false;
        const char32_t c = one->scalar;
        if (std::ranges::any_of(kUnspaced, [c](auto range) { return c >= range.first && c <= range.second; }))
            return true;
        at += one->length;
    }
    return false;
}

// A letter or a digit of any script joins a word to what touches it.
bool joins(std::optional<base::text::Char> next) {
    return next && (base::text::alphabetic(next->scalar) || base::text::numeric(next->scalar));
}

bool whole_words(std::string_view phrase, std::string_view label) {
    for (std::size_t at = label.find(phrase); at != std::string_view::npos; at = label.find(phrase, at + 1)) {
        if (!joins(base::text::last_char(label.substr(0, at))) &&
            !joins(base::text::first_char(label.substr(at + phrase.size()))))
            return true;
    }
    return false;
}

}  // namespace

Json held(const std::vector<std::string>& classes, std::string_view drawing, std::string_view doc,
          std::string_view receipt, std::string_view act, std::string_view subject) {
    Json card = Json::object();
    Json named = Json::array();
    for (const auto& one : classes)
        named.push_back(one);
    card["class"] = std::move(named);
    card["drawing"] = drawing;
    card["hash"] = signoffs::sha256_hex(drawing);
    card["doc"] = doc;

    Json answer = Json::object();
    answer["success"] = false;
    answer["error"] = kHeld;
    answer["receipt"] = receipt;
    answer["record"] = acts::record(act, subject, false);
    answer["held"] = std::move(card);
    return answer;
}

std::vector<std::string> held_press(const std::vector<std::string>& classes, const Json& act) {
    const Json* approvals = nullptr;
    if (act.is_object()) {
        if (const auto found = act.find("approvals"); found != act.end() && found->is_array())
            approvals = &*found;
    }
    if (!approvals) return classes;
    std::vector<std::string> needed;
    for (const auto& one : classes) {
        if (std::ranges::any_of(*approvals,
                                [&](const Json& listed) { return listed.is_string() && listed == one; }))
            needed.push_back(one);
    }
    return needed;
}

std::optional<Json> hold(const Json& act, const std::vector<std::string>& classes,
                         const std::function<Approval(const std::vector<std::string>& held)>& draw) {
    const std::vector<std::string> needed = held_press(classes, act);
    if (needed.empty()) return std::nullopt;
    const Approval approval = draw(needed);
    std::optional<Json> signoff;
    if (act.is_object()) {
        if (const auto found = act.find("signoff"); found != act.end()) signoff = *found;
    }
    if (signoffs::spend_release(signoff, approval.drawing, approval.doc)) return std::nullopt;
    return held(needed, approval.drawing, approval.doc, approval.receipt, approval.act, approval.subject);
}

std::string norm(std::string_view label) {
    std::string spaced;
    for (const std::string_view word : base::text::words(label)) {
        if (!spaced.empty()) spaced += ' ';
        spaced += word;
    }
    return base::text::lower(spaced);
}

bool says(std::span<const std::string_view> phrases, std::string_view label) {
    for (const std::string_view phrase : phrases) {
        const std::string normal = norm(phrase);
        if (normal.empty()) continue;
        if (unspaced(normal) ? label.find(normal) != std::string_view::npos : whole_words(normal, label))
            return true;
    }
    return false;
}

bool money(std::string_view label) {
    if (std::ranges::none_of(label, [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (std::ranges::any_of(kSigns, [&](std::string_view sign) {
            return label.find(base::text::lower(sign)) != std::string_view::npos;
        }))
        return true;
    return says(kCodes, label);
}

}  // namespace computer::signoffs
