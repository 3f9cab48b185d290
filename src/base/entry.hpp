// An entry point whose body another module supplies: how a module calls one that is built later, or on top of
// it, without depending on it, and how a test puts a fake in its place for one scope.
//
//     // frame.hpp: taken by the act dispatcher, filled by the working frame
//     extern base::Entry<std::optional<Working>(std::string_view nonce, …)> enter;
//     // a test
//     base::Replaced fake{frame::enter, [&](std::string_view nonce, …) { … }};
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace base {

template <class Signature>
class Entry;

template <class R, class... Args>
class Entry<R(Args...)> {
public:
    using Signature = R(Args...);
    using Body = std::function<Signature>;

    // `built_in` is the body until something else is put in place; an empty one means the module that fills
    // the entry is not built yet (see `filled`).
    explicit Entry(Body built_in) : body_(std::make_shared<const Body>(std::move(built_in))) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Calls the body outside the lock, so it may take as long as it needs. Callers of an entry that may be
    // empty look at `filled` first.
    R operator()(Args... args) const { return (*current())(std::forward<Args>(args)...); }

    bool filled() const { return static_cast<bool>(*current()); }

    // Puts `body` in place and gives back the one it replaced.
    std::shared_ptr<const Body> swap(std::shared_ptr<const Body> body) {
        std::lock_guard hold{mutex_};
        return std::exchange(body_, std::move(body));
    }

private:
    std::shared_ptr<const Body> current() const {
        std::lock_guard hold{mutex_};
        return body_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<const Body> body_;
};

// Puts a body in an entry for as long as it lives; the one before comes back when it ends.
template <class Signature>
class Replaced {
public:
    Replaced(Entry<Signature>& entry, std::function<Signature> body)
        : entry_(entry), before_(entry.swap(std::make_shared<const std::function<Signature>>(std::move(body)))) {}
    ~Replaced() { entry_.swap(std::move(before_)); }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;

private:
    Entry<Signature>& entry_;
    std::shared_ptr<const std::function<Signature>> before_;
};

template <class Signature, class F>
Replaced(Entry<Signature>&, F) -> Replaced<Signature>;

}  // namespace base
