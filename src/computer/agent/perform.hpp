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

inline constexpr std::string_view kNoEditor =
    "Only a Word, Excel or PowerPoint file, a PDF, or on a Mac a Keynote, Pages or Numbers file, is changed "
    "this way; a text file is written whole with ComputerWriteFile.";

// The act's answer; never fails.
base::Json perform(Computer& computer, const base::Json& act);

}  // namespace computer::acts
