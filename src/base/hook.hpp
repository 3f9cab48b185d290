// An entry point one module fills and others call: how a module reaches one that is built on top of it (the
// coding agent, the menu bar) without depending on it, and how a test puts a recorder in its place.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace base {

// Calling it while nothing is installed does nothing. The installed function is called outside the lock, so
// it may take as long as it needs and may itself install another.
template <class... Args>
class Hook {
public:
    using Function = std::function<void(Args...)>;

    // Installs `function` in place of the one before; an empty function uninstalls.
    void set(Function function) {
        std::lock_guard hold{mutex_};
        function_ = std::move(function);
    }

    void operator()(Args... args) const {
        Function function;
        {
            std::lock_guard hold{mutex_};
            function = function_;
        }
        if (function) function(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

}  // namespace base
