// python3-dbusmock playing the file manager's D-Bus service (org.freedesktop.FileManager1) on the session bus
// of a desktop test (tests/support/desktop-session), for as long as it lives, with ShowItems running the
// Python `code` it is given; it reads back the calls it took.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/proc.hpp"

namespace test_support {

class MockFileManager {
public:
    explicit MockFileManager(const char* code = "");

    // The arguments of each ShowItems call: the URIs and the startup id.
    std::vector<std::pair<std::vector<std::string>, std::string>> calls() const;

private:
    base::proc::Started mock_;
};

}  // namespace test_support
