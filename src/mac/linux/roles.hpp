// How AT-SPI's roles read as the Mac's: the one table from an AT-SPI role to the Accessibility role, and the
// subrole where the Mac gives one, that the agent's engine knows (a push button is an AXButton, an entry an
// AXTextField, a frame an AXWindow whose subrole is AXStandardWindow). A role the table does not hold reads
// as AXUnknown. One refinement stands beside the table, in the element itself: a text that is a single line
// (or does not say it is of many, as GTK 4's fields do not) is a text field, as toolkits give a one-line
// field the role of text. The table holds every role GTK 3 and GTK 4 give their widgets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace mac::a11y {

struct MacRole {
    std::string_view role;
    std::string_view subrole;  // empty when the Mac gives none
    bool operator==(const MacRole&) const = default;
};

struct RoleRow {
    std::uint32_t atspi;  // AT-SPI's role number
    MacRole mac;
};

// The table, one row per AT-SPI role it translates.
std::span<const RoleRow> roles();

// The Mac's role of an AT-SPI role number.
MacRole mac_role(std::uint32_t atspi);

// The Mac's role of an element that stands for none of AT-SPI's.
inline constexpr std::string_view kUnknown = "AXUnknown";

}  // namespace mac::a11y
