#include "support/share_sheet.hpp"

#include <algorithm>

namespace test_support {

void FakeMainQueue::post(std::function<void()> step) {
    std::lock_guard hold{mutex_};
    ready_.push_back(std::move(step));
}

void FakeMainQueue::after(base::Duration delay, std::function<void()> step) {
    std::lock_guard hold{mutex_};
    timed_.emplace(clock_.now() + delay, std::move(step));
}

void FakeMainQueue::drain() {
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard hold{mutex_};
            while (!timed_.empty() && timed_.begin()->first <= clock_.now()) {
                ready_.push_back(std::move(timed_.begin()->second));
                timed_.erase(timed_.begin());
            }
            if (ready_.empty()) return;
            step = std::move(ready_.front());
            ready_.pop_front();
        }
        step();
    }
}

void FakeMainQueue::advance(base::Duration span, base::Duration grain) {
    drain();
    while (span > base::Duration::zero()) {
        const auto step = std::min(span, grain);
        clock_.advance(step);
        span -= step;
        drain();
    }
}

std::size_t FakeMainQueue::delayed() const {
    std::lock_guard hold{mutex_};
    return timed_.size();
}

FakeProvider::~FakeProvider() {
    join();
}

bool FakeProvider::conforms(std::string_view type) const {
    return std::ranges::find(types, type) != types.end();
}

void FakeProvider::answer(std::function<void()> call) {
    if (!threaded) return call();
    std::lock_guard hold{mutex_};
    threads_.emplace_back([call = std::move(call), delay = delay] {
        std::this_thread::sleep_for(delay);
        call();
    });
}

void FakeProvider::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard hold{mutex_};
        threads.swap(threads_);
    }
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

void FakeProvider::load_item(std::string_view, std::function<void(mac::Loaded)> done) {
    answer([this, done = std::move(done)] { done(item); });
}

void FakeProvider::load_data(std::string_view, std::function<void(std::optional<std::string>)> done) {
    answer([this, done = std::move(done)] { done(data); });
}

void FakeProvider::load_file(std::string_view,
                             std::function<void(std::optional<std::filesystem::path>)> done) {
    answer([this, done = std::move(done)] { done(file); });
}

std::shared_ptr<FakeProvider> shared_file(const std::filesystem::path& file) {
    auto provider = std::make_shared<FakeProvider>();
    provider->types = {"public.file-url", "public.url"};
    provider->item = mac::LoadedUrl{"file://" + file.string()};
    return provider;
}

std::shared_ptr<FakeProvider> shared_link(std::string url) {
    auto provider = std::make_shared<FakeProvider>();
    provider->types = {"public.url"};
    provider->item = mac::LoadedUrl{std::move(url)};
    return provider;
}

std::shared_ptr<FakeProvider> shared_text(std::string text) {
    auto provider = std::make_shared<FakeProvider>();
    provider->types = {"public.plain-text"};
    provider->item = mac::LoadedText{std::move(text)};
    return provider;
}

std::optional<std::vector<mac::ExtensionItem>> FakeContext::inputs() {
    if (foreign) return std::nullopt;
    return items;
}

std::optional<std::string> FakeDefaults::text(std::string_view key) {
    const auto found = kept.find(key);
    if (found == kept.end()) return std::nullopt;
    return found->second;
}

namespace {

template <class Fake>
std::unique_ptr<Fake> made(Fake*& into) {
    auto fake = std::make_unique<Fake>();
    into = fake.get();
    return fake;
}

}  // namespace

SheetServices::SheetServices()
    : queue_(nullptr),
      host_(nullptr),
      defaults_(nullptr),
      installed_queue_([this] {
          auto fake = std::make_unique<FakeMainQueue>(clock);
          queue_ = fake.get();
          return fake;
      }()),
      installed_host_(made(host_)),
      installed_defaults_(made(defaults_)) {}

SheetServices::~SheetServices() = default;

}  // namespace test_support
