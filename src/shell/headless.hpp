// The application without a screen: the program as it runs on this build until it has windows.
#pragma once

#include "shell/app.hpp"

namespace shell {

// Nobody is there to answer: a question ends at once unanswered (which counts as no) and the folder chooser
// gives no folder. The main thread is a lane of the application's own.
class Headless final : public App {
public:
    void show_question(Question question, base::Sender<bool> answer) override;
    std::optional<std::filesystem::path> choose_folder() override;
    void run_on_main(base::Lane::Job job) override;
    bool on_main_thread() const override;

private:
    base::Lane main_;
};

}  // namespace shell
