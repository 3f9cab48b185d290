#include "shell/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stop_token>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/home.hpp"
#include "base/say.hpp"
#include "base/threads.hpp"
#include "shell/paths.hpp"

namespace shell::instance {

namespace fs = std::filesystem;

namespace {

// How long a launch waits for the first's answer.
constexpr int kAnswerSeconds = 5;

using Steady = std::chrono::steady_clock;

std::string reason(int number) {
    return base::error_text(number);
}

void set_timeout(int fd, int option, int seconds) {
    const timeval limit{.tv_sec = seconds, .tv_usec = 0};
    (void)::setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// The socket's address through the folder's descriptor: short whatever the folder's own path.
std::optional<sockaddr_un> address(int folder) {
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string path = (base::through(folder) / kSocket).string();
    if (path.size() >= sizeof where.sun_path) return std::nullopt;
    std::memcpy(where.sun_path, path.c_str(), path.size() + 1);
    return where;
}

base::Fd stream_socket() {
    return base::Fd{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// The first's end: one thread hears every later launch at once, each with the whole of its message due
// within the limit, so that one slow process cannot hold the channel while a real launch waits. The limit is
// real time on purpose: it bounds another process's bytes, not a rule of this program's, so it reads the
// steady clock. Messages taken are handed on one after another on a worker of their own.
class Listening final : public Listener {
public:
    Listening(base::Fd socket, std::function<void(Message)> on_launch, std::chrono::milliseconds limit)
        : socket_(std::move(socket)), on_launch_(std::move(on_launch)), limit_(limit) {
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }

    ~Listening() override {
        thread_.request_stop();
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
    }

private:
    // A later launch being heard: what it sent so far, and when the whole is due.
    struct Peer {
        base::Fd fd;
        std::string bytes;
        Steady::time_point due;
    };

    void serve(std::stop_token stop) {
        std::deque<Peer> peers;  // in the order they came, so the first is the first due
        while (!stop.stop_requested()) {
            const auto now = Steady::now();
            while (!peers.empty() && peers.front().due <= now) {
                base::say(kDropped, kTooSlow);
                peers.pop_front();
            }
            std::vector<pollfd> watched{{.fd = wake_.get(), .events = POLLIN, .revents = 0},
                                        {.fd = socket_.get(), .events = POLLIN, .revents = 0}};
            for (const Peer& peer : peers)
                watched.push_back({.fd = peer.fd.get(), .events = POLLIN, .revents = 0});
            int wait = -1;
            if (!peers.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(peers.front().due - now);
                wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count() + 1, 60'000));
            }
            if (::poll(watched.data(), watched.size(), wait) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (watched[0].revents != 0) return;
            // Back to front, so that a peer let go leaves the places of those before it as they were.
            for (std::size_t at = peers.size(); at-- > 0;)
                if (watched[at + 2].revents != 0 && !hear(peers[at]))
                    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(at));
            if (watched[1].revents != 0) {
                auto peer = accept_one();
                if (!peer) continue;
                // The oldest goes to make room: it is the first due, and a launch that is real comes now.
                if (peers.size() >= kMostHeard) {
                    base::say(kDropped, kTooSlow);
                    peers.pop_front();
                }
                peers.push_back(std::move(*peer));
            }
        }
    }

    std::optional<Peer> accept_one() {
        base::Fd peer{::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
        if (!peer.open()) return std::nullopt;
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
            !peer_allowed(credentials.uid, ::geteuid())) {
            base::say(kDropped, fmt::format(kOtherUser, credentials.uid));
            return std::nullopt;
        }
        return Peer{.fd = std::move(peer), .bytes = {}, .due = Steady::now() + limit_};
    }

    // Reads what the peer sent; false once it is done with (its message taken or dropped).
    bool hear(Peer& peer) {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(peer.fd.get(), buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (got < 0) {
                base::say(kDropped, kGarbled);
                return false;
            }
            if (got == 0) {
                take(peer);
                return false;
            }
            peer.bytes.append(buffer, static_cast<std::size_t>(got));
            if (peer.bytes.size() > kLongest) {
                base::say(kDropped, fmt::format(kTooLong, kLongest));
                return false;
            }
        }
    }

    // The peer ended its side: its message is handed on, and it is told.
    void take(Peer& peer) {
        // A peer that says nothing only asked whether this launch listens.
        if (peer.bytes.empty()) return;
        auto message = decode(peer.bytes);
        if (!message) {
            base::say(kDropped, kGarbled);
            return;
        }
        (void)send_all(peer.fd.get(), std::string_view{&kTaken, 1});
        (void)worker_.post(
            [this, message = std::move(*message)]() mutable { on_launch_(std::move(message)); });
    }

    base::Fd socket_;
    std::function<void(Message)> on_launch_;
    const std::chrono::milliseconds limit_;
    base::Fd wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // told when the listener ends
    base::Lane worker_;                                        // one launch after another, each to its end
    std::jthread thread_;
};

enum class Reached { taken, nobody, silent };

// Hands the message to whoever listens on the folder's socket.
Reached hand_over(int folder, const Message& own) {
    const auto where = address(folder);
    base::Fd fd = stream_socket();
    if (!where || !fd.open()) return Reached::nobody;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0)
        return Reached::nobody;
    set_timeout(fd.get(), SO_SNDTIMEO, kAnswerSeconds);
    set_timeout(fd.get(), SO_RCVTIMEO, kAnswerSeconds);
    if (!send_all(fd.get(), encode(own)) || ::shutdown(fd.get(), SHUT_WR) != 0) return Reached::silent;
    char answer = 0;
    for (;;) {
        const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        return got == 1 && answer == kTaken ? Reached::taken : Reached::silent;
    }
}

Claimed no_channel(std::string_view why) {
    base::say(kNoChannel, why);
    return {};
}

}  // namespace

std::string encode(const Message& message) {
    std::string bytes = message.working_folder;
    bytes.push_back('\0');
    for (const auto& argument : message.arguments) {
        bytes += argument;
        bytes.push_back('\0');
    }
    return bytes;
}

std::optional<Message> decode(std::string_view bytes) {
    if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
    std::vector<std::string> fields;
    while (!bytes.empty()) {
        const auto end = bytes.find('\0');
        fields.emplace_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    if (fields.size() < 2) return std::nullopt;
    Message message{.arguments = {}, .working_folder = std::move(fields.front())};
    message.arguments.assign(std::make_move_iterator(fields.begin() + 1),
                             std::make_move_iterator(fields.end()));
    return message;
}

bool peer_allowed(uid_t peer, uid_t own) {
    return peer == own;
}

std::optional<fs::path> place(const char* runtime, std::string_view identifier,
                              const std::optional<fs::path>& config_folder) {
    if (runtime && *runtime && fs::path(runtime).is_absolute()) {
        struct stat info {};
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
            return fs::path(runtime) / identifier;
    }
    if (!config_folder) return std::nullopt;
    return *config_folder / kFallback;
}

std::expected<base::Fd, std::string> open_folder(const fs::path& folder) {
    if (base::has_nul(folder.native())) return std::unexpected(reason(EINVAL));
    (void)base::make_private_folder(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(reason(errno));
    base::Fd fd{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (!fd.open()) return std::unexpected(fmt::format("{}: {}", folder.string(), reason(errno)));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(reason(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::unexpected(fmt::format("{} is not a folder of this user's", folder.string()));
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return std::unexpected(reason(errno));
    return fd;
}

Claimed claim(const fs::path& folder, const Message& own, std::function<void(Message message)> on_launch,
              std::chrono::milliseconds limit) {
    auto opened = open_folder(folder);
    if (!opened) return no_channel(opened.error());
    const int dir = opened->get();
    base::Fd lock{::openat(dir, std::string(kLock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!lock.open()) return no_channel(reason(errno));
    // Held only while this launch decides: the one after waits here, then finds the socket listening.
    while (::flock(lock.get(), LOCK_EX) != 0)
        if (errno != EINTR) return no_channel(reason(errno));

    switch (hand_over(dir, own)) {
        case Reached::taken:
            return {.forwarded = true, .listener = nullptr};
        case Reached::silent:
            return no_channel("the running launch did not answer");
        case Reached::nobody:
            break;
    }
    // Nobody listens: a socket still there was left by a launch that ended.
    if (::unlinkat(dir, std::string(kSocket).c_str(), 0) != 0 && errno != ENOENT)
        return no_channel(reason(errno));
    const auto where = address(dir);
    base::Fd socket = stream_socket();
    if (!where || !socket.open()) return no_channel(reason(errno));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0 ||
        ::listen(socket.get(), 16) != 0)
        return no_channel(reason(errno));
    return {.forwarded = false,
            .listener = std::make_unique<Listening>(std::move(socket), std::move(on_launch), limit)};
}

Claimed claim(std::string_view identifier, const Message& own,
              std::function<void(Message message)> on_launch) {
    const auto folder = place(std::getenv("XDG_RUNTIME_DIR"), identifier, config_folder(identifier));
    if (!folder) return no_channel("there is no home folder");
    return claim(*folder, own, std::move(on_launch));
}

bool answering(const fs::path& folder) {
    if (base::has_nul(folder.native())) return false;
    base::Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    if (!dir.open() || ::fstat(dir.get(), &info) != 0 || info.st_uid != ::geteuid()) return false;
    // Beside a launch that decides now, which holds the lock alone until it listens or has handed over.
    base::Fd lock{::openat(dir.get(), std::string(kLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (lock.open())
        while (::flock(lock.get(), LOCK_SH) != 0 && errno == EINTR) {
        }
    const auto where = address(dir.get());
    base::Fd fd = stream_socket();
    return where && fd.open() &&
           ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) == 0;
}

bool answering(std::string_view identifier) {
    const auto folder = place(std::getenv("XDG_RUNTIME_DIR"), identifier, config_folder(identifier));
    return folder && answering(*folder);
}

}  // namespace shell::instance
