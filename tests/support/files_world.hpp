// The world a test of the File Provider extension's workspace and enumerators runs in: a loopback workspace
// service (`service`, on `executor`), a pairing with it in the desktop program's computer.json under a
// configuration folder of the test's own, the extension's side of the framework played by a fake (its
// support folder the test's, its log lines kept), the clock (`clock`) and the queue the workspace goes on
// after a wait (`queue`) both moved by the test, and waits for answers that come on other threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "mac/provider.hpp"
#include "support/executor.hpp"
#include "support/fake_extension.hpp"
#include "support/stand_ins.hpp"
#include "support/workspace_service.hpp"
#include "wenloxFiles/workspace.hpp"

namespace test_support {

// Jobs posted from any thread, run only when the test says so, on the test's thread.
class ManualQueue {
public:
    wenloxFiles::Queue queue();
    // Runs the jobs waiting now (not those they post); how many ran.
    std::size_t run();
    std::size_t waiting() const;
    // Waits (at most ten seconds of real time) until at least `count` jobs wait.
    bool await(std::size_t count = 1) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
};

// One value that some other thread hands over, once.
template <class T>
class Caught {
public:
    // What hands the value over (copies share this).
    std::function<void(T)> hand() {
        return [this](T value) {
            {
                std::lock_guard hold{mutex_};
                ++count_;
                value_.emplace(std::move(value));
            }
            cv_.notify_all();
        };
    }
    // The value, once it came (at most ten seconds of real time).
    std::optional<T> wait() {
        std::unique_lock lock{mutex_};
        cv_.wait_for(lock, std::chrono::seconds{10}, [this] { return value_.has_value(); });
        return value_;
    }
    bool came() const {
        std::lock_guard hold{mutex_};
        return value_.has_value();
    }
    // How many times a value was handed over.
    std::size_t count() const {
        std::lock_guard hold{mutex_};
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
    std::size_t count_ = 0;
};

// An enumeration observer that keeps every message in order.
class ItemRecorder final : public mac::provider::ItemObserver {
public:
    void enumerated(std::vector<mac::provider::Item> items) override;
    void finish(std::optional<std::string> next_page) override;
    void fail(mac::provider::Error error) override;

    // Waits (at most ten seconds of real time) until it was ended.
    bool await() const;
    std::vector<std::vector<mac::provider::Item>> batches() const;
    // Every item of every batch, in order.
    std::vector<mac::provider::Item> items() const;
    // The endings: each a next page (nullopt: none) or an error.
    std::size_t endings() const;
    std::optional<mac::provider::Error> error() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::vector<mac::provider::Item>> batches_;
    std::vector<std::optional<std::string>> finished_;
    std::vector<mac::provider::Error> failed_;
};

// A change observer that keeps every message in order.
class ChangeRecorder final : public mac::provider::ChangeObserver {
public:
    void updated(std::vector<mac::provider::Item> items) override;
    void deleted(std::vector<std::string> identifiers) override;
    void finish(std::string anchor, bool more_coming) override;
    void fail(mac::provider::Error error) override;

    bool await() const;
    // The messages as "updated N", "deleted N", "finish ANCHOR", "more ANCHOR" or "fail CODE".
    std::vector<std::string> messages() const;
    std::vector<std::vector<mac::provider::Item>> updates() const;
    std::vector<std::vector<std::string>> deletions() const;
    std::size_t endings() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<std::string> messages_;
    std::vector<std::vector<mac::provider::Item>> updates_;
    std::vector<std::vector<std::string>> deletions_;
    std::size_t endings_ = 0;
};

class FilesWorld {
public:
    // The workspace the service plays.
    static constexpr std::string_view kWorkspace = "w1";

    FilesWorld();
    ~FilesWorld();

    // A workspace of the world, its files in the world's support folder.
    std::shared_ptr<wenloxFiles::Workspace> workspace(std::string id = std::string(kWorkspace));
    // What the world's workspaces are made with: its clock, queue, service and support folder.
    wenloxFiles::WorkspaceSetup setup();

    // The listing requests the service has seen.
    std::vector<Recorded> listings() const;
    // Runs the queue once a job waits there; false when none came.
    bool step();
    // The last line logged, as "subsystem:category line"; "" when none was.
    std::string logged() const;

    TempDir root;
    const std::filesystem::path support;
    base::ManualClock clock;
    ManualQueue queue;
    Executor executor;
    WorkspaceService service;
    FakeExtension* extension = nullptr;  // owned by the installation below; its support folder `support`

private:
    ScopedEnv config_;
    std::unique_ptr<mac::Installed<mac::provider::Extension>> installed_;
};

}  // namespace test_support
