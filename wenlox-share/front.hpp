// wenlox-share: this build's front of the share sheet. It shares files, links, texts and a picture into a
// workspace as the Share menu would, through the same sheet (wenloxShare/), and waits for the desktop
// program's answer, waking the `wenlox` beside it when that does not run. Where a display is named it draws
// the sheet in a window of the desktop module's (shell/sheet.hpp), where the member picks the workspace and
// presses Add or Cancel; headless, with --no-window, or when no window can be opened, it is the sheet for the
// command line: it prints the list and every status the sheet shows, in the member's language, and presses
// Add once everything is taken. Ctrl-C is Cancel.
//
//     wenlox-share [--no-window] [--workspace ID] [--link URL]… [--text TEXT]… [--picture FILE|-] [FILE|URI…]
//
// A URI among the files, as a desktop hands over what the member opens with the front, is the local file a
// file: URI names and a link otherwise.
//
// Exit status: 0 once the share was added or will be soon, 1 after a failure, when nothing can be added or
// when the member cancelled, 2 when the member must sign in to wenlox first.
#pragma once

#include <expected>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/item_provider.hpp"
#include "shell/sheet.hpp"

namespace wenlox_share {

inline constexpr std::string_view kUsage =
    "usage: wenlox-share [--no-window] [--workspace ID] [--link URL]... [--text TEXT]... [--picture FILE|-] "
    "[FILE|URI...]";
// {} is the id given.
inline constexpr std::string_view kNotOffered = "wenlox-share: no workspace offered has the id {}";

inline constexpr int kAdded = 0;
inline constexpr int kNotAdded = 1;
inline constexpr int kSignIn = 2;

// Said when a display is named but the sheet's window cannot be opened; {} is why.
inline constexpr std::string_view kNoWindow = "wenlox-share: no window, the sheet goes on here: {}";

// What the command line shares: the attachments in the order given, the workspace asked for, and whether a
// window may show the sheet.
struct Given {
    std::optional<std::string> workspace;
    bool window = true;
    std::vector<std::shared_ptr<mac::ItemProvider>> attachments;
};

// The command line read (the words after the program's name); `input` reads standard input whole, for a
// picture given as "-". Why not, as a line to print, when it cannot be read.
std::expected<Given, std::string> given(const std::vector<std::string>& args,
                                        const std::function<std::string()>& input);

// Runs one sheet over what is given on the main queue (`mac::main_queue`), served on this thread until the
// request ends, printing to `out` and `errors`; gives the exit status.
int share(Given given, std::ostream& out, std::ostream& errors);

// The same sheet drawn in the window, which this thread serves while another serves the main queue; the
// workspace asked for is picked first when it is offered; gives the exit status.
int share(Given given, shell::SheetWindow& window, std::ostream& errors);

// The sheet's window where a display is named (DISPLAY or WAYLAND_DISPLAY) and the desktop module opens
// one on this thread; nothing otherwise, after a line on `errors` (`kNoWindow`) when a display was named.
std::unique_ptr<shell::SheetWindow> window(std::ostream& errors);

// The whole program; gives the exit status.
int main(int argc, char** argv);

}  // namespace wenlox_share
