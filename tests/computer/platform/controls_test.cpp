#include "computer/platform/controls.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace computer::platform {
namespace {

TEST(KeptRoles, ListsControlsAndOnlyStaticTextThatSaysSomething) {
    struct Case {
        std::string role, label, value;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"AXButton", "", "", true},
        {"AXCheckBox", "Wrap", "1", true},
        {"AXTextArea", "", "", true},
        {"AXTab", "General", "", true},
        {"AXRow", "", "", true},
        {"AXMenuItem", "New", "", true},
        {"AXStaticText", "", "", false},
        {"AXStaticText", "Ready", "", true},
        {"AXStaticText", "", "Ready", true},
        {"AXGroup", "Toolbar", "", false},
        {"AXWebArea", "Page", "", false},
        {"AXImage", "Logo", "", false},
        {"axbutton", "", "", false},  // roles are compared exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(kept(c.role, c.label, c.value), c.listed) << c.role << " " << c.label << " " << c.value;
}

TEST(ControlLabels, ReadsUnicodeHyphensAsPlainOnesAndIgnoresCase) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"Save\u2010As", "save-as", true},   // U+2010 HYPHEN
        {"Add\u2011ins", "Add-ins", true},   // U+2011 NON-BREAKING HYPHEN
        {"ÉDITER", "éditer", true},          // full Unicode case mapping
        {"Save\u2013As", "Save-As", false},  // an en dash is no hyphen
        {"Save As", "Save  As", false},     {"Save", "Save ", false}, {"", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(same_name(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

TEST(QuitItems, KnowsQuitItemsByTheirFirstWord) {
    struct Case {
        std::string title;
        bool quits;
    };
    const std::vector<Case> cases = {
        {"Quit", true},           {"Force Quit", true},      {"Quit Notes", true}, {"Quit…", true},
        {"Force Quit…", true},    {"Quit\tNotes", true},     {"Quitter", false},   {"Quit_all", false},
        {"Quit2", false},         {"Quitté", false},         {"Quit字", false},    {"quit", false},
        {"Force Quitter", false}, {"Close and Quit", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quits(c.title), c.quits) << c.title;
}

}  // namespace
}  // namespace computer::platform
