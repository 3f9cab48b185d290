#include "shell/headless.hpp"

namespace shell {

void Headless::show_question(Question, base::Sender<bool>) {
    // The answer is dropped here unsent: the question's waiter ends at once.
}

std::optional<std::filesystem::path> Headless::choose_folder() {
    return std::nullopt;
}

void Headless::run_on_main(base::Lane::Job job) {
    main_.post(std::move(job));
}

bool Headless::on_main_thread() const {
    return main_.here();
}

}  // namespace shell
