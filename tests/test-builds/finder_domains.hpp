// A File Provider domain manager kept in a JSON file, for the test build of wenlox-finder: tests (ours and
// the desktop program's) run the real tool as a child process and read or lay out the domains in the file.
//
// The file, named by the environment variable below (a missing file has no domains):
//
//     {"domains": [{"id": "w1", "name": "Plans", "enabled": true, "path": "/tmp/x/Plans"}],
//      "refuse":  {"w2": "The volume is full."},   adds of these ids fail with these words
//      "signals": ["w1"],                          the domains signalled so far, oldest first
//      "answers": false}                           every call fails at once: a File Provider gone silent
//
// A domain without "path" is one the system gives no folder for; an added domain gets the folder of the file
// joined with its name (nothing is made there). Every call answers before it returns.
#pragma once

#include <filesystem>
#include <string_view>

#include "mac/file_provider.hpp"

namespace test_builds {

inline constexpr std::string_view kDomainsFileVariable = "WENLOX_FINDER_DOMAINS";

class DomainsFile final : public mac::FileProvider {
public:
    explicit DomainsFile(std::filesystem::path file) : file_(std::move(file)) {}

    void domains(Done<std::vector<Domain>> done) override;
    void add(const std::string& id, const std::string& name, Done<void> done) override;
    void remove(const Domain& domain, Done<void> done) override;
    void root_path(const Domain& domain, Done<std::string> done) override;
    void signal(const Domain& domain, Done<void> done) override;

private:
    std::filesystem::path file_;
};

}  // namespace test_builds
