#include "mac/linux/roles.hpp"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <set>

namespace mac::a11y {
namespace {

struct Row {
    AtspiRole atspi;
    std::string_view role;
    std::string_view subrole;
};

// Every row of the table, as the engine must read it.
constexpr Row kExpected[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication", ""},
    {ATSPI_ROLE_FRAME, "AXWindow", "AXStandardWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_ALERT, "AXWindow", "AXDialog"},
    {ATSPI_ROLE_WINDOW, "AXWindow", "AXFloatingWindow"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton", ""},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, "AXMenuButton", ""},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox", "AXToggle"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", ""},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", ""},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", ""},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton", "AXTabButton"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", ""},
    {ATSPI_ROLE_LINK, "AXLink", ""},
    {ATSPI_ROLE_SLIDER, "AXSlider", ""},
    {ATSPI_ROLE_DIAL, "AXSlider", ""},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", ""},
    {ATSPI_ROLE_DATE_EDITOR, "AXDateField", ""},
    {ATSPI_ROLE_ENTRY, "AXTextField", ""},
    {ATSPI_ROLE_EDITBAR, "AXTextField", ""},
    {ATSPI_ROLE_SPIN_BUTTON, "AXTextField", ""},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField", "AXSecureTextField"},
    {ATSPI_ROLE_TEXT, "AXTextArea", ""},
    {ATSPI_ROLE_TERMINAL, "AXTextArea", ""},
    {ATSPI_ROLE_LABEL, "AXStaticText", ""},
    {ATSPI_ROLE_STATIC, "AXStaticText", ""},
    {ATSPI_ROLE_CAPTION, "AXStaticText", ""},
    {ATSPI_ROLE_HEADING, "AXStaticText", ""},
    {ATSPI_ROLE_PARAGRAPH, "AXStaticText", ""},
    {ATSPI_ROLE_ACCELERATOR_LABEL, "AXStaticText", ""},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar", ""},
    {ATSPI_ROLE_MENU, "AXMenuItem", ""},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, "AXMenuItem", ""},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", ""},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter", ""},
    {ATSPI_ROLE_LIST, "AXList", ""},
    {ATSPI_ROLE_LIST_BOX, "AXList", ""},
    {ATSPI_ROLE_LIST_ITEM, "AXRow", ""},
    {ATSPI_ROLE_TABLE, "AXTable", ""},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline", ""},
    {ATSPI_ROLE_TREE, "AXOutline", ""},
    {ATSPI_ROLE_TABLE_ROW, "AXRow", ""},
    {ATSPI_ROLE_TREE_ITEM, "AXRow", ""},
    {ATSPI_ROLE_TABLE_CELL, "AXCell", ""},
    {ATSPI_ROLE_COLUMN_HEADER, "AXButton", "AXSortButton"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXButton", "AXSortButton"},
    {ATSPI_ROLE_ROW_HEADER, "AXCell", ""},
    {ATSPI_ROLE_TABLE_ROW_HEADER, "AXCell", ""},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", ""},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea", ""},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", ""},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator", ""},
    {ATSPI_ROLE_LEVEL_BAR, "AXLevelIndicator", ""},
    {ATSPI_ROLE_IMAGE, "AXImage", ""},
    {ATSPI_ROLE_ICON, "AXImage", ""},
    {ATSPI_ROLE_TOOL_TIP, "AXHelpTag", ""},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea", ""},
    {ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea", ""},
    {ATSPI_ROLE_PANEL, "AXGroup", ""},
    {ATSPI_ROLE_FILLER, "AXGroup", ""},
    {ATSPI_ROLE_GROUPING, "AXGroup", ""},
    {ATSPI_ROLE_SECTION, "AXGroup", ""},
    {ATSPI_ROLE_FORM, "AXGroup", ""},
    {ATSPI_ROLE_LANDMARK, "AXGroup", ""},
    {ATSPI_ROLE_ARTICLE, "AXGroup", ""},
    {ATSPI_ROLE_BLOCK_QUOTE, "AXGroup", ""},
    {ATSPI_ROLE_HEADER, "AXGroup", ""},
    {ATSPI_ROLE_FOOTER, "AXGroup", ""},
    {ATSPI_ROLE_STATUS_BAR, "AXGroup", ""},
    {ATSPI_ROLE_INFO_BAR, "AXGroup", ""},
    {ATSPI_ROLE_NOTIFICATION, "AXGroup", ""},
    {ATSPI_ROLE_TITLE_BAR, "AXGroup", ""},
    {ATSPI_ROLE_VIEWPORT, "AXGroup", ""},
    {ATSPI_ROLE_ROOT_PANE, "AXGroup", ""},
    {ATSPI_ROLE_LAYERED_PANE, "AXGroup", ""},
    {ATSPI_ROLE_GLASS_PANE, "AXGroup", ""},
    {ATSPI_ROLE_OPTION_PANE, "AXGroup", ""},
    {ATSPI_ROLE_INTERNAL_FRAME, "AXGroup", ""},
    {ATSPI_ROLE_EMBEDDED, "AXGroup", ""},
    {ATSPI_ROLE_CANVAS, "AXGroup", ""},
    {ATSPI_ROLE_DRAWING_AREA, "AXGroup", ""},
    {ATSPI_ROLE_CALENDAR, "AXGroup", ""},
    {ATSPI_ROLE_FILE_CHOOSER, "AXGroup", ""},
    {ATSPI_ROLE_COLOR_CHOOSER, "AXGroup", ""},
    {ATSPI_ROLE_FONT_CHOOSER, "AXGroup", ""},
    {ATSPI_ROLE_DOCUMENT_TEXT, "AXGroup", ""},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, "AXGroup", ""},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, "AXGroup", ""},
    {ATSPI_ROLE_DOCUMENT_EMAIL, "AXGroup", ""},
};

TEST(AtSpiRoles, EachRowReadsAsTheMacsRole) {
    for (const auto& row : kExpected) {
        EXPECT_EQ(mac_role(row.atspi), (MacRole{row.role, row.subrole})) << "AT-SPI role " << row.atspi;
    }
}

TEST(AtSpiRoles, TheTableHoldsNoRowUntestedAndNoRoleTwice) {
    std::set<std::uint32_t> tested;
    for (const auto& row : kExpected)
        tested.insert(row.atspi);
    std::set<std::uint32_t> seen;
    for (const auto& row : roles()) {
        EXPECT_TRUE(tested.contains(row.atspi)) << "AT-SPI role " << row.atspi << " has no test row";
        EXPECT_TRUE(seen.insert(row.atspi).second) << "AT-SPI role " << row.atspi << " is in the table twice";
    }
}

TEST(AtSpiRoles, RolesTheEngineCannotUseReadAsUnknown) {
    for (const std::uint32_t role : {std::uint32_t{ATSPI_ROLE_INVALID}, std::uint32_t{ATSPI_ROLE_UNKNOWN},
                                     std::uint32_t{ATSPI_ROLE_EXTENDED}, std::uint32_t{ATSPI_ROLE_MATH},
                                     std::uint32_t{ATSPI_ROLE_LAST_DEFINED}, std::uint32_t{9999}}) {
        EXPECT_EQ(mac_role(role), (MacRole{"AXUnknown", ""})) << role;
    }
}

}  // namespace
}  // namespace mac::a11y
