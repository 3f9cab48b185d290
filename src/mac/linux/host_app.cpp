// On this build the desktop program is the `wenlox` beside the running executable (the share front lies
// beside it): it runs when a process of the member runs that very file, and it carries the share front when
// it is there. It is opened as its own process group, its standard streams on /dev/null, with `--hidden`,
// and left to run on when the front ends. The bundle identifier names no process here and is not looked at.
#include "mac/host_app.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <system_error>

#include "base/executable.hpp"
#include "base/proc.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "wenlox";
constexpr std::string_view kHidden = "--hidden";

std::optional<fs::path> beside() {
    const auto executable = base::executable();
    if (!executable) return std::nullopt;
    std::error_code failed;
    fs::path program = fs::canonical(executable->parent_path() / kProgram, failed);
    if (failed || !fs::is_regular_file(program, failed) || ::access(program.c_str(), X_OK) != 0)
        return std::nullopt;
    return program;
}

bool all_digits(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isdigit(c)) return false;
    return true;
}

struct BesideHost final : HostApp {
    bool running(std::string_view) override {
        const auto program = beside();
        if (!program) return false;
        const uid_t member = ::getuid();
        std::error_code failed;
        fs::directory_iterator processes{"/proc", failed};
        for (const auto end = fs::directory_iterator{}; !failed && processes != end;
             processes.increment(failed)) {
            if (!all_digits(processes->path().filename().string())) continue;
            struct stat info;
            if (::stat(processes->path().c_str(), &info) != 0 || info.st_uid != member) continue;
            std::error_code unreadable;
            const fs::path runs = fs::read_symlink(processes->path() / "exe", unreadable);
            if (!unreadable && runs == *program) return true;
        }
        return false;
    }

    std::optional<fs::path> carrier() override { return beside(); }

    void open_hidden(const fs::path& app) override {
        auto started = base::proc::start({.program = app, .args = {std::string(kHidden)}, .detached = true});
        if (started) started->release();
    }
};

}  // namespace

template <>
std::unique_ptr<HostApp> built_in<HostApp>() {
    return std::make_unique<BesideHost>();
}

}  // namespace mac
