#include "support/smtp_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace test_support {
namespace {

// How long `await` waits, and how often the server looks whether it is to end.
constexpr auto kSmtpWait = std::chrono::seconds(60);
constexpr int kSmtpLook = 100;  // milliseconds

// The address between a command's angle brackets ("MAIL FROM:<a@b> SIZE=10" gives a@b).
std::string bracketed(std::string_view line) {
    const auto open = line.find('<');
    const auto close = line.find('>', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    return std::string(line.substr(open + 1, close - open - 1));
}

bool said_to(int peer, std::string_view text) {
    return ::send(peer, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace

SmtpServer::SmtpServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the mail server could not listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

SmtpServer::~SmtpServer() {
    thread_.request_stop();
    thread_ = {};
    ::close(fd_);
}

void SmtpServer::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&waiting, 1, kSmtpLook) <= 0) continue;
        const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        {
            std::unique_lock hold{mutex_};
            ++connections_;
            came_.notify_all();
            came_.wait_for(hold, kSmtpWait, [&] { return !held_ || stop.stop_requested(); });
        }
        converse(peer);
        ::close(peer);
    }
}

void SmtpServer::converse(int peer) {
    if (!said_to(peer, "220 stand-in ESMTP\r\n")) return;
    std::string pending;
    Received message;
    bool in_data = false;
    char buffer[4096];
    for (;;) {
        const auto end = pending.find("\r\n");
        if (end == std::string::npos) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (in_data) {
            if (line == ".") {
                in_data = false;
                {
                    const std::lock_guard hold{mutex_};
                    received_.push_back(std::move(message));
                }
                came_.notify_all();
                message = {};
                if (!said_to(peer, "250 2.0.0 queued\r\n")) return;
            } else {
                message.data += (line.starts_with('.') ? line.substr(1) : line) + "\r\n";
            }
            continue;
        }
        std::string verb = line.substr(0, 4);
        for (char& c : verb)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string_view answer = "250 2.0.0 ok\r\n";
        if (verb == "EHLO") {
            answer = "250-stand-in\r\n250 8BITMIME\r\n";
        } else if (verb == "MAIL") {
            message.from = bracketed(line);
        } else if (verb == "RCPT") {
            message.to.push_back(bracketed(line));
        } else if (verb == "DATA") {
            in_data = true;
            answer = "354 go on\r\n";
        } else if (verb == "QUIT") {
            said_to(peer, "221 2.0.0 bye\r\n");
            return;
        }
        if (!said_to(peer, answer)) return;
    }
}

std::vector<SmtpServer::Received> SmtpServer::await(std::size_t count) {
    std::unique_lock hold{mutex_};
    came_.wait_for(hold, kSmtpWait, [&] { return received_.size() >= count; });
    return received_;
}

void SmtpServer::hold() {
    const std::lock_guard hold{mutex_};
    held_ = true;
}

void SmtpServer::let_go() {
    {
        const std::lock_guard hold{mutex_};
        held_ = false;
    }
    came_.notify_all();
}

bool SmtpServer::await_connection() {
    std::unique_lock hold{mutex_};
    return came_.wait_for(hold, kSmtpWait, [&] { return connections_ > 0; });
}

std::vector<SmtpServer::Received> SmtpServer::received() {
    const std::lock_guard hold{mutex_};
    return received_;
}

}  // namespace test_support
