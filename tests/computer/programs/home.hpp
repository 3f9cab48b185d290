// A Mac's program folders under a temporary folder, for the program acts' tests: every user's apps folder,
// the member's home with its own apps and program-file folders, the (desktop) Trash, the program cache, no
// app running unless a test says so, and the program's seal tools played by the configurable stand-in.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/hook.hpp"
#include "computer/programs/place.hpp"
#include "mac/workspace.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/stand_ins.hpp"

namespace programs_test {

namespace fs = std::filesystem;

// What the seal tools say of an item a Developer ID Application seals.
inline constexpr std::string_view kNotarized =
    "item: accepted\nsource=Notarized Developer ID\norigin=Developer ID Application: Maker Name "
    "(ABCDE12345)\n";
inline constexpr std::string_view kAuthority =
    "Authority=Developer ID Application: Maker Name (ABCDE12345)\nAuthority=Apple Root CA\n";

class Home : public testing::Test, protected test_support::GrantedHome {
protected:
    Home() { fs::create_directories(everyones_); }

    // The names in the Trash.
    std::vector<std::string> trashed() const {
        const fs::path folder = root_ / "data/Trash/files";
        return fs::exists(folder) ? test_support::names_in(folder) : std::vector<std::string>{};
    }

    const fs::path everyones_ = root_ / "Applications";
    const fs::path files_ = home_ / ".local/bin";
    test_support::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    test_support::ScopedEnv cache_{"XDG_CACHE_HOME", (root_ / "cache").string()};
    base::Replaced<fs::path()> apps_{computer::programs::applications, [this] { return everyones_; }};
    test_support::Faked<mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn tools_{{"codesign", "spctl", "plutil"}};
};

}  // namespace programs_test
