// An entry point one module fills and others call: how a module reaches one that is built later or on top of
// it (the coding agent, the menu bar, the act modules) without depending on it, and how a test puts a fake in
// its place.
//
//     // frame.hpp: called by the act dispatcher, filled by the working frame
//     extern base::Hook<std::optional<Working>(std::string_view nonce, …)> enter;
//     // a test, for one scope
//     base::Replaced fake{frame::enter, [&](std::string_view nonce, …) { … }};
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace base {

template <class Signature>
class Hook;

// The body is called outside the lock, so it may take as long as it needs and may itself install another.
// Calling a hook of no result while nothing is installed does nothing; a caller of a hook with a result
// that may be empty looks at `filled` first.
template <class R, class... Args>
class Hook<R(Args...)> {
public:
    using Signature = R(Args...);
    using Function = std::function<Signature>;

    Hook() = default;
    // `built_in` is the body until something else is installed.
    explicit Hook(Function built_in) : function_(std::make_shared<const Function>(std::move(built_in))) {}
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    // Installs `function` in place of the one before; an empty function uninstalls.
    void set(Function function) { swap(std::make_shared<const Function>(std::move(function))); }

    // Installs `function` and gives back the one it replaced.
    std::shared_ptr<const Function> swap(std::shared_ptr<const Function> function) {
        std::lock_guard hold{mutex_};
        return std::exchange(function_, std::move(function));
    }

    bool filled() const {
        const auto function = current();
        return function && *function;
    }

    R operator()(Args... args) const {
        const auto function = current();
        if constexpr (std::is_void_v<R>) {
            if (function && *function) (*function)(std::forward<Args>(args)...);
        } else {
            return (*function)(std::forward<Args>(args)...);
        }
    }

private:
    std::shared_ptr<const Function> current() const {
        std::lock_guard hold{mutex_};
        return function_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Function> function_ = std::make_shared<const Function>();
};

// Installs a body in a hook for as long as it lives; the one before comes back when it ends.
template <class Signature>
class Replaced {
public:
    Replaced(Hook<Signature>& hook, std::function<Signature> function)
        : hook_(hook),
          before_(hook.swap(std::make_shared<const std::function<Signature>>(std::move(function)))) {}
    ~Replaced() { hook_.swap(std::move(before_)); }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;

private:
    Hook<Signature>& hook_;
    std::shared_ptr<const std::function<Signature>> before_;
};

template <class Signature, class F>
Replaced(Hook<Signature>&, F) -> Replaced<Signature>;

}  // namespace base
