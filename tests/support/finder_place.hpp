// A workspace's Finder place for tests: a temporary folder is the local folder of the location "w1"
// ("Plans"), which the test build of the finder tool reports and counts the signals of, and the Finder state
// runs that tool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "computer/finder.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

struct FinderPlace {
    FinderPlace();

    // The workspaces signalled so far, oldest first.
    std::vector<std::string> signals() const;

    TempDir dir;
    std::filesystem::path root = dir.path() / "Plans";
    std::filesystem::path domains = dir.path() / "domains.json";
    ScopedEnv file;
    computer::finder::Finder finder{test_build("wenlox-finder")};
};

}  // namespace test_support
