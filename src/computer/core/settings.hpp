// The computer's settings as the Mac keeps them.
#pragma once

#include <string>

namespace computer::settings::mac {

// The Mac's name as the member set it: valid UTF-8 (an invalid byte becomes U+FFFD) without white space at
// either end. Empty when the system does not say; never fails.
std::string name();

}  // namespace computer::settings::mac
