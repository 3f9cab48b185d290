#include "support/sample_form.hpp"

#include <signal.h>

#include <algorithm>
#include <chrono>

#include "base/text.hpp"
#include "mac/linux/a11y.hpp"
#include "mac/window_list.hpp"
#include "support/processes.hpp"
#include "test_paths.hpp"

namespace test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path SampleForm::kForm = WENLOX_SAMPLE_FORM;
const fs::path SampleForm::kKeys = WENLOX_SAMPLE_KEYS;

SampleForm::SampleForm(const fs::path& program, bool unsaved,
                       std::vector<std::pair<std::string, std::string>> env, std::vector<std::string> words)
    : log_(folder_.path() / "said.log") {
    write_file(log_, "");
    const bool bridged =
        std::ranges::find(env, std::pair<std::string, std::string>{"NO_AT_BRIDGE", "1"}) == env.end();
    if (unsaved) words.emplace_back("unsaved");
    // Its standard streams go to files, so that nothing it says ever waits on a pipe nobody reads.
    std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" >\"$1.out\" 2>&1", program.string(),
                                  log_.string()};
    args.insert(args.end(), words.begin(), words.end());
    auto started = base::proc::start({.program = "/bin/sh", .args = std::move(args), .env = std::move(env)});
    if (!started) return;
    started_ = std::move(*started);
    const pid_t pid = started_.pid();
    up_ = wrote("ready") && eventually([pid, bridged] {
              if (bridged) return mac::a11y::application_of(pid, 1s).has_value();
              const auto windows = mac::window_list().on_screen();
              return std::ranges::any_of(windows,
                                         [pid](const mac::WindowInfo& window) { return window.pid == pid; });
          });
}

SampleForm::~SampleForm() {
    if (started_.pid() == 0) return;
    started_.signal(SIGKILL);
    started_.end();
}

std::vector<std::string> SampleForm::lines() const {
    std::vector<std::string> out;
    const std::string all = read_file(log_);
    for (const auto line : base::text::lines(all))
        out.emplace_back(line);
    return out;
}

bool SampleForm::wrote(std::string_view line) const {
    return eventually([&] {
        const auto all = lines();
        return std::ranges::find(all, line) != all.end();
    });
}

bool SampleForm::ended() {
    return ends(started_).has_value();
}

bool SampleForm::running() {
    return !started_.ended().has_value();
}

}  // namespace test_support
