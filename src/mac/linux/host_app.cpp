// On this build the desktop program is the `wenlox` beside the running executable (the share front lies
// beside it): it runs when the member's own program answers on its single-instance channel (the one that
// identifier names, asked through what it is handed), never because some process of the user's runs that
// file (another home's program, whose share folder is not this one's), and it carries the share front when it
// is there. It is opened as its own process group, its standard streams on /dev/null, with `--hidden`, and
// left to run on when the front ends.
#include "mac/linux/host_app.hpp"

#include <unistd.h>

#include <system_error>
#include <utility>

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

class BesideHost final : public HostApp {
public:
    explicit BesideHost(std::function<bool(std::string_view)> answering) : answering_(std::move(answering)) {}

    bool running(std::string_view identifier) override { return answering_ && answering_(identifier); }

    std::optional<fs::path> carrier() override { return beside(); }

    void open_hidden(const fs::path& app) override {
        auto started = base::proc::start({.program = app, .args = {std::string(kHidden)}, .detached = true});
        if (started) started->release();
    }

private:
    std::function<bool(std::string_view)> answering_;
};

}  // namespace

std::unique_ptr<HostApp> host_beside(std::function<bool(std::string_view identifier)> answering) {
    return std::make_unique<BesideHost>(std::move(answering));
}

template <>
std::unique_ptr<HostApp> built_in<HostApp>() {
    return host_beside(nullptr);
}

}  // namespace mac
