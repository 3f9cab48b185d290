#include "mac/linux/roles.hpp"

#include <atspi/atspi-constants.h>

#include <algorithm>

namespace mac::a11y {
namespace {

// Containers of every kind read as the Mac's groups: their children are visited, they are never listed.
constexpr std::string_view kGroup = "AXGroup";

constexpr RoleRow kRoles[] = {
    {ATSPI_ROLE_APPLICATION, {"AXApplication", ""}},
    // Windows: a frame is a document's or an app's window, a dialog or an alert asks something of the
    // member, a window without a title is a pop-up.
    {ATSPI_ROLE_FRAME, {"AXWindow", "AXStandardWindow"}},
    {ATSPI_ROLE_DIALOG, {"AXWindow", "AXDialog"}},
    {ATSPI_ROLE_ALERT, {"AXWindow", "AXDialog"}},
    {ATSPI_ROLE_WINDOW, {"AXWindow", "AXFloatingWindow"}},
    // Buttons and choices.
    {ATSPI_ROLE_PUSH_BUTTON, {"AXButton", ""}},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, {"AXMenuButton", ""}},
    {ATSPI_ROLE_TOGGLE_BUTTON, {"AXCheckBox", "AXToggle"}},
    {ATSPI_ROLE_CHECK_BOX, {"AXCheckBox", ""}},
    {ATSPI_ROLE_RADIO_BUTTON, {"AXRadioButton", ""}},
    {ATSPI_ROLE_COMBO_BOX, {"AXComboBox", ""}},
    {ATSPI_ROLE_PAGE_TAB, {"AXRadioButton", "AXTabButton"}},
    {ATSPI_ROLE_PAGE_TAB_LIST, {"AXTabGroup", ""}},
    {ATSPI_ROLE_LINK, {"AXLink", ""}},
    {ATSPI_ROLE_SLIDER, {"AXSlider", ""}},
    {ATSPI_ROLE_DIAL, {"AXSlider", ""}},
    {ATSPI_ROLE_SCROLL_BAR, {"AXScrollBar", ""}},
    {ATSPI_ROLE_DATE_EDITOR, {"AXDateField", ""}},
    // Text: what the member types into, and what is only shown.
    {ATSPI_ROLE_ENTRY, {"AXTextField", ""}},
    {ATSPI_ROLE_EDITBAR, {"AXTextField", ""}},
    {ATSPI_ROLE_SPIN_BUTTON, {"AXTextField", ""}},
    {ATSPI_ROLE_PASSWORD_TEXT, {"AXTextField", "AXSecureTextField"}},
    {ATSPI_ROLE_TEXT, {"AXTextArea", ""}},
    {ATSPI_ROLE_TERMINAL, {"AXTextArea", ""}},
    {ATSPI_ROLE_LABEL, {"AXStaticText", ""}},
    {ATSPI_ROLE_STATIC, {"AXStaticText", ""}},
    {ATSPI_ROLE_CAPTION, {"AXStaticText", ""}},
    {ATSPI_ROLE_HEADING, {"AXStaticText", ""}},
    {ATSPI_ROLE_PARAGRAPH, {"AXStaticText", ""}},
    {ATSPI_ROLE_ACCELERATOR_LABEL, {"AXStaticText", ""}},
    // Menus: a menu is the item that opens it, as on the Mac.
    {ATSPI_ROLE_MENU_BAR, {"AXMenuBar", ""}},
    {ATSPI_ROLE_MENU, {"AXMenuItem", ""}},
    {ATSPI_ROLE_MENU_ITEM, {"AXMenuItem", ""}},
    {ATSPI_ROLE_CHECK_MENU_ITEM, {"AXMenuItem", ""}},
    {ATSPI_ROLE_RADIO_MENU_ITEM, {"AXMenuItem", ""}},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, {"AXMenuItem", ""}},
    {ATSPI_ROLE_POPUP_MENU, {"AXMenu", ""}},
    {ATSPI_ROLE_SEPARATOR, {"AXSplitter", ""}},
    // Lists, tables and trees.
    {ATSPI_ROLE_LIST, {"AXList", ""}},
    {ATSPI_ROLE_LIST_BOX, {"AXList", ""}},
    {ATSPI_ROLE_LIST_ITEM, {"AXRow", ""}},
    {ATSPI_ROLE_TABLE, {"AXTable", ""}},
    {ATSPI_ROLE_TREE_TABLE, {"AXOutline", ""}},
    {ATSPI_ROLE_TREE, {"AXOutline", ""}},
    {ATSPI_ROLE_TABLE_ROW, {"AXRow", ""}},
    {ATSPI_ROLE_TREE_ITEM, {"AXRow", ""}},
    {ATSPI_ROLE_TABLE_CELL, {"AXCell", ""}},
    {ATSPI_ROLE_COLUMN_HEADER, {"AXButton", "AXSortButton"}},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, {"AXButton", "AXSortButton"}},
    {ATSPI_ROLE_ROW_HEADER, {"AXCell", ""}},
    {ATSPI_ROLE_TABLE_ROW_HEADER, {"AXCell", ""}},
    // Bars, panes and pictures.
    {ATSPI_ROLE_TOOL_BAR, {"AXToolbar", ""}},
    {ATSPI_ROLE_SCROLL_PANE, {"AXScrollArea", ""}},
    {ATSPI_ROLE_SPLIT_PANE, {"AXSplitGroup", ""}},
    {ATSPI_ROLE_PROGRESS_BAR, {"AXProgressIndicator", ""}},
    {ATSPI_ROLE_LEVEL_BAR, {"AXLevelIndicator", ""}},
    {ATSPI_ROLE_IMAGE, {"AXImage", ""}},
    {ATSPI_ROLE_ICON, {"AXImage", ""}},
    {ATSPI_ROLE_TOOL_TIP, {"AXHelpTag", ""}},
    {ATSPI_ROLE_DOCUMENT_WEB, {"AXWebArea", ""}},
    {ATSPI_ROLE_DOCUMENT_FRAME, {"AXWebArea", ""}},
    {ATSPI_ROLE_PANEL, {kGroup, ""}},
    {ATSPI_ROLE_FILLER, {kGroup, ""}},
    {ATSPI_ROLE_GROUPING, {kGroup, ""}},
    {ATSPI_ROLE_SECTION, {kGroup, ""}},
    {ATSPI_ROLE_FORM, {kGroup, ""}},
    {ATSPI_ROLE_LANDMARK, {kGroup, ""}},
    {ATSPI_ROLE_ARTICLE, {kGroup, ""}},
    {ATSPI_ROLE_BLOCK_QUOTE, {kGroup, ""}},
    {ATSPI_ROLE_HEADER, {kGroup, ""}},
    {ATSPI_ROLE_FOOTER, {kGroup, ""}},
    {ATSPI_ROLE_STATUS_BAR, {kGroup, ""}},
    {ATSPI_ROLE_INFO_BAR, {kGroup, ""}},
    {ATSPI_ROLE_NOTIFICATION, {kGroup, ""}},
    {ATSPI_ROLE_TITLE_BAR, {kGroup, ""}},
    {ATSPI_ROLE_VIEWPORT, {kGroup, ""}},
    {ATSPI_ROLE_ROOT_PANE, {kGroup, ""}},
    {ATSPI_ROLE_LAYERED_PANE, {kGroup, ""}},
    {ATSPI_ROLE_GLASS_PANE, {kGroup, ""}},
    {ATSPI_ROLE_OPTION_PANE, {kGroup, ""}},
    {ATSPI_ROLE_INTERNAL_FRAME, {kGroup, ""}},
    {ATSPI_ROLE_EMBEDDED, {kGroup, ""}},
    {ATSPI_ROLE_CANVAS, {kGroup, ""}},
    {ATSPI_ROLE_DRAWING_AREA, {kGroup, ""}},
    {ATSPI_ROLE_CALENDAR, {kGroup, ""}},
    {ATSPI_ROLE_FILE_CHOOSER, {kGroup, ""}},
    {ATSPI_ROLE_COLOR_CHOOSER, {kGroup, ""}},
    {ATSPI_ROLE_FONT_CHOOSER, {kGroup, ""}},
    {ATSPI_ROLE_DOCUMENT_TEXT, {kGroup, ""}},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, {kGroup, ""}},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, {kGroup, ""}},
    {ATSPI_ROLE_DOCUMENT_EMAIL, {kGroup, ""}},
};

}  // namespace

std::span<const RoleRow> roles() {
    return kRoles;
}

MacRole mac_role(std::uint32_t atspi) {
    const auto found = std::ranges::find(kRoles, atspi, &RoleRow::atspi);
    if (found == std::end(kRoles)) return {kUnknown, ""};
    return found->mac;
}

}  // namespace mac::a11y
