#include "support/compositor.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "support/processes.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kSocket = "wayland-test";

// Whether a client can connect to the socket: it exists and the compositor listens on it.
bool listening(const fs::path& socket) {
    const int end = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (end < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path) {
        ::close(end);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const bool connected = ::connect(end, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(end);
    return connected;
}

}  // namespace

Compositor::Compositor() {
    if (!fs::exists(kWeston)) {
        why_ = "weston is not installed (scripts/deps installs it)";
        return;
    }
    const fs::path log = runtime_.path() / "weston.log";
    // Its shell's helpers and settings from the machine's shared folders, which the desktop session hides.
    auto started =
        base::proc::start({.program = kWeston,
                           .args = {"--backend=headless-backend.so", std::string{"--socket="} + kSocket,
                                    "--idle-time=0", "--no-config", "--log=" + log.string()},
                           .env = {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                                   {"XDG_CONFIG_DIRS", "/etc/xdg"},
                                   {"XDG_DATA_DIRS", "/usr/share"}},
                           .detached = true});
    if (!started) {
        why_ = "weston could not be started: " + started.error();
        return;
    }
    started_ = std::move(*started);
    const fs::path socket = runtime_.path() / kSocket;
    up_ = eventually([&] { return listening(socket) || started_.ended().has_value(); }) && listening(socket);
    if (!up_) why_ = "weston did not take connections: " + read_file(log);
}

Compositor::~Compositor() {
    if (started_.pid() == 0) return;
    started_.signal(SIGTERM);
    if (!ends(started_)) started_.signal(SIGKILL);
    started_.end();
}

std::vector<std::pair<std::string, std::string>> Compositor::session() const {
    return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
            {"WAYLAND_DISPLAY", kSocket},
            {"XDG_SESSION_TYPE", "wayland"}};
}

}  // namespace test_support
