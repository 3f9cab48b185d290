// A workspace's folder as the program's keep loop makes it: the host's test build serving
// `~/wenlox/Plans` (in a home of the test's own) against the stand-in service on a loopback executor, with
// the folders Docs, Old and Empty and the file Docs/a.txt ("alpha"), driven through the finder tool as the
// program drives it. Its end lets the host rest and unmounts the folder. FUSE must be there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "mac/file_provider.hpp"
#include "mac/installed.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"
#include "support/workspace_service.hpp"

namespace test_support {

class WorkspaceMount {
public:
    WorkspaceMount();
    ~WorkspaceMount();
    WorkspaceMount(const WorkspaceMount&) = delete;
    WorkspaceMount& operator=(const WorkspaceMount&) = delete;

    // The finder tool's answer to its arguments (and standard input).
    base::Json answer(std::vector<std::string> args, std::string input = {});
    // Makes the workspace's location, as the program's keep loop does.
    base::Json sync();
    // A line of the shell, run in the folder's Docs.
    base::proc::Result shell(std::string line) const;
    // The folder the host keeps its copies of files in.
    std::filesystem::path copies() const;
    // The folder beside the location's that what is not in the workspace is put in (`n` above 1: numbered).
    std::filesystem::path aside(int n = 1) const;
    std::vector<Recorded> asked(std::string_view method, std::string_view path) const;

    TempDir dir;
    const std::filesystem::path root;
    const std::filesystem::path folder;
    ScopedEnv home;
    ScopedEnv config;
    ScopedEnv state;
    ScopedEnv cache;
    Executor executor;
    WorkspaceService service{executor, "w1"};
    ScopedEnv origin;
    base::tools::Pointed host;
    mac::Installed<mac::FileProvider> manager;
};

}  // namespace test_support
