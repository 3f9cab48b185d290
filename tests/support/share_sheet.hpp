// Fakes of the Mac services the share sheet uses, installed together by `SheetServices`: a main queue that
// runs its steps when the test drains it and its delayed steps when the test moves its `base::ManualClock`;
// item providers that answer at once or on a thread of their own; the sheet's request; the desktop program
// (running or not, with or without an app that carries the extension, each opening recorded); and the
// defaults.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "mac/defaults.hpp"
#include "mac/extension_context.hpp"
#include "mac/host_app.hpp"
#include "mac/item_provider.hpp"
#include "mac/main_queue.hpp"

namespace test_support {

class FakeMainQueue final : public mac::MainQueue {
public:
    explicit FakeMainQueue(base::ManualClock& clock) : clock_(clock) {}

    base::Clock& clock() override { return clock_; }
    void post(std::function<void()> step) override;
    void after(base::Duration delay, std::function<void()> step) override;
    void run(std::stop_token) override {}

    // Runs every step that is ready, and those it posts, until none is; delayed steps whose time has come
    // count as ready.
    void drain();
    // Moves the clock forward by `span` in steps no longer than `grain`, draining after each.
    void advance(base::Duration span, base::Duration grain = std::chrono::milliseconds{50});
    // How many delayed steps wait.
    std::size_t delayed() const;

private:
    base::ManualClock& clock_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> ready_;
    std::multimap<base::Instant, std::function<void()>> timed_;
};

// An item provider with the types and values a test gives it. Its loads answer at once, or, with `threaded`,
// on a thread of their own after `delay` of real time (a file it hands over exists for that load only).
class FakeProvider final : public mac::ItemProvider {
public:
    std::vector<std::string> types;
    mac::Loaded item;
    std::optional<std::string> data;
    std::optional<std::filesystem::path> file;
    std::optional<std::string> suggested;
    bool threaded = false;
    std::chrono::milliseconds delay{0};

    ~FakeProvider() override;

    std::vector<std::string> registered() const override { return types; }
    bool conforms(std::string_view type) const override;
    void load_item(std::string_view, std::function<void(mac::Loaded)> done) override;
    void load_data(std::string_view, std::function<void(std::optional<std::string>)> done) override;
    void load_file(std::string_view, std::function<void(std::optional<std::filesystem::path>)> done) override;
    std::optional<std::string> suggested_name() const override { return suggested; }

    // Waits for the threads of its loads.
    void join();

private:
    void answer(std::function<void()> call);
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

// Providers as apps hand them over.
std::shared_ptr<FakeProvider> shared_file(const std::filesystem::path& file);
std::shared_ptr<FakeProvider> shared_link(std::string url);
std::shared_ptr<FakeProvider> shared_text(std::string text);

class FakeContext final : public mac::ExtensionContext {
public:
    std::vector<mac::ExtensionItem> items;
    bool foreign = false;  // an input that is not an extension item
    int completed = 0;
    std::vector<std::pair<std::string, int>> cancelled;

    std::optional<std::vector<mac::ExtensionItem>> inputs() override;
    void complete() override { ++completed; }
    void cancel(std::string_view domain, int code) override { cancelled.emplace_back(domain, code); }
};

struct FakeHostApp final : mac::HostApp {
    bool runs = false;
    std::optional<std::filesystem::path> app;
    std::vector<std::filesystem::path> opened;

    bool running(std::string_view) override { return runs; }
    std::optional<std::filesystem::path> carrier() override { return app; }
    void open_hidden(const std::filesystem::path& path) override { opened.push_back(path); }
};

struct FakeDefaults final : mac::Defaults {
    std::map<std::string, std::string, std::less<>> kept;
    std::optional<std::string> text(std::string_view key) override;
    void set(std::string_view key, std::string_view value) override { kept[std::string(key)] = value; }
};

// The fakes above installed for as long as this lives, with a manual clock under the queue.
class SheetServices {
public:
    SheetServices();
    ~SheetServices();

    base::ManualClock clock;
    FakeMainQueue& queue() { return *queue_; }
    FakeHostApp& host() { return *host_; }
    FakeDefaults& defaults() { return *defaults_; }

private:
    FakeMainQueue* queue_;
    FakeHostApp* host_;
    FakeDefaults* defaults_;
    mac::Installed<mac::MainQueue> installed_queue_;
    mac::Installed<mac::HostApp> installed_host_;
    mac::Installed<mac::Defaults> installed_defaults_;
};

}  // namespace test_support
