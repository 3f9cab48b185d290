// This build has no File Provider framework: no domain has a manager and the extension bundle has no
// Info.plist. The log goes to standard error; the user database is the system's own.
#include "mac/provider.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/home.hpp"

namespace mac {
namespace provider {
namespace {

class Counted final : public Progress {
public:
    explicit Counted(std::int64_t total) : total_(total) {}

    std::int64_t total() const override {
        std::lock_guard hold{mutex_};
        return total_;
    }
    void set_total(std::int64_t total) override {
        std::lock_guard hold{mutex_};
        total_ = total;
    }
    std::int64_t completed() const override {
        std::lock_guard hold{mutex_};
        return completed_;
    }
    void set_completed(std::int64_t completed) override {
        std::lock_guard hold{mutex_};
        completed_ = completed;
    }
    double fraction() const override {
        std::lock_guard hold{mutex_};
        if (total_ <= 0) return 0;
        double done = static_cast<double>(completed_);
        for (const auto& [child, units] : children_)
            done += std::clamp(child->fraction(), 0.0, 1.0) * static_cast<double>(units);
        return std::clamp(done / static_cast<double>(total_), 0.0, 1.0);
    }
    void add_child(std::shared_ptr<Progress> child, std::int64_t units) override {
        bool cancelled;
        {
            std::lock_guard hold{mutex_};
            children_.emplace_back(child, units);
            cancelled = cancelled_;
        }
        if (cancelled) child->cancel();
    }
    void cancel() override {
        std::function<void()> handler;
        std::vector<std::shared_ptr<Progress>> children;
        {
            std::lock_guard hold{mutex_};
            if (cancelled_) return;
            cancelled_ = true;
            handler = std::exchange(handler_, nullptr);
            for (const auto& [child, units] : children_)
                children.push_back(child);
        }
        // Outside the lock: a handler may well ask the progress how far it came.
        if (handler) handler();
        for (const auto& child : children)
            child->cancel();
    }
    bool cancelled() const override {
        std::lock_guard hold{mutex_};
        return cancelled_;
    }
    void on_cancel(std::function<void()> handler) override {
        {
            std::lock_guard hold{mutex_};
            if (!cancelled_) {
                handler_ = std::move(handler);
                return;
            }
        }
        if (handler) handler();
    }

private:
    mutable std::mutex mutex_;
    std::int64_t total_;
    std::int64_t completed_ = 0;
    std::vector<std::pair<std::shared_ptr<Progress>, std::int64_t>> children_;
    bool cancelled_ = false;
    std::function<void()> handler_;
};

struct LinuxExtension final : Extension {
    std::unique_ptr<Manager> manager(std::string_view) override { return nullptr; }

    void log(std::string_view subsystem, std::string_view category, std::string_view line) override {
        std::fputs(fmt::format("[{}:{}] {}\n", subsystem, category, line).c_str(), stderr);
    }

    std::optional<base::Json> info(std::string_view) override { return std::nullopt; }
    std::optional<std::string> bundle_identifier() override { return std::nullopt; }
    std::optional<std::filesystem::path> support_folder() override { return std::nullopt; }

    std::optional<std::filesystem::path> home_of(uid_t user) override {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return std::nullopt;
        if (!found->pw_dir || !*found->pw_dir) return std::nullopt;
        return std::filesystem::path(found->pw_dir);
    }

    std::filesystem::path platform_home() override { return base::home_folder().value_or("/"); }

    int major_version() override { return 0; }
};

}  // namespace

std::shared_ptr<Progress> progress(std::int64_t total) {
    return std::make_shared<Counted>(total);
}

}  // namespace provider

template <>
std::unique_ptr<provider::Extension> built_in<provider::Extension>() {
    return std::make_unique<provider::LinuxExtension>();
}

}  // namespace mac
