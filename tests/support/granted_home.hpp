// A member's home under a temporary folder of the test's own (HOME points at it), and This computer's
// settings beside it, outside the home, in a `Computer`. Given folders to grant (relative to the home, ""
// the home itself), it makes them, switches This computer on and grants them; given none, the settings stay
// as they start (switched off, nothing granted) and nothing is written. A base of a test's fixture, beside
// `testing::Test`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "computer/core/computer.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class GrantedHome {
protected:
    explicit GrantedHome(std::vector<std::string_view> granted = {});

    TempDir dir_;
    const std::filesystem::path root_ = std::filesystem::canonical(dir_.path());
    const std::filesystem::path home_ = root_ / "home";
    ScopedEnv home_env_{"HOME", home_.string()};
    // The granted folders' full paths, as the settings hold them.
    const std::vector<std::string> granted_;
    computer::Computer computer_{root_ / "computer.json", computer::Config{}};
};

}  // namespace test_support
