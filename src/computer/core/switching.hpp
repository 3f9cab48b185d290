// Switching This computer on and off, from the settings page or the menu-bar menu. Switching on asks the
// member's consent first; switching off needs no question and halts the coding sessions. The pull loop
// hears of either at once through the settings' change notifier.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "base/clock.hpp"
#include "base/wording.hpp"
#include "shell/app.hpp"

namespace computer {

class Computer;

// The consent question, in the words of the platform built for. Unanswered for `kConsentLimit` counts as no.
inline constexpr base::Worded kConsentTitles{
    .on_mac = "Let your wenlox agent use this Mac?",
    .on_linux = "Let your wenlox agent use this computer?"};
inline constexpr base::Worded kConsentMessages{
    .on_mac =
        "It works in the background, with the files in your home folder and with your apps \u2014 never "
        "hidden files or the private data apps keep in ~/Library (your iCloud Drive and cloud folders are "
        "your files), the Terminal or an app that runs code, password managers or System Settings. A "
        "document or a picture it reads for you is sent to wenlox, and to the AI company behind the engine "
        "you picked, while it is read or changed, and is not kept there. A file you ask it to put in your "
        "workspace is copied there and kept, where everyone who works in that workspace can open it. It "
        "opens something in front of you only when you ask to see it. It does what you ask, as you \u2014 "
        "sending and deleting included \u2014 and every step is listed in History. It never takes the "
        "pointer or types where you are working, and it never records your screen: to see an app it works "
        "in, it takes a picture of that one window, and only once you allow it in System Settings. In Files "
        "you can also browse, open, rename, move and trash these files yourself. You can narrow it or switch "
        "it off at any time.",
    // Here apps keep their settings and private data in the home folder's hidden folders, which it never
    // uses, and a window is pictured without a setting of the desktop's to allow it.
    .on_linux =
        "It works in the background, with the files in your home folder and with your apps \u2014 never "
        "hidden files or the hidden folders where apps keep your settings and private data, a terminal or an "
        "app that runs code, or password managers. A document or a picture it reads for you is sent to "
        "wenlox, and to the AI company behind the engine you picked, while it is read or changed, and is not "
        "kept there. A file you ask it to put in your workspace is copied there and kept, where everyone who "
        "works in that workspace can open it. It opens something in front of you only when you ask to see "
        "it. It does what you ask, as you \u2014 sending and deleting included \u2014 and every step is "
        "listed in History. It never takes the pointer or types where you are working, and it never records "
        "your screen: to see an app it works in, it takes a picture of that one window alone. In Files you "
        "can also browse, open, rename, move and trash these files yourself. You can narrow it or switch it "
        "off at any time."};
inline constexpr std::string_view kConsentTitle = kConsentTitles.here();
inline constexpr std::string_view kConsentMessage = kConsentMessages.here();
inline constexpr std::string_view kConsentYes = "Allow";
inline constexpr std::string_view kConsentNo = "Don't allow";
inline constexpr auto kConsentLimit = std::chrono::seconds{600};

// Offers, once ever, to open the program when the member logs in, and returns when that question has ended.
// The menu-bar module installs it: it keeps the mark that the offer was made and asks nothing when the
// program opens at login already. Until it is installed (or without a menu-bar state) nothing is offered.
using OfferLogin = std::function<void(shell::App& app)>;
void set_offer_login(OfferLogin offer);
void offer_login(shell::App& app);

// Switches This computer on or off; gives whether it is on afterwards. Switching on when it is on already
// asks nothing. Otherwise it asks the member's consent (blocking for up to `kConsentLimit`, so it runs on the
// blocking pool or a thread of its own) and, after a yes, grants the home folder when no folder is granted,
// makes the login offer and, when macOS does not trust the program for Accessibility yet, shows macOS's
// prompt for it. Switching off halts every coding session.
bool set_enabled(shell::App& app, Computer& computer, bool on, base::Clock& clock = base::system_clock());

}  // namespace computer
