// The display tests' own app (tests/sample-form/), started for one test under desktop-session --display: a
// GTK window "Sample Form" whose tree is on the accessibility bus, and which writes down, one line each,
// what it was told (its file says which lines); or its GTK 4 sibling (tests/sample-keys/, "Sample Keys"),
// which does the same. It is ended, with whatever it started, when this goes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class SampleForm {
public:
    static const std::filesystem::path kForm;
    static const std::filesystem::path kKeys;

    // Starts it (`kKeys` for the GTK 4 app), with `env` on top of the test's own environment (a Wayland
    // session's, say), and waits (for a bounded while of real time) until its window shows and its tree is on
    // the bus; `up()` tells whether it came. With `unsaved` (the GTK 3 app), it holds work not saved, and a
    // request to close its window raises its modal dialog "Save changes?" instead. `words` are further words
    // of its command line (its file says which: an application id to own, an action "quit"). With
    // NO_AT_BRIDGE=1 in `env` it keeps its tree off the bus, as an app of a toolkit without the accessibility
    // bridge does: it is up once its window shows on the display.
    explicit SampleForm(const std::filesystem::path& program = kForm, bool unsaved = false,
                        std::vector<std::pair<std::string, std::string>> env = {},
                        std::vector<std::string> words = {});
    explicit SampleForm(bool unsaved) : SampleForm(kForm, unsaved) {}
    ~SampleForm();
    SampleForm(const SampleForm&) = delete;
    SampleForm& operator=(const SampleForm&) = delete;

    bool up() const { return up_; }
    pid_t pid() const { return started_.pid(); }

    // The lines it has written so far.
    std::vector<std::string> lines() const;
    // Waits, for a bounded while of real time, until it has written the line; whether it did.
    bool wrote(std::string_view line) const;
    // Waits the same way until it has ended; whether it did.
    bool ended();
    // Whether it is still running, now.
    bool running();

private:
    TempDir folder_;
    std::filesystem::path log_;
    base::proc::Started started_;
    bool up_ = false;
};

}  // namespace test_support
