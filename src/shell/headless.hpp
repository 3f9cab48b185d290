// The application without a screen: the program as it runs on this build until it has windows. Windows and
// menu-bar icons are kept as state and drawn nowhere (`Kept`): there is no screen, so a window is on none;
// events reach no page and no page calls in. The login item is real (a desktop autostart entry).
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/autostart.hpp"
#include "shell/kept.hpp"

namespace shell {

// Nobody is there to answer: a question ends at once unanswered (which counts as no), a message is seen by
// nobody, and the choosers give nothing. The main thread is a lane of the application's own.
class Headless final : public Kept {
public:
    // Page calls are checked against the table; without one every call is refused.
    explicit Headless(std::shared_ptr<const acl::Table> permissions = nullptr);

    void show_question(Question question, base::Sender<bool> answer) override;
    void show_message(Message message) override;
    std::optional<std::filesystem::path> choose_folder() override;
    std::optional<std::filesystem::path> choose_file(FileChoice choice) override;

    Autostart& autostart() override { return autostart_; }
    // The feed updater of the build's settings (`built_updater`).
    Result<std::shared_ptr<Updater>> updater() override;

    // Asks `wait_for_exit` to give the code; the first code given stands.
    void exit(int code) override;
    // Blocks until the application is asked to end, and gives the exit code.
    int wait_for_exit();

private:
    DesktopAutostart autostart_;
    std::mutex exit_mutex_;
    std::condition_variable exit_asked_;
    std::optional<int> exit_code_;
};

}  // namespace shell
