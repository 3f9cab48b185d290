#include "computer/platform/controls.hpp"

#include <array>

#include "base/text.hpp"

namespace computer::platform {

namespace {

constexpr std::array<std::string_view, 13> kAlwaysListed = {
    "AXButton",   "AXCheckBox", "AXRadioButton", "AXPopUpButton", "AXMenuButton", "AXComboBox", "AXTextField",
    "AXTextArea", "AXLink",     "AXMenuItem",    "AXRow",         "AXCell",       "AXTab"};

constexpr std::array<std::string_view, 2> kQuitTitles = {"Quit", "Force Quit"};

// U+2010 HYPHEN and U+2011 NON-BREAKING HYPHEN.
constexpr std::array<std::string_view, 2> kUnicodeHyphens = {"\u2010", "\u2011"};

std::string plain_hyphens(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (std::size_t i = 0; i < label.size();) {
        bool hyphen = false;
        for (const auto h : kUnicodeHyphens) {
            if (label.substr(i).starts_with(h)) {
                out += '-';
                i += h.size();
                hyphen = true;
                break;
            }
        }
        if (!hyphen) out += label[i++];
    }
    return out;
}

}  // namespace

bool kept(std::string_view role, std::string_view label, std::string_view value) {
    for (const auto listed : kAlwaysListed) {
        if (role == listed) return true;
    }
    return role == "AXStaticText" && (!label.empty() || !value.empty());
}

bool same_name(std::string_view a, std::string_view b) {
    return base::text::lower(plain_hyphens(a)) == base::text::lower(plain_hyphens(b));
}

bool quits(std::string_view title) {
    for (const auto quit : kQuitTitles) {
        if (!title.starts_with(quit)) continue;
        const auto next = base::text::first(title.substr(quit.size()));
        if (!next || (*next != U'_' && !base::text::letter_or_digit(*next))) return true;
    }
    return false;
}

}  // namespace computer::platform
