#include "support/workspace_mount.hpp"

#include <fmt/format.h>

#include "mac/linux/locations.hpp"
#include "support/files_hosts.hpp"
#include "wenlox-finder/finder.hpp"

namespace test_support {

namespace fs = std::filesystem;
namespace loc = mac::locations;
using namespace std::chrono_literals;

WorkspaceMount::WorkspaceMount()
    : root(fs::canonical(dir.path())),
      folder(root / "home" / "wenlox" / "Plans"),
      home("HOME", (root / "home").string()),
      config("XDG_CONFIG_HOME", (root / "config").string()),
      state("XDG_STATE_HOME", (root / "state").string()),
      cache("XDG_CACHE_HOME", (root / "cache").string()),
      origin("WENLOX_FILES_ORIGIN", executor.api()),
      host("wenlox-files", test_build("wenlox-files")),
      manager(mac::built_in<mac::FileProvider>()) {
    pair_files_host(root / "config", service.token(), executor.api());
    service.folder("Docs");
    service.folder("Old");
    service.folder("Empty");
    service.file("Docs/a.txt", "alpha");
}

WorkspaceMount::~WorkspaceMount() {
    (void)answer({"rest"});
    if (loc::mounted(folder)) (void)loc::unmount(folder, true);
}

base::Json WorkspaceMount::answer(std::vector<std::string> args, std::string input) {
    return wenlox_finder::answer(
        args, [&] { return input; }, base::system_clock());
}

base::Json WorkspaceMount::sync() {
    return answer({"sync"}, R"({"workspaces": [{"id": "w1", "name": "Plans"}]})");
}

base::proc::Result WorkspaceMount::shell(std::string line) const {
    return base::proc::run(
        {.program = "/bin/sh", .args = {"-c", std::move(line)}, .limit = 60s, .folder = folder / "Docs"});
}

fs::path WorkspaceMount::copies() const {
    return loc::incoming("w1").value();
}

fs::path WorkspaceMount::aside(int n) const {
    return folder.parent_path() / (n == 1 ? std::string("Plans (not in the workspace)")
                                          : fmt::format("Plans (not in the workspace {})", n));
}

std::vector<Recorded> WorkspaceMount::asked(std::string_view method, std::string_view path) const {
    std::vector<Recorded> found;
    for (auto& request : executor.requests())
        if (request.method == method && request.path == path) found.push_back(std::move(request));
    return found;
}

}  // namespace test_support
