#include "computer/frame.hpp"

#include "computer/core/tasks.hpp"
#include "computer/frame/mac.hpp"
#include "shell/app.hpp"

namespace computer::frame {

Post::Post(base::Clock& clock, std::function<void()> wake) : clock_(clock), wake_(std::move(wake)) {}

std::optional<Working> Post::enter(std::string_view nonce, std::string_view by, std::int64_t pid,
                                   bool active) {
    std::unique_lock lock{mutex_};
    const base::Instant start = clock_.now();
    hands_.note_front(pid, active, start);
    if (!hands_.arrive(nonce, by, pid)) return std::nullopt;
    // At once, so that the frame, or the paused pill the member must answer, shows while this act waits.
    wake_();

    const std::string key(nonce);
    const base::Instant deadline = start + kWaitForContinue;
    // While it waits for the member's Continue, the act lets the next act waiting run.
    std::optional<tasks::Aside> aside;
    for (;;) {
        Turn* turn = hands_.find(key);
        if (!turn) return std::nullopt;  // stopped while waiting: the Stop took its hold with it
        if (std::ranges::find(turn->paused, pid) == turn->paused.end())
            return Working{[this, key] { release(key); }};
        if (turn->gone) {
            hands_.leave(key, clock_.now());
            return std::nullopt;
        }
        if (clock_.now() < deadline && std::ranges::find(turn->refused, pid) == turn->refused.end()) {
            if (!aside) {
                // Passing its place on starts another act: not under this lock.
                lock.unlock();
                aside.emplace();
                lock.lock();
                continue;
            }
            clock_.wait_until(changed_, lock, deadline, {}, [&] {
                const Turn* now = hands_.find(key);
                return !now || now->gone || std::ranges::find(now->paused, pid) == now->paused.end();
            });
            continue;
        }
        // Out of time: later acts of the turn in this app are refused at once, until Continue.
        if (std::ranges::find(turn->refused, pid) == turn->refused.end()) turn->refused.push_back(pid);
        hands_.leave(key, clock_.now());
        return std::nullopt;
    }
}

void Post::release(std::string_view nonce) {
    {
        std::lock_guard hold{mutex_};
        hands_.leave(nonce, clock_.now());
    }
    wake_();
}

void Post::worked(std::string_view nonce, std::string_view by, std::int64_t pid, bool active) {
    {
        std::lock_guard hold{mutex_};
        const base::Instant now = clock_.now();
        hands_.note_front(pid, active, now);
        // Known and framed, holding nothing: it goes like any turn whose last act has ended.
        if (hands_.arrive(nonce, by, pid)) hands_.leave(nonce, now);
    }
    wake_();
}

void Post::live(const std::vector<std::string>& nonces) {
    {
        std::lock_guard hold{mutex_};
        hands_.live(nonces, clock_.now());
    }
    changed_.notify_all();
    wake_();
}

std::vector<std::int64_t> Post::in_hand() {
    std::lock_guard hold{mutex_};
    return hands_.in_hand();
}

void Post::ours() {
    std::lock_guard hold{mutex_};
    hands_.ours = clock_.now();
}

void Post::came_forward(std::int64_t pid) {
    {
        std::lock_guard hold{mutex_};
        hands_.fronted(pid, clock_.now());
    }
    wake_();
}

void Post::pressed(std::string_view nonce, bool stop) {
    Stop told;
    {
        std::lock_guard hold{mutex_};
        if (!stop) {
            hands_.go(nonce);
        } else if (hands_.stop(nonce)) {
            told = stop_;
        }
    }
    changed_.notify_all();
    // Outside the lock: asking the service may take its time.
    if (told) told(std::string(nonce));
    wake_();
}

void Post::keep_stop(Stop stop) {
    std::lock_guard hold{mutex_};
    if (!stop_) stop_ = std::move(stop);
}

std::vector<Shown> Post::swept() {
    std::lock_guard hold{mutex_};
    hands_.sweep(clock_.now());
    return hands_.shown();
}

Post& post() {
    // Never destroyed: the drawing thread and held acts may use it while the program's statics go.
    static Post* const process = new Post(base::system_clock(), [] { mac::wake(); });
    return *process;
}

decltype(enter) enter{[](std::string_view nonce, std::string_view by, std::int64_t pid, bool active) {
    return post().enter(nonce, by, pid, active);
}};

decltype(worked) worked{[](std::string_view nonce, std::string_view by, std::int64_t pid, bool active) {
    post().worked(nonce, by, pid, active);
}};

decltype(live) live{[](std::vector<std::string> nonces) { post().live(nonces); }};

decltype(in_hand) in_hand{[] { return post().in_hand(); }};

decltype(init) init{[](shell::App& app, Stop stop) {
    post().keep_stop(std::move(stop));
    mac::init({.post = [&app](base::Lane::Job job) { app.run_on_main(std::move(job)); },
               .here = [&app] { return app.on_main_thread(); }});
}};

decltype(ours) ours{[] { post().ours(); }};

void came_forward(std::int64_t pid) {
    post().came_forward(pid);
}

void pressed(std::string_view nonce, bool stop) {
    post().pressed(nonce, stop);
}

}  // namespace computer::frame
