// The member's own yes or no on the Mac itself, and the folder chooser. Every such question goes through
// `asking`, which counts it as on screen while it waits, so that the agent keeps its hands off the desktop
// program meanwhile. The questions' texts and limits belong to the code that asks them.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/clock.hpp"
#include "computer/core/tasks.hpp"
#include "shell/app.hpp"

namespace computer {

// The questions of this program on screen now. While it is above zero an act aimed at the program's own app
// is refused as busy. Read without a lock.
inline std::atomic<long> ASKING{0};

// One question on screen, counted in `ASKING` for as long as it lives.
struct OnScreen {
    OnScreen() { ++ASKING; }
    ~OnScreen() { --ASKING; }
    OnScreen(const OnScreen&) = delete;
    OnScreen& operator=(const OnScreen&) = delete;
};

// Runs one question (`show` shows it and waits for the member) and counts it in `ASKING` for as long as it
// runs; gives what `show` gave. An act that asks lets the next act waiting run meanwhile.
template <class Show>
std::invoke_result_t<Show, shell::App&> asking(shell::App& app, Show&& show) {
    tasks::Aside waiting_on_the_member;
    OnScreen on_screen;
    return std::forward<Show>(show)(app);
}

// Asks a yes/no question in a dialog with the two button labels and waits at most `limit` of the clock's
// time. True only for the yes button pressed in time; the no button, a dialog that ended without an answer
// and the limit running out are all no. At the limit the dialog stays on screen: a later answer is dropped,
// and the count is already back down. Blocks the calling thread, so it runs on the blocking pool or a thread
// of its own.
bool ask(shell::App& app, std::string_view title, std::string_view message, std::string_view yes,
         std::string_view no, base::Duration limit, base::Clock& clock = base::system_clock());

// The folder chooser, counted as a question on screen while it is open: the chosen folder, or nothing when
// the member cancelled. It waits as long as the member takes.
std::optional<std::filesystem::path> choose_folder(shell::App& app);

// One question of a kind at a time, for questions several acts may raise at once about the same thing (a
// local server, a coding folder). The caller's own mutex for that kind is held across the whole question and
// `settled` (whether the thing is already allowed, read from the settings as they are now) is looked at once
// it is taken, so acts that waited behind a yes are not asked again. Gives true when it was settled already,
// else what `ask` gave (`ask` records a yes itself). An act waiting here waits on the member, and lets the
// next act run meanwhile.
bool one_at_a_time(std::mutex& kind, const std::function<bool()>& settled, const std::function<bool()>& ask);

}  // namespace computer
