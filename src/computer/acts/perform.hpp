// The general dispatcher: every act that no act module takes ends here. It refuses everything while This
// computer is switched off, holds the app window the act works in for the act's turn, reads the act's
// arguments and calls the one operation that performs it (routes.hpp). Synchronous: it runs whole on the
// blocking pool.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::acts {

// {} is the act's name (nothing for an act without one).
inline constexpr std::string_view kNotAnAct = "{} is not an act this computer performs.";
inline constexpr std::string_view kNoEditor =
    "Only a Word, Excel or PowerPoint file, a PDF, or on a Mac a Keynote, Pages or Numbers file, is changed "
    "this way; a text file is written whole with ComputerWriteFile.";

// The answer to an act while This computer is switched off: most modules frame it with the reason `off`;
// office, save, upload and the see path of held send it bare.
base::Json switched_off(bool with_reason = true);

// The act's answer; never fails.
base::Json perform(Computer& computer, const base::Json& act);

}  // namespace computer::acts
