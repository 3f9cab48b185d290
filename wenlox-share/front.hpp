// wenlox-share: this build's front of the share sheet, for the command line. It shares files, links, texts
// and a picture into a workspace as the Share menu would, through the same sheet (wenloxShare/): it prints
// the list and every status the sheet shows, in the member's language, presses Add once everything is taken,
// and waits for the desktop program's answer, waking the `wenlox` beside it when that does not run. Ctrl-C is
// Cancel.
//
//     wenlox-share [--workspace ID] [--link URL]… [--text TEXT]… [--picture FILE|-] [FILE…]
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

namespace wenlox_share {

inline constexpr std::string_view kUsage =
    "usage: wenlox-share [--workspace ID] [--link URL]... [--text TEXT]... [--picture FILE|-] [FILE...]";
// {} is the id given.
inline constexpr std::string_view kNotOffered = "wenlox-share: no workspace offered has the id {}";

inline constexpr int kAdded = 0;
inline constexpr int kNotAdded = 1;
inline constexpr int kSignIn = 2;

// What the command line shares: the attachments in the order given, and the workspace asked for.
struct Given {
    std::optional<std::string> workspace;
    std::vector<std::shared_ptr<mac::ItemProvider>> attachments;
};

// The command line read (the words after the program's name); `input` reads standard input whole, for a
// picture given as "-". Why not, as a line to print, when it cannot be read.
std::expected<Given, std::string> given(const std::vector<std::string>& args,
                                        const std::function<std::string()>& input);

// Runs one sheet over what is given on the main queue (`mac::main_queue`), served on this thread until the
// request ends, printing to `out` and `errors`; gives the exit status.
int share(Given given, std::ostream& out, std::ostream& errors);

// The whole program; gives the exit status.
int main(int argc, char** argv);

}  // namespace wenlox_share
