#include "shell/headless.hpp"

#include <string>
#include <utility>
#include <vector>

#include "shell/feed.hpp"
#include "wenlox/build.hpp"

namespace shell {

Headless::Headless(std::shared_ptr<const acl::Table> permissions)
    : Kept(std::move(permissions)),
      autostart_(std::string(build::kIdentifier), {std::string(kStartHidden)}) {}

void Headless::show_question(Question, base::Sender<bool>) {
    // The answer is dropped here unsent: the question's waiter ends at once.
}

void Headless::show_message(Message) {}

std::optional<std::filesystem::path> Headless::choose_folder() {
    return std::nullopt;
}

std::optional<std::filesystem::path> Headless::choose_file(FileChoice) {
    return std::nullopt;
}

Result<std::shared_ptr<Updater>> Headless::updater() {
    return built_updater();
}

void Headless::exit(int code) {
    {
        std::lock_guard hold{exit_mutex_};
        if (!exit_code_) exit_code_ = code;
    }
    exit_asked_.notify_all();
}

int Headless::wait_for_exit() {
    std::unique_lock hold{exit_mutex_};
    exit_asked_.wait(hold, [this] { return exit_code_.has_value(); });
    return *exit_code_;
}

}  // namespace shell
