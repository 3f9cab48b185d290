// The desktop's keyring (GNOME Keyring's secrets, on the Secret Service), where the member's mail app and the
// desktop's shared store keep an account's password: in a desktop test's session
// (tests/support/desktop-session), a keyring of the session's own home, unlocked from its making (once its
// name is owned on the session bus) until it goes. Built into the desktop tests only.
#pragma once

#include <string_view>

#include "base/proc.hpp"

namespace test_support {

class Keyring {
public:
    Keyring();
    ~Keyring();
    Keyring(const Keyring&) = delete;
    Keyring& operator=(const Keyring&) = delete;

    // Keeps the password of the store's source of that identifier, as the member's mail app keeps it; false
    // (and a test failure) when the keyring refused it.
    bool keep(std::string_view source, std::string_view password);

private:
    base::proc::Started daemon_;
};

}  // namespace test_support
