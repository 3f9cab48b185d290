// Managed state: the program's shared objects, one value per type, registered once for the application's
// life and looked up by their type from any thread (page commands, tasks, handlers).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <typeinfo>

namespace shell {

// The framework's words for a command whose state is not registered: the command, then the name the command
// gives the state.
inline constexpr std::string_view kStateMissing = "Command {} needs the state `{}`, which is not registered.";

class States {
public:
    // Registers `value` as the one of its type; false (and `value` not kept) when the type has one already.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        return put(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }

    // The value of the type; nothing when none is registered.
    template <class T>
    std::shared_ptr<T> get() const {
        return std::static_pointer_cast<T>(find(typeid(T)));
    }

    // The same for a type known only at run time.
    std::shared_ptr<void> find(const std::type_info& type) const {
        std::lock_guard hold{mutex_};
        const auto found = values_.find(std::type_index(type));
        return found == values_.end() ? nullptr : found->second;
    }

private:
    bool put(const std::type_info& type, std::shared_ptr<void> value) {
        if (!value) return false;
        std::lock_guard hold{mutex_};
        return values_.try_emplace(std::type_index(type), std::move(value)).second;
    }

    mutable std::mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace shell
