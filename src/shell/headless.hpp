// The application without a screen: the program as it runs where no display opens. Windows and menu-bar
// icons are kept as state and drawn nowhere (`Kept`), each request to a window told as one "[shell] …" line
// on standard error: there is no screen, so a window is on none; events reach no page and no page calls in.
// The login item is real (a desktop autostart entry).
//
// Its main thread is the one that calls `run`, the process's own in the program: it runs GLib's default
// main loop, which takes `run_on_main`'s jobs and serves GIO's replies, signals and child watches; SIGINT
// and SIGTERM end the loop with the exit run event. An application that is never run (tests, benchmarks)
// has a loop on a thread of its own instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include "shell/autostart.hpp"
#include "shell/builder.hpp"
#include "shell/deep_link.hpp"
#include "shell/display.hpp"
#include "shell/instance.hpp"
#include "shell/kept.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace shell {

// The framework's words; {} is the error's text.
inline constexpr std::string_view kSetupFailed = "Failed to setup app: {}\n";
// {} the label, then what was asked.
inline constexpr std::string_view kWindowLine = "[shell] {}: {}\n";
// {} the label, then how it was made.
inline constexpr std::string_view kWindowMade = "[shell] {}: made {}, {}, {} × {}\n";
// A window call that names no window there is, or a command the display does not know; {} the label, the
// command.
inline constexpr std::string_view kNoSuchWindow = "window not found: {}";
inline constexpr std::string_view kUnknownWindowCommand = "the window cannot answer {}";
// {} what the shell has to say.
inline constexpr std::string_view kShellSays = "[shell] {}\n";
// {} why a restart could not start the program anew.
inline constexpr std::string_view kNoRestart = "[shell] the program could not be started anew: {}\n";

// Nobody is there to answer: a question ends at once unanswered (which counts as no), a message is seen by
// nobody, and the choosers give nothing.
class Headless final : public Kept {
public:
    // Where the main thread is: a loop on a thread of the application's own, or the caller of `run`.
    enum class Main { own_thread, run };

    // Page calls are checked against the table; without one every call is refused. The login item launches
    // the program with `login_arguments`.
    explicit Headless(std::shared_ptr<const acl::Table> permissions = nullptr, Main main = Main::own_thread,
                      std::vector<std::string> login_arguments = {std::string(kStartHidden)},
                      std::shared_ptr<Display> display = nullptr);
    ~Headless() override;

    void show_question(Question question, base::Sender<bool> answer) override;
    void show_message(Message message) override;
    std::optional<std::filesystem::path> choose_folder() override;
    std::optional<std::filesystem::path> choose_file(FileChoice choice) override;

    // On the main thread a job runs at once.
    void run_on_main(base::Lane::Job job) override;
    bool on_main_thread() const override;
    Result<std::shared_ptr<Window>> build_window(WindowSettings settings) override;
    // Sends the event to every page shown that is one of the program's own; with no display, to none.
    Result<void> emit(std::string_view event, base::Json payload) override;
    std::vector<Screen> screens() const override;
    Result<std::shared_ptr<Tray>> build_tray(TraySettings settings) override;
    std::optional<bool> trays_on_screen() const override;

    Autostart& autostart() override { return autostart_; }
    DesktopAutostart& login_item() { return autostart_; }
    // The feed updater of the build's settings (`built_updater`), for the program as it started, restarting
    // it through `restart`.
    Result<std::shared_ptr<Updater>> updater() override;
    // The running program's file as it was when this application was made: an update may since have put
    // another release in its folder, whose program a restart starts.
    const std::optional<std::filesystem::path>& program() const { return program_; }

    // Asks the loop to end with the code; the first code given stands.
    void exit(int code) override;
    void restart() override;
    // Blocks until the application is asked to end, and gives the exit code.
    int wait_for_exit();

    struct Ended {
        int code = 0;
        bool restart = false;
    };
    // With `Main::run`: the calling thread becomes the main thread and runs the loop. `setup` first (its
    // failure is one line and the end, with status 1), then `after_setup`, the ready event, and the loop
    // until `exit` or SIGINT or SIGTERM; then the exit event. Jobs posted after that are dropped.
    Ended run(const Setup& setup, const std::function<void()>& after_setup, const OnRunEvent& on_run_event);

protected:
    bool post(base::Lane::Job job) override;
    void changed(std::string_view label, Op op) override;
    void tray_changed(std::string_view id, TrayOp op) override;

private:
    static int drain(void* self);
    void close_jobs();
    // On the main thread: the window's surface made, its page's messages and the member's asks wired.
    void draw(std::string label);
    // On the main thread: the icon made, or shown as it now stands.
    void draw_tray(std::string id);
    // The window module: a window's questions answered from the display, on the main thread; the calling
    // window's unless the arguments name another by `label`.
    bool window_call(std::string_view command, Call& call);
    void message_came(const std::string& label, std::string text,
                      std::function<void(bool ok, std::string text)> reply);

    DesktopAutostart autostart_;
    const Main main_mode_;
    GMainContext* context_ = nullptr;
    std::atomic<std::thread::id> main_id_{};
    std::atomic<bool> stopping_{false};

    std::mutex jobs_mutex_;
    std::deque<base::Lane::Job> jobs_;
    GSource* source_ = nullptr;  // the idle source that drains the jobs, while one is attached
    bool jobs_closed_ = false;

    std::mutex exit_mutex_;
    std::condition_variable exit_asked_;
    std::optional<int> exit_code_;
    bool restart_ = false;

    const std::optional<std::filesystem::path> program_;
    std::shared_ptr<Display> display_;
    std::map<std::string, std::unique_ptr<Surface>, std::less<>> surfaces_;      // the main thread's alone
    std::map<std::string, std::unique_ptr<Indicator>, std::less<>> indicators_;  // likewise
    std::atomic<int> trays_shown_{-1};  // whether the last icon drawn is on screen; -1: not told

    std::thread loop_;  // Main::own_thread only
};

// Builds the application without a screen: the single instance claimed in the program's place, the links
// among the launch's arguments raised once setup ran, the `deep-link` and `event` modules added.
//
// The single instance is claimed before anything else is made: a later launch hands its arguments to the
// running program and ends without ever opening the display, which would load the desktop module (GTK and
// WebKit) for nothing. Only a first launch opens it, and on it keeps the program's desktop entries and icon.
class HeadlessBuilder final : public Builder {
public:
    // Opens the display the application draws on; nothing when it runs headless.
    using OpenDisplay = std::function<std::shared_ptr<Display>()>;

    // The launch's arguments, program path first; what opens the display, if any.
    explicit HeadlessBuilder(std::vector<std::string> arguments, OpenDisplay open_display = nullptr);

    void plugin(Plugin plugin) override;
    void invoke_handler(HandlerFor handler) override;
    void setup(Setup setup) override;
    Result<std::unique_ptr<Application>> build(Blueprint blueprint) override;

protected:
    void add_state(std::type_index type, std::function<void(App& app)> registration) override;

private:
    std::vector<std::string> arguments_;
    OpenDisplay open_display_;
    std::vector<Plugin> plugins_;
    HandlerFor handler_;
    std::vector<std::function<void(App& app)>> states_;
    Setup setup_;
};

}  // namespace shell
