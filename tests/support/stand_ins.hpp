// What tests share: the stand-in programs of tests/stand-ins/, the command-line tools and their test builds,
// a temporary folder, whole-file reads and writes, a scoped environment variable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The full path of the stand-in script `name` in tests/stand-ins/.
std::filesystem::path stand_in(std::string_view name);

// The command-line tool `name` (wenlox-finder, wenlox-key) as shipped, beside the desktop program.
std::filesystem::path tool(std::string_view name);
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
// Writes the bytes as the whole file and gives its path.
std::filesystem::path write_file(const std::filesystem::path& file, std::string_view bytes);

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

}  // namespace test_support
