// What this build's services know of the desktop before the desktop module (mac/linux/desktop/module.hpp) is
// loaded, so that a desktop without a bus never costs the program the module's libraries.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace mac::desktop {

// Whether an accessibility bus could be reached at all: one is named in the environment, or a session bus
// (whose launcher names it) is, or its socket lies in the runtime folder, or an X display could start one.
bool bus_may_answer();
// Whether the accessibility bus answers, asked through the module (loaded for it) when one could.
bool accessibility_bus();
// Whether the member's desktop settings ask for less motion, read through the module where a display or a
// session bus says a desktop is there (the module is not loaded for it otherwise); false where they keep no
// such setting.
bool reduce_motion();

// Whether the desktop's screenshot portal answers (asked through the module where a session bus could).
bool screenshot_portal();
// A picture of the whole screen from that portal, or where `interactive` the one the member takes in its own
// dialog, as a file the caller removes once read; why not when there is none (no portal, the member said no,
// the limit passed).
std::expected<std::filesystem::path, std::string> screenshot(std::chrono::milliseconds limit,
                                                             bool interactive);

}  // namespace mac::desktop
