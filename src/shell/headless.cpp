#include "shell/headless.hpp"

namespace shell {

void Headless::show_question(Question, base::Sender<bool>) {
    // The answer is dropped here unsent: the question's waiter ends at once.
}

std::optional<std::filesystem::path> Headless::choose_folder() {
    return std::nullopt;
}

}  // namespace shell
