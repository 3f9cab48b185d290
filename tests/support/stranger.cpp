#include "support/stranger.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

namespace test_support {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr uid_t kStrangerUid = 65534;
constexpr auto kSaysWithin = std::chrono::seconds(60);

// The stranger's program: it binds and listens, or connects, and answers each line it is sent with what it
// heard.
constexpr std::string_view kStrangerScript = R"py(import socket, sys
what, path = sys.argv[1:3]
one = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    if what == "listen":
        one.bind(path)
        one.listen(16)
    else:
        one.connect(path)
except OSError as failed:
    print("refused %d" % failed.errno, flush=True)
    sys.exit(0)
print("listening" if what == "listen" else "connected", flush=True)
one.setblocking(False)
while sys.stdin.readline():
    connections = received = 0
    while True:
        try:
            peer, _ = one.accept()
        except OSError:
            break
        connections += 1
        peer.setblocking(False)
        try:
            received += len(peer.recv(1 << 16))
        except OSError:
            pass
    print("heard %d %d" % (connections, received), flush=True)
)py";

}  // namespace

bool Stranger::here() {
    return ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0;
}

Stranger::Stranger(std::string_view what, const std::filesystem::path& path) {
    auto started = base::proc::start(
        {.program = kSetpriv,
         .args = {fmt::format("--reuid={}", kStrangerUid), fmt::format("--regid={}", ::getegid()),
                  "--clear-groups", "/usr/bin/python3", "-I", "-c", std::string(kStrangerScript),
                  std::string(what), path.string()}});
    if (!started) {
        ADD_FAILURE() << started.error();
        return;
    }
    program_ = std::move(*started);
    if (what == "listen") listened_ = path;
}

Stranger::~Stranger() {
    program_.end();
    if (struct stat info{}; !listened_.empty() && ::lstat(listened_.c_str(), &info) == 0 &&
                            S_ISSOCK(info.st_mode) && info.st_uid == kStrangerUid)
        ::unlink(listened_.c_str());
}

std::string Stranger::said() {
    const auto until = std::chrono::steady_clock::now() + kSaysWithin;
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{.fd = program_.output.get(), .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) return {};
        char buffer[256];
        const ssize_t got = ::read(program_.output.get(), buffer, sizeof buffer);
        if (got <= 0) return {};
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string Stranger::heard() {
    if (!base::proc::write_all(program_.input, "tell\n")) return {};
    return said();
}

}  // namespace test_support
