// Another user of this computer (user 65534, in the member's group, as a colleague sharing the machine is),
// for a test run as root, which alone may become another user: a small program of theirs that listens at a
// path, as a stranger waiting for the member's programs would, or connects to one, and says what came of it.
// `here` is false where the test cannot be root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/proc.hpp"

namespace test_support {

class Stranger {
public:
    // Whether a stranger can be had here (the test runs as root, and setpriv is there).
    static bool here();

    // Listens at the path (`listen`) or connects to it (`connect`); `said` then gives "listening" or
    // "connected", or "refused {errno}" when the system would not. What it listened at goes with it.
    Stranger(std::string_view what, const std::filesystem::path& path);
    ~Stranger();
    Stranger(const Stranger&) = delete;
    Stranger& operator=(const Stranger&) = delete;

    // Its next line, waited for (within a minute); empty when none came.
    std::string said();
    // A listening one's account of what reached it since: "heard {connections} {bytes}", every connection
    // that came and every byte sent over them.
    std::string heard();

private:
    base::proc::Started program_;
    std::filesystem::path listened_;  // what its listening left, removed with it
    std::string pending_;
};

}  // namespace test_support
