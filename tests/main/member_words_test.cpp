// What a member reads on this build that names a place or an app, rendered as it is shown: the questions,
// the message of the first close, the tray's menu and tooltips, the system's prompt for an approval key, the
// desktop entries, and the answers that say where a file is shown. None names a Mac's place or app; the Mac's
// own wording stays beside each, byte for byte (each module's tests).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/this_computer.hpp"
#include "computer/apps/opening.hpp"
#include "computer/code/folders.hpp"
#include "computer/core/switching.hpp"
#include "computer/files/member_actions.hpp"
#include "computer/relay.hpp"
#include "computer/workspace/place.hpp"
#include "computer/workspace/shown.hpp"
#include "desktop/approval_key.hpp"
#include "desktop/closing.hpp"
#include "desktop/login.hpp"
#include "desktop/menu_bar.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/share_entry.hpp"

namespace {

std::string filled(std::string_view text, auto&&... values) {
    return fmt::format(fmt::runtime(text), values...);
}

TEST(MemberWords, NoneNamesAMacsPlaceOrApp) {
    const std::string trash_item = filled(computer::files::kOneItem, "notes.txt");
    const std::vector<std::string> shown = {
        std::string(computer::kConsentTitle),
        std::string(computer::kConsentMessage),
        std::string(desktop::resident::kLoginTitle),
        filled(desktop::resident::kLoginMessage, desktop::resident::kInMenuBar),
        std::string(desktop::resident::kStillHereTitle),
        filled(desktop::resident::kStillHereMessage, desktop::resident::kInMenuBar,
               desktop::resident::kClickTheIcon),
        filled(desktop::resident::kStillHereMessage, desktop::resident::kInMenuBar,
               desktop::resident::kClickTheDock),
        filled(computer::relay::kQuestionTitle, "127.0.0.1:8080"),
        std::string(computer::relay::kQuestionMessage),
        filled(computer::code::kLetInTitle, "site"),
        std::string(computer::code::kLetInBody),
        filled(computer::code::kFullTitle, "site"),
        std::string(computer::code::kFullBody),
        filled(computer::files::kTrashTitle, trash_item, computer::files::kTrashPlace),
        filled(computer::files::kTrashMessage, computer::files::kTrashPlace),
        filled(computer::files::kTrashYes, computer::files::kTrashPlace),
        filled(commands::kLetInTitle, "Mousepad"),
        filled(commands::kLetInMessage, "Mousepad"),
        std::string(desktop::resident::kOpenTitle),
        std::string(desktop::resident::kComputerTitle),
        std::string(desktop::resident::kTickerTitle),
        filled(desktop::resident::kUpdateTitle, "1.2.3"),
        std::string(desktop::resident::kQuitTitle),
        std::string(desktop::resident::kTooltipWorking),
        std::string(desktop::approval_key::kEnrolReason),
        std::string(desktop::approval_key::kRemoveReason),
        shell::handler_entry("/usr/bin/wenlox", "wenlox", "com.wenlox.desktop"),
        shell::share_entry("/usr/bin/wenlox-share", "com.wenlox.desktop"),
        filled(computer::apps::kShownInFolder, "notes.txt", computer::apps::kFinder),
        std::string(computer::apps::kFinderCouldNotShow),
        std::string(computer::workspace::kNoFinder),
        std::string(computer::workspace::kNoLocation),
    };
    for (const auto& text : shown)
        for (const std::string_view mac :
             {"Mac", "Finder", "iCloud", "Library", "System Settings", "menu bar", "Dock"})
            EXPECT_EQ(text.find(mac), std::string::npos) << "\"" << mac << "\" in: " << text;
}

}  // namespace
