#include "support/files_world.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/json.hpp"
#include "wenloxFiles/host.hpp"

namespace test_support {
namespace {

constexpr auto kPatience = std::chrono::seconds{10};

std::string shown(const mac::provider::Error& error) {
    return fmt::format("fail {}", error.code);
}

}  // namespace

wenloxFiles::Queue ManualQueue::queue() {
    return [this](std::function<void()> job) {
        {
            std::lock_guard hold{mutex_};
            jobs_.push_back(std::move(job));
        }
        cv_.notify_all();
    };
}

std::size_t ManualQueue::run() {
    std::deque<std::function<void()>> now;
    {
        std::lock_guard hold{mutex_};
        now.swap(jobs_);
    }
    for (auto& job : now)
        job();
    return now.size();
}

std::size_t ManualQueue::waiting() const {
    std::lock_guard hold{mutex_};
    return jobs_.size();
}

bool ManualQueue::await(std::size_t count) const {
    std::unique_lock lock{mutex_};
    return cv_.wait_for(lock, kPatience, [&] { return jobs_.size() >= count; });
}

void ItemRecorder::enumerated(std::vector<mac::provider::Item> items) {
    std::lock_guard hold{mutex_};
    batches_.push_back(std::move(items));
}

void ItemRecorder::finish(std::optional<std::string> next_page) {
    {
        std::lock_guard hold{mutex_};
        finished_.push_back(std::move(next_page));
    }
    cv_.notify_all();
}

void ItemRecorder::fail(mac::provider::Error error) {
    {
        std::lock_guard hold{mutex_};
        failed_.push_back(error);
    }
    cv_.notify_all();
}

bool ItemRecorder::await() const {
    std::unique_lock lock{mutex_};
    return cv_.wait_for(lock, kPatience, [&] { return !finished_.empty() || !failed_.empty(); });
}

std::vector<std::vector<mac::provider::Item>> ItemRecorder::batches() const {
    std::lock_guard hold{mutex_};
    return batches_;
}

std::vector<mac::provider::Item> ItemRecorder::items() const {
    std::vector<mac::provider::Item> all;
    for (auto& batch : batches())
        all.insert(all.end(), batch.begin(), batch.end());
    return all;
}

std::size_t ItemRecorder::endings() const {
    std::lock_guard hold{mutex_};
    return finished_.size() + failed_.size();
}

std::optional<mac::provider::Error> ItemRecorder::error() const {
    std::lock_guard hold{mutex_};
    if (failed_.empty()) return std::nullopt;
    return failed_.front();
}

void ChangeRecorder::updated(std::vector<mac::provider::Item> items) {
    std::lock_guard hold{mutex_};
    messages_.push_back(fmt::format("updated {}", items.size()));
    updates_.push_back(std::move(items));
}

void ChangeRecorder::deleted(std::vector<std::string> identifiers) {
    std::lock_guard hold{mutex_};
    messages_.push_back(fmt::format("deleted {}", identifiers.size()));
    deletions_.push_back(std::move(identifiers));
}

void ChangeRecorder::finish(std::string anchor, bool more_coming) {
    {
        std::lock_guard hold{mutex_};
        messages_.push_back(fmt::format("{} {}", more_coming ? "more" : "finish", anchor));
        ++endings_;
    }
    cv_.notify_all();
}

void ChangeRecorder::fail(mac::provider::Error error) {
    {
        std::lock_guard hold{mutex_};
        messages_.push_back(shown(error));
        ++endings_;
    }
    cv_.notify_all();
}

bool ChangeRecorder::await() const {
    std::unique_lock lock{mutex_};
    return cv_.wait_for(lock, kPatience, [&] { return endings_ > 0; });
}

std::vector<std::string> ChangeRecorder::messages() const {
    std::lock_guard hold{mutex_};
    return messages_;
}

std::vector<std::vector<mac::provider::Item>> ChangeRecorder::updates() const {
    std::lock_guard hold{mutex_};
    return updates_;
}

std::vector<std::vector<std::string>> ChangeRecorder::deletions() const {
    std::lock_guard hold{mutex_};
    return deletions_;
}

std::size_t ChangeRecorder::endings() const {
    std::lock_guard hold{mutex_};
    return endings_;
}

FilesWorld::FilesWorld()
    : support(root.path() / "support"),
      service(executor, std::string(kWorkspace)),
      config_("XDG_CONFIG_HOME", (root.path() / "config").string()) {
    auto fake = std::make_unique<FakeExtension>();
    fake->support = support;
    extension = fake.get();
    installed_ = std::make_unique<mac::Installed<mac::provider::Extension>>(std::move(fake));
    const base::Json computer = {{"pairing", {{"token", service.token()}, {"api", executor.api()}}}};
    write_file(root.path() / "config" / wenloxFiles::hostIdentifier() / "computer.json",
               base::json::compact(computer).value_or(""));
}

FilesWorld::~FilesWorld() = default;

std::shared_ptr<wenloxFiles::Workspace> FilesWorld::workspace(std::string id) {
    return wenloxFiles::Workspace::make(std::move(id), setup());
}

wenloxFiles::WorkspaceSetup FilesWorld::setup() {
    return {.clock = &clock,
            .queue = queue.queue(),
            .origins = {executor.api()},
            .limits = {},
            .support = support};
}

std::vector<Recorded> FilesWorld::listings() const {
    std::vector<Recorded> found;
    for (auto& request : executor.requests())
        if (request.path == WorkspaceService::kFiles) found.push_back(std::move(request));
    return found;
}

std::string FilesWorld::logged() const {
    const auto lines = extension->lines();
    if (lines.empty()) return {};
    return fmt::format("{}:{} {}", lines.back().subsystem, lines.back().category, lines.back().line);
}

bool FilesWorld::step() {
    if (!queue.await()) return false;
    queue.run();
    return true;
}

}  // namespace test_support
