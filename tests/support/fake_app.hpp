// An application whose member answers the dialogs the way a test says: yes or no at once, late (when the test
// answers for them) or never. Main-thread jobs run in order on a thread of the fake's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.hpp"

namespace test_support {

class FakeApp final : public shell::App {
public:
    enum class Answer {
        yes,    // the yes button, at once
        no,     // the no button, at once
        late,   // the dialog stays up until the test calls `answer_late`
        never,  // the dialog stays up for as long as the fake lives
    };

    explicit FakeApp(Answer answer = Answer::never) : answer_(answer) {}

    void show_question(shell::Question question, base::Sender<bool> answer) override;
    std::optional<std::filesystem::path> choose_folder() override;
    // The main thread is a lane of the fake's own, as in the headless application.
    void run_on_main(base::Lane::Job job) override;
    bool on_main_thread() const override;

    // The questions shown so far, in order.
    std::vector<shell::Question> questions() const;
    // Blocks (for at most ten seconds of real time) until `count` questions were shown; false if they never
    // were.
    bool await_questions(std::size_t count) const;
    // Presses a button on every dialog held up by `Answer::late`; gives how many of those answers were still
    // taken by someone waiting.
    std::size_t answer_late(bool yes);

    // What the folder chooser does when it is open: gives nothing unless set.
    std::function<std::optional<std::filesystem::path>()> chooser;

private:
    const Answer answer_;
    mutable std::mutex mutex_;
    mutable std::condition_variable shown_;
    std::vector<shell::Question> questions_;
    std::vector<base::Sender<bool>> held_;
    base::Lane main_;  // last: its jobs may still use the rest while it ends
};

}  // namespace test_support
