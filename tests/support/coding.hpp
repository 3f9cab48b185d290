// A member's Mac for the coding agent's tests: a home folder of its own, granted, with the places a search
// for Claude Code looks in pointed inside it; the shared state over a computer.json there; and a session
// list, a search and a list of program jobs of their own, on a manual clock.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/clock.hpp"
#include "base/tools.hpp"
#include "computer/code/perform.hpp"
#include "computer/core/computer.hpp"
#include "computer/programs/jobs.hpp"
#include "support/claude.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class CodingMac {
public:
    CodingMac();
    CodingMac(const CodingMac&) = delete;
    CodingMac& operator=(const CodingMac&) = delete;

    // Puts a stand-in Claude Code where the search looks first, answering as the variables say (a Claude
    // Code that can run sessions when they say nothing else); the search finds it.
    std::filesystem::path place_claude(const Variables& variables = {});

    // Makes the folder under the home folder and gives its full path.
    std::filesystem::path folder(std::string_view relative) const;

    computer::code::Means means() {
        return {.sessions = sessions, .finder = finder, .jobs = jobs, .clock = clock};
    }

    TempDir dir;
    const std::filesystem::path home;

private:
    ScopedEnv home_env_;
    base::tools::Pointed homebrew_;
    base::tools::Pointed local_;

public:
    base::ManualClock clock;
    computer::code::Finder finder{clock};
    computer::code::Sessions sessions{clock};  // ends before the clock its threads read
    computer::programs::Jobs jobs{clock};
    computer::Computer computer;
};

}  // namespace test_support
