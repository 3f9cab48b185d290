// The act that tells the agent which apps are open and which documents each shows, so that it can choose
// where to read, press or save next. Documents are the titles of an app's windows, never a walk through its
// controls. Figma's files come from Figma's own settings, even while Figma is closed. What it leaves out
// (browser tabs; documents, while macOS withholds Accessibility access) it says.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace computer {
class Computer;
}

namespace computer::apps {

// The most window titles, and open Figma files, listed for one app; the most recent files listed for a Figma
// that is closed.
inline constexpr std::size_t kMostTitles = 20;
inline constexpr std::size_t kMostFigmaOpen = 20;
inline constexpr std::size_t kMostFigmaRecent = 30;

// The receipt, then each sentence that applies, in this order.
inline constexpr std::string_view kListedApps = "Listed the open apps and the files open in each.";
inline constexpr std::string_view kFigmaClosed =
    " Figma is not open: its recent files are listed, and each opens by its link (ComputerOpen), which "
    "starts "
    "Figma.";
inline constexpr base::Worded kFilesNotListeds{
    .on_mac =
        " macOS is not giving the wenlox app Accessibility access, so the files open in apps other than "
        "Figma are not listed.",
    .on_linux =
        " The desktop's accessibility bus does not answer, so the files open in apps other than Figma "
        "are not listed."};
inline constexpr std::string_view kFilesNotListed = kFilesNotListeds.here();
inline constexpr std::string_view kNoTabs = " A browser's tabs are not listed here.";

// {success: true, apps, front, receipt}: each running app in the system's order as {name, front, files} (and
// `recent` for a running Figma whose files are known), then a closed Figma's {name, running: false, recent}.
// Never fails: what it cannot list narrows the list and is said in the receipt.
base::Json apps(Computer& computer);

}  // namespace computer::apps
