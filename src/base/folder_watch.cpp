#include "base/folder_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstdint>

#include "base/files.hpp"

namespace base {
namespace {

constexpr std::uint32_t kChanges =
    IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& folder, Notifier& changed)
    : changed_(changed),
      system_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!system_.open() || !wake_.open() || has_nul(folder.native())) return;
    if (::inotify_add_watch(system_.get(), folder.c_str(), kChanges | IN_ONLYDIR) < 0) return;
    watching_ = true;
    thread_ = std::jthread{[this](std::stop_token stop) { wait(stop); }};
}

void FolderWatch::wait(const std::stop_token& stop) {
    const std::stop_callback ring{stop, [this] {
                                      const std::uint64_t one = 1;
                                      (void)!::write(wake_.get(), &one, sizeof one);
                                  }};
    alignas(inotify_event) char events[4096];
    while (!stop.stop_requested()) {
        pollfd watched[] = {{system_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        bool told = false;
        // Every event waiting is read at once: one wake stands for them all.
        while (::read(system_.get(), events, sizeof events) > 0)
            told = true;
        if (told) changed_.notify();
    }
}

}  // namespace base
