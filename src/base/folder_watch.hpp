// A folder's changes as the system tells them (inotify): an entry made there, moved in or out, written or
// removed. A thread of the watch's own waits for the system's word and wakes the owner's `Notifier`; while
// nothing changes, it costs nothing.
#pragma once

#include <filesystem>
#include <stop_token>
#include <thread>

#include "base/fd.hpp"
#include "base/threads.hpp"

namespace base {

class FolderWatch {
public:
    // Watches `folder`, notifying `changed` after each batch of changes the system reports (and when the
    // system says it lost some); `changed` must outlive the watch.
    FolderWatch(const std::filesystem::path& folder, Notifier& changed);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Whether the system tells of the folder's changes; where it cannot (no such folder, no watches left),
    // the owner looks for itself now and then.
    bool watching() const { return watching_; }

private:
    void wait(const std::stop_token& stop);

    Notifier& changed_;
    Fd system_;  // the inotify instance
    Fd wake_;    // rings when the watch ends
    bool watching_ = false;
    std::jthread thread_;  // declared last: it ends first
};

}  // namespace base
