// What tests share: the stand-in programs of tests/stand-ins/ (and record-args, which plays every outside
// program from a table of answers: `StandIn` and `Answer`, shown in tests/stand_in_test.cpp), the
// command-line tools and their test builds, a temporary folder, whole-file reads and writes, a scoped
// environment variable.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/tools.hpp"

namespace test_support {

// The full path of the stand-in script `name` in tests/stand-ins/.
std::filesystem::path stand_in(std::string_view name);

// The command-line tool `name` (wenlox-finder, wenlox-key) as shipped, beside the desktop program.
std::filesystem::path tool(std::string_view name);
// The folder beside the built programs that desktop tests keep their screenshots in, made when missing.
std::filesystem::path screenshots();
// The test build of the tool `name`: the same program over the Mac services of tests/test-builds/, which
// say there how to steer them.
std::filesystem::path test_build(std::string_view name);

// A fresh folder under /tmp, removed with everything in it when the object ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The texts a stand-in recorded, each followed by a NUL byte (the arguments it was given).
std::vector<std::string> split_at_nul(std::string_view bytes);

// A file's whole bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
// Writes the bytes as the whole file, making the folders it lies in, and gives its path.
std::filesystem::path write_file(const std::filesystem::path& file, std::string_view bytes);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Sets (or, given nullopt, removes) an environment variable for as long as it lives; the earlier value comes
// back when it ends. The environment is the process's: use it only while no other thread reads it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

// One answer of the configurable stand-in, picked by the arguments of a call (tests/stand-ins/record-args
// describes the table it is written to).
struct Answer {
    // Texts the arguments must hold, each within one argument; none: every call.
    std::vector<std::string> when = {};
    int exit = 0;
    std::string out = {};
    std::string err = {};
    // Where a file is written: an argument's number (1 the first, -1 the last) or a flag (the argument after
    // it), optionally followed by "/" and a name inside that folder; empty: no file.
    std::string write = {};
    std::string file = {};
    // What that file is instead: a copy of the file an argument names (its number, as in `write`).
    std::string from = {};
    // The call never answers and waits to be killed.
    bool hang = false;
    // The call waits until the test opens the gate (`StandIn::open_gate`), then answers as above with exit 0.
    bool gate = false;
};

// The stand-in record-args playing outside programs for as long as it lives: the table of outside programs
// points each at it, and it answers from a table and logs every call in a folder of its own. The environment
// is the process's, so only one lives at a time.
class StandIn {
public:
    explicit StandIn(const std::vector<std::string>& programs);

    // The answers, first match first, in place of those before. A call none matches exits 0 saying nothing.
    void answer(const std::vector<Answer>& answers);
    // Lets every call waiting at a gate go on, and every later one pass it at once.
    void open_gate();
    // The arguments of every call so far, in order.
    std::vector<std::vector<std::string>> calls() const;
    // Forgets the calls so far: `calls` gives only those that come after.
    void forget_calls();
    // A folder of the test's own, which the stand-in's files live in too.
    const std::filesystem::path& folder() const { return temp_.path(); }

private:
    TempDir temp_;
    std::vector<std::unique_ptr<base::tools::Pointed>> pointed_;
    ScopedEnv table_;
    ScopedEnv log_;
};

}  // namespace test_support
