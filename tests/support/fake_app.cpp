#include "support/fake_app.hpp"

#include "context/permissions.hpp"
#include "wenlox/build.hpp"

#include <chrono>
#include <future>
#include <utility>

namespace test_support {

using namespace std::chrono_literals;

FakeApp::~FakeApp() {
    // What was posted runs while everything here is still standing; later posts are refused.
    settle();
    std::lock_guard hold{mutex_};
    main_ended_ = true;
}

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

void FakeApp::show_message(shell::Message message) {
    std::lock_guard hold{mutex_};
    messages_.push_back(std::move(message));
}

std::optional<std::filesystem::path> FakeApp::choose_folder() {
    return chooser ? chooser() : std::nullopt;
}

std::optional<std::filesystem::path> FakeApp::choose_file(shell::FileChoice choice) {
    {
        std::lock_guard hold{mutex_};
        file_choices_.push_back(choice);
    }
    return file_chooser ? file_chooser(choice) : std::nullopt;
}

std::vector<shell::Question> FakeApp::questions() const {
    std::lock_guard hold{mutex_};
    return questions_;
}

bool FakeApp::await_questions(std::size_t count) const {
    std::unique_lock hold{mutex_};
    return shown_.wait_for(hold, 10s, [&] { return questions_.size() >= count; });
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

std::vector<shell::Message> FakeApp::messages() const {
    std::lock_guard hold{mutex_};
    return messages_;
}

std::vector<shell::FileChoice> FakeApp::file_choices() const {
    std::lock_guard hold{mutex_};
    return file_choices_;
}

FakeApp::FakeApp(Answer answer) : shell::Kept(context::program_table()), answer_(answer) {}

void FakeApp::set_page(std::string window, std::string address) {
    std::lock_guard hold{mutex_};
    pages_.insert_or_assign(std::move(window), std::move(address));
}

std::string FakeApp::page(const std::string& window) const {
    std::lock_guard hold{mutex_};
    if (const auto shown = pages_.find(window); shown != pages_.end()) return shown->second;
    return std::string{window == context::kGlanceWindow ? build::kGlancePage : build::kAppAddress};
}

shell::Reply FakeApp::call(std::string window, std::string command, base::Json arguments) {
    return send(std::move(window), std::move(command), std::move(arguments));
}

shell::Reply FakeApp::call_bytes(std::string window, std::string command, std::string bytes) {
    return send(std::move(window), std::move(command), shell::Bytes{std::move(bytes)});
}

shell::Reply FakeApp::send(std::string window, std::string command,
                           std::variant<base::Json, shell::Bytes> arguments) {
    auto [sender, receiver] = base::one_shot<shell::Reply>();
    shell::Answer answer{command, [sender](shell::Reply reply) { sender.send(std::move(reply)); }};
    std::string shown = page(window);
    shell::Call call{std::move(command), std::move(arguments), window, std::move(answer), window,
                     std::move(shown)};
    // The framework hands every page call down the bridge on the main thread.
    run_on_main([this, call = std::move(call)]() mutable { deliver(std::move(call)); });
    auto reply = receiver.wait_for(base::system_clock(), 10s);
    if (!reply) return std::unexpected(std::string(kNoAnswer));
    return std::move(*reply);
}

shell::Result<void> FakeApp::emit(std::string_view event, base::Json payload) {
    std::lock_guard hold{mutex_};
    if (events_failing_) return std::unexpected(*events_failing_);
    emitted_.emplace_back(std::string(event), std::move(payload));
    return {};
}

std::vector<std::pair<std::string, base::Json>> FakeApp::emitted() const {
    std::lock_guard hold{mutex_};
    return emitted_;
}

void FakeApp::fail_events(std::optional<std::string> text) {
    std::lock_guard hold{mutex_};
    events_failing_ = std::move(text);
}

void FakeApp::set_screens(std::vector<shell::Screen> screens) {
    std::lock_guard hold{mutex_};
    screens_ = std::move(screens);
}

std::vector<shell::Screen> FakeApp::screens() const {
    std::lock_guard hold{mutex_};
    return screens_;
}

void FakeApp::fail(std::string label, Op op, std::optional<std::string> text) {
    std::lock_guard hold{mutex_};
    if (text)
        failures_[{std::move(label), op}] = std::move(*text);
    else
        failures_.erase({std::move(label), op});
}

std::optional<std::string> FakeApp::failure(std::string_view label, Op op) const {
    std::lock_guard hold{mutex_};
    const auto found = failures_.find({std::string(label), op});
    if (found == failures_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::pair<std::string, FakeApp::Op>> FakeApp::changes() const {
    std::lock_guard hold{mutex_};
    return changes_;
}

void FakeApp::changed(std::string_view label, Op op) {
    std::lock_guard hold{mutex_};
    changes_.emplace_back(std::string(label), op);
}

std::vector<std::pair<std::string, FakeApp::TrayOp>> FakeApp::tray_changes() const {
    std::lock_guard hold{mutex_};
    return tray_changes_;
}

void FakeApp::forget_tray_changes() {
    std::lock_guard hold{mutex_};
    tray_changes_.clear();
}

void FakeApp::tray_changed(std::string_view id, TrayOp op) {
    std::lock_guard hold{mutex_};
    tray_changes_.emplace_back(std::string(id), op);
}

void FakeApp::set_trays_on_screen(std::optional<bool> on) {
    std::lock_guard hold{mutex_};
    trays_on_screen_ = on;
}

std::optional<bool> FakeApp::trays_on_screen() const {
    std::lock_guard hold{mutex_};
    return trays_on_screen_;
}

bool FakeApp::on_main(std::function<void()> job) {
    std::promise<void> ran;
    auto done = ran.get_future();
    run_on_main([&job, ran = std::move(ran)]() mutable {
        job();
        ran.set_value();
    });
    // A job the main thread never takes ends its promise unkept.
    if (done.wait_for(10s) != std::future_status::ready) return false;
    try {
        done.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool FakeApp::fire_event(std::string label, shell::WindowEvent::Kind kind) {
    bool there = false;
    return on_main([&] { there = fire(label, kind); }) && there;
}

bool FakeApp::click_icon(std::string id, shell::IconClick click) {
    bool there = false;
    return on_main([&] { there = Kept::click(id, click); }) && there;
}

bool FakeApp::choose_item(std::string id, std::string item) {
    bool there = false;
    return on_main([&] { there = choose(id, item); }) && there;
}

void FakeApp::settle() {
    on_main([] {});
}

void FakeApp::end_main_thread() {
    std::lock_guard hold{mutex_};
    main_ended_ = true;
}

bool FakeApp::post(base::Lane::Job job) {
    {
        std::lock_guard hold{mutex_};
        if (main_ended_) return false;
    }
    return Kept::post(std::move(job));
}

shell::Result<bool> FakeApp::FakeAutostart::enabled() const {
    std::lock_guard hold{mutex};
    if (failing) return std::unexpected(*failing);
    return on;
}

shell::Result<void> FakeApp::FakeAutostart::enable() {
    std::lock_guard hold{mutex};
    if (failing) return std::unexpected(*failing);
    on = true;
    return {};
}

shell::Result<void> FakeApp::FakeAutostart::disable() {
    std::lock_guard hold{mutex};
    if (failing) return std::unexpected(*failing);
    on = false;
    return {};
}

shell::Result<std::shared_ptr<shell::Updater>> FakeApp::updater() {
    std::lock_guard hold{mutex_};
    if (!updater_) return std::unexpected(std::string(shell::kNoUpdater));
    return updater_;
}

void FakeApp::set_updater(std::shared_ptr<shell::Updater> updater) {
    std::lock_guard hold{mutex_};
    updater_ = std::move(updater);
}

void FakeApp::exit(int code) {
    std::lock_guard hold{mutex_};
    exits_.push_back(code);
}

std::vector<int> FakeApp::exits() const {
    std::lock_guard hold{mutex_};
    return exits_;
}

void FakeApp::restart() {
    std::lock_guard hold{mutex_};
    ++restarts_;
}

int FakeApp::restarts() const {
    std::lock_guard hold{mutex_};
    return restarts_;
}

}  // namespace test_support
