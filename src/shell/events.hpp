// The application's own events: named happenings inside the program (an opened link, say) that parts of it
// listen to, apart from the events sent to pages. A listener runs on the thread that raises the event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

using EventListener = std::function<void(std::string_view payload)>;

class Listeners {
public:
    // Adds a listener of the event; the id that removes it again.
    std::uint64_t listen(std::string event, EventListener listener) {
        std::lock_guard hold{mutex_};
        const std::uint64_t id = ++last_;
        listeners_.emplace(id, std::pair{std::move(event), std::move(listener)});
        return id;
    }

    // Whether a listener had that id.
    bool unlisten(std::uint64_t id) {
        std::lock_guard hold{mutex_};
        return listeners_.erase(id) > 0;
    }

    // Hands the payload to every listener of the event, in the order they were added; how many there were.
    // A listener may add or remove listeners: those raised are the ones there when the event came.
    std::size_t raise(std::string_view event, std::string_view payload) const {
        std::vector<EventListener> taking;
        {
            std::lock_guard hold{mutex_};
            for (const auto& [id, entry] : listeners_)
                if (entry.first == event) taking.push_back(entry.second);
        }
        for (const auto& listener : taking)
            listener(payload);
        return taking.size();
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t last_ = 0;
    std::map<std::uint64_t, std::pair<std::string, EventListener>> listeners_;
};

}  // namespace shell
