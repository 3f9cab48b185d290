// The application as the rest of the program reaches it: the handle passed as `app` to whatever needs the
// desktop framework. It holds the dialogs and the main thread for now and grows with the program (windows,
// menu-bar icon, events to the page); this build's implementations are `Headless` and, in tests, a fake.
//
// shell/ holds: the handle `shell::App`, with the dialogs `show_question`, `choose_folder` and the main
// thread `run_on_main`, `on_main_thread` (app.hpp); this build's `Headless`, its main thread a `base::Lane`
// (headless.hpp); where the program keeps its files `config_folder`, `cache_folder` (paths.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/threads.hpp"

namespace shell {

// A message dialog with two buttons.
struct Question {
    std::string title;
    std::string message;
    std::string yes;  // the accepting button's label
    std::string no;   // the declining button's label
};

class App {
public:
    virtual ~App() = default;

    // Shows the dialog and returns without waiting for the member. `answer` gets true for the yes button and
    // false for the no button; a dialog that ends another way, or cannot be shown at all, drops `answer`
    // unsent, which its waiter takes as no answer.
    virtual void show_question(Question question, base::Sender<bool> answer) = 0;

    // The system's folder chooser, with no title, no starting folder and no filters. Blocks until the member
    // picks a folder (its path) or cancels (nothing).
    virtual std::optional<std::filesystem::path> choose_folder() = 0;

    // Runs `job` on the main thread, where windows and panels live, after the jobs posted before it; on the
    // main thread itself it runs at once. A job that cannot be posted (the program is ending) is dropped.
    virtual void run_on_main(base::Lane::Job job) = 0;
    // Whether the caller runs on the main thread.
    virtual bool on_main_thread() const = 0;
};

}  // namespace shell
