// The member's words that name a place or an app of the system they run on: the Mac's wording and a Linux
// desktop's, side by side, one of them chosen by the platform the program is built for. A Mac build says its
// texts byte for byte as they stand; this build names what a Linux desktop has (this computer, the file
// manager, the tray, the hidden folders of the home folder) and never a Mac's place or app.
#pragma once

#include <string_view>

namespace base {

struct Worded {
    std::string_view on_mac;
    std::string_view on_linux;
    bool operator==(const Worded&) const = default;

    // The wording of the platform the program is built for.
    constexpr std::string_view here() const {
#ifdef __APPLE__
        return on_mac;
#else
        return on_linux;
#endif
    }
};

}  // namespace base
