#include "support/fake_app.hpp"

#include <chrono>
#include <utility>

namespace test_support {

void FakeApp::show_question(shell::Question question, base::Sender<bool> answer) {
    {
        std::lock_guard hold{mutex_};
        questions_.push_back(std::move(question));
        if (answer_ == Answer::late || answer_ == Answer::never) held_.push_back(answer);
    }
    shown_.notify_all();
    if (answer_ == Answer::yes) answer.send(true);
    if (answer_ == Answer::no) answer.send(false);
}

std::optional<std::filesystem::path> FakeApp::choose_folder() {
    return chooser ? chooser() : std::nullopt;
}

void FakeApp::run_on_main(base::Lane::Job job) {
    main_.post(std::move(job));
}

bool FakeApp::on_main_thread() const {
    return main_.here();
}

std::vector<shell::Question> FakeApp::questions() const {
    std::lock_guard hold{mutex_};
    return questions_;
}

bool FakeApp::await_questions(std::size_t count) const {
    std::unique_lock hold{mutex_};
    return shown_.wait_for(hold, std::chrono::seconds{10}, [&] { return questions_.size() >= count; });
}

std::size_t FakeApp::answer_late(bool yes) {
    std::vector<base::Sender<bool>> held;
    {
        std::lock_guard hold{mutex_};
        if (answer_ != Answer::late) return 0;
        held = std::exchange(held_, {});
    }
    std::size_t taken = 0;
    for (const auto& answer : held)
        taken += answer.send(yes) ? 1 : 0;
    return taken;
}

}  // namespace test_support
