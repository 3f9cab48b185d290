// An application that records what the program does with it and plays the rest of the desktop the way a test
// says. Its member answers the dialogs yes or no at once, late (when the test answers for them) or never.
// Windows and menu-bar icons are kept as state (`shell::Kept`) on screens the test sets, and fail where the
// test says; main-thread jobs run in order on a thread of the fake's own. A test calls a page command as a
// window would, fires window events and icon clicks, and reads the events sent to the pages.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/kept.hpp"

namespace test_support {

class FakeApp : public shell::Kept {
public:
    enum class Answer {
        yes,    // the yes button, at once
        no,     // the no button, at once
        late,   // the dialog stays up until the test calls `answer_late`
        never,  // the dialog stays up for as long as the fake lives
    };

    // Its page calls are checked against the program's permission table.
    explicit FakeApp(Answer answer = Answer::never);
    ~FakeApp() override;

    void show_question(shell::Question question, base::Sender<bool> answer) override;
    void show_message(shell::Message message) override;
    std::optional<std::filesystem::path> choose_folder() override;
    std::optional<std::filesystem::path> choose_file(shell::FileChoice choice) override;

    // The questions shown so far, in order.
    std::vector<shell::Question> questions() const;
    // Blocks (for at most ten seconds of real time) until `count` questions were shown; false if they never
    // were.
    bool await_questions(std::size_t count) const;
    // Presses a button on every dialog held up by `Answer::late`; gives how many of those answers were still
    // taken by someone waiting.
    std::size_t answer_late(bool yes);
    // The messages shown, and the file choosers opened, in order.
    std::vector<shell::Message> messages() const;
    std::vector<shell::FileChoice> file_choices() const;

    // What the folder chooser and the file chooser do when they are open: give nothing unless set.
    std::function<std::optional<std::filesystem::path>()> chooser;
    std::function<std::optional<std::filesystem::path>(const shell::FileChoice&)> file_chooser;

    // ---- Page commands
    // The address of the page a window shows: until set, the web app's glance page in `glance` and its
    // desktop page in any other window.
    void set_page(std::string window, std::string address);
    std::string page(const std::string& window) const;
    // Calls a command as the page in `window` would (its webview labelled alike), on the main thread, with an
    // argument object (or raw bytes), and waits (at most ten seconds of real time) for the answer: the value
    // or the failure text.
    shell::Reply call(std::string window, std::string command, base::Json arguments = base::Json::object());
    shell::Reply call_bytes(std::string window, std::string command, std::string bytes);
    // What `call` gives when no answer came in time.
    static constexpr std::string_view kNoAnswer = "no answer came";

    // ---- Pages
    shell::Result<void> emit(std::string_view event, base::Json payload) override;
    // The events sent to the pages, in order, with their payloads.
    std::vector<std::pair<std::string, base::Json>> emitted() const;
    // Makes every event fail with this text from now on (nothing: they go through again).
    void fail_events(std::optional<std::string> text);

    // ---- Windows and icons
    void set_screens(std::vector<shell::Screen> screens);
    std::vector<shell::Screen> screens() const override;
    // Makes an operation on a window fail with the text from now on (nothing: it works again).
    void fail(std::string label, Op op, std::optional<std::string> text);
    // The changes windows went through, in order, as (label, operation).
    std::vector<std::pair<std::string, Op>> changes() const;
    // The changes asked of icons, in order, as (id, operation); `forget_tray_changes` starts the list anew.
    std::vector<std::pair<std::string, TrayOp>> tray_changes() const;
    void forget_tray_changes();
    void set_trays_on_screen(std::optional<bool> on);
    std::optional<bool> trays_on_screen() const override;
    // Fires a window event, clicks an icon or chooses one of its menu items, on the main thread, and waits
    // for the handlers; false when the window or icon is not there.
    bool fire_event(std::string label, shell::WindowEvent::Kind kind);
    bool click_icon(std::string id, shell::IconClick click);
    bool choose_item(std::string id, std::string item);
    // Waits until every main-thread job posted so far has run.
    void settle();
    // From now on nothing posted to the main thread runs there: the application is ending.
    void end_main_thread();

    // ---- The program
    // The login item, in memory: on or off, or failing with a text.
    struct FakeAutostart final : shell::Autostart {
        shell::Result<bool> enabled() const override;
        shell::Result<void> enable() override;
        shell::Result<void> disable() override;
        mutable std::mutex mutex;
        bool on = false;
        std::optional<std::string> failing;
    };
    shell::Autostart& autostart() override { return autostart_; }
    FakeAutostart& login() { return autostart_; }
    // The updater the test set; `shell::kNoUpdater` without one.
    shell::Result<std::shared_ptr<shell::Updater>> updater() override;
    void set_updater(std::shared_ptr<shell::Updater> updater);
    void exit(int code) override;
    // The exit codes asked for, in order.
    std::vector<int> exits() const;
    void restart() override;
    // How many restarts were asked for.
    int restarts() const;

protected:
    std::optional<std::string> failure(std::string_view label, Op op) const override;
    bool post(base::Lane::Job job) override;
    void changed(std::string_view label, Op op) override;
    void tray_changed(std::string_view id, TrayOp op) override;

private:
    shell::Reply send(std::string window, std::string command,
                      std::variant<base::Json, shell::Bytes> arguments);
    // Runs the job on the main thread and waits for it; false when it did not run.
    bool on_main(std::function<void()> job);

    const Answer answer_;
    mutable std::mutex mutex_;
    mutable std::condition_variable shown_;
    std::vector<shell::Question> questions_;
    std::vector<base::Sender<bool>> held_;
    std::vector<shell::Message> messages_;
    std::vector<shell::FileChoice> file_choices_;
    std::vector<std::pair<std::string, base::Json>> emitted_;
    std::optional<std::string> events_failing_;
    std::vector<shell::Screen> screens_;
    std::map<std::string, std::string> pages_;
    std::map<std::pair<std::string, Op>, std::string> failures_;
    std::vector<std::pair<std::string, Op>> changes_;
    std::vector<std::pair<std::string, TrayOp>> tray_changes_;
    std::optional<bool> trays_on_screen_;
    std::shared_ptr<shell::Updater> updater_;
    std::vector<int> exits_;
    int restarts_ = 0;
    bool main_ended_ = false;
    FakeAutostart autostart_;
};

}  // namespace test_support
