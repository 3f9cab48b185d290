// What this build's services know of the desktop before the desktop module (mac/linux/desktop/module.hpp) is
// loaded, so that a desktop without a bus never costs the program the module's libraries.
#pragma once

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

}  // namespace mac::desktop
