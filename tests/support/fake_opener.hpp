// Openers for tests. `FakeOpener` records what it was asked to open and reveal (from any thread) and answers
// as the test says: every app named in `failing_apps` fails, and so does everything once `failing` is set.
// `OpenProgram` installs the Mac's launcher, `open`, for a test that points it at a stand-in and reads the
// argument lists it was given. Tests that install no opener of their own meet one that opens nothing and
// fails, a workspace that knows no type and no app, and no package manager, so no test starts a handler on
// the machine it runs on, changes its packages or depends on what the machine has installed
// (tests/support/fake_opener.cpp).
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mac/opener.hpp"

namespace test_support {

class FakeOpener final : public mac::Opener {
public:
    mac::Opened open(const mac::Open& what) override;
    mac::Shown reveal(const std::filesystem::path& item) override;

    std::vector<mac::Open> opened() const;
    std::vector<std::filesystem::path> revealed() const;

    // Set before the code under test runs.
    std::set<std::string> failing_apps;
    std::optional<mac::OpenFailure> failing;
    // What a reveal that does not fail comes to.
    mac::Revealed reveals = mac::Revealed::selected;

private:
    mutable std::mutex mutex_;
    std::vector<mac::Open> opened_;
    std::vector<std::filesystem::path> revealed_;
};

// What the package manager of a test that installed none answers when asked.
inline constexpr std::string_view kTestsHaveNoPackages =
    "tests have no package manager unless they install one";

// What the opener of a test that installed none answers.
inline constexpr std::string_view kTestsOpenNothing = "tests open nothing unless they install an opener";

class OpenProgram {
public:
    explicit OpenProgram(std::chrono::milliseconds limit = std::chrono::seconds{30})
        : installed_(mac::program_opener(limit)) {}

private:
    mac::Installed<mac::Opener> installed_;
};

}  // namespace test_support
