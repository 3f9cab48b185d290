#include "computer/frame/mac.hpp"
#include "base/say.hpp"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "computer/frame.hpp"
#include "computer/platform/windows.hpp"
#include "mac/panels.hpp"

namespace computer::frame::mac {

namespace {

// Every body the main thread runs for the frame ends alone when something in it throws: the program and the
// next pass go on.
template <class Body>
void caught(Body&& body) {
    try {
        body();
    } catch (...) {
    }
}

struct Process {
    std::mutex mutex;
    std::optional<Runner> run;   // under mutex
    bool rested = false;         // under mutex: the program is ending, nothing more is drawn
    Drawing* drawing = nullptr;  // under mutex; made at the first wake after `run`, never destroyed
};

Process& process() {
    static Process* const kept = new Process;
    return *kept;
}

// How the drawing thread reaches the main thread: through the runner kept, and not at all once the frame has
// rested, when the application that lent the runner may already be gone. Posting never waits for the main
// thread, so holding the lock across it is safe.
void on_main(base::Lane::Job job) {
    auto& kept = process();
    std::lock_guard hold{kept.mutex};
    if (kept.run && kept.run->post && !kept.rested) kept.run->post(std::move(job));
}

// The main thread's own: only main-thread jobs touch it.
Stage& stage() {
    static Stage* const kept = new Stage(post());
    return *kept;
}

}  // namespace

Drawing::Drawing(base::Clock& clock, std::function<std::vector<Shown>()> shown, Stage& stage, Runner run)
    : clock_(clock), shown_(std::move(shown)), stage_(stage), run_(std::move(run)) {}

Drawing::~Drawing() = default;

void Drawing::wake() {
    std::call_once(started_, [this] {
        try {
            thread_ = std::jthread([this](std::stop_token stop) { tick(std::move(stop)); });
        } catch (const std::system_error& error) {
            // Then nothing is ever framed; the agent works on all the same.
            base::say("[wenlox] the working frame is not drawn: {}\n", error.what());
        }
    });
    parked_.notify();
}

void Drawing::tick(std::stop_token stop) {
    base::name_thread("wenlox-frame");
    while (!stop.stop_requested()) {
        std::vector<Shown> shown = shown_();
        if (shown.empty() && !stage_.panels()) {
            if (parked_.wait(stop) == base::Notifier::Woke::stopped) return;
            continue;
        }
        // One pass in flight at most: a main thread that is busy gets no queue of stale passes.
        if (!pending_.exchange(true)) {
            std::vector<platform::Seen> windows = platform::on_screen();
            if (run_.post) {
                run_.post([this, shown = std::move(shown), windows = std::move(windows)] {
                    caught([&] { stage_.lay(shown, windows); });
                    pending_ = false;
                });
            } else {
                pending_ = false;
            }
        }
        if (parked_.wait_for(clock_, kPass, stop) == base::Notifier::Woke::stopped) return;
    }
}

void init(Runner run) {
    auto& kept = process();
    Runner listening;
    {
        std::lock_guard hold{kept.mutex};
        if (kept.run) return;
        kept.run = run;
        listening = std::move(run);
    }
    if (!listening.post) return;
    listening.post([] {
        caught([] {
            ::mac::panels().listen({
                .fronted =
                    [](std::int64_t pid) {
                        if (pid > 0) caught([pid] { came_forward(pid); });
                    },
                .pressed = [](std::int64_t tag, bool stop) { caught([&] { stage().press(tag, stop); }); },
            });
        });
    });
}

void wake() {
    auto& kept = process();
    Drawing* drawing;
    {
        std::lock_guard hold{kept.mutex};
        if (!kept.run) return;
        if (!kept.drawing)
            kept.drawing = new Drawing(base::system_clock(), [] { return post().swept(); }, stage(),
                                       {.post = on_main, .here = kept.run->here});
        drawing = kept.drawing;
    }
    drawing->wake();
}

void rest() {
    auto& kept = process();
    {
        std::lock_guard hold{kept.mutex};
        if (!kept.run || !kept.run->here || !kept.run->here()) return;
        // A pass still on its way would lay the pieces out again.
        kept.rested = true;
    }
    caught([] { stage().rest(); });
}

}  // namespace computer::frame::mac
