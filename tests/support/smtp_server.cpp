#include "support/smtp_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

SmtpServer::SmtpServer(bool refusing_sign_in)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), refusing_sign_in_(refusing_sign_in) {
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
        converse(peer, stop);
        ::close(peer);
    }
}

void SmtpServer::converse(int peer, const std::stop_token& stop) {
    if (!said_to(peer, "220 stand-in ESMTP\r\n")) return;
    std::string pending;
    Received message;
    bool in_data = false;
    // The lines a sign-in still waits for before it is refused (LOGIN's name and password, PLAIN's answer).
    int signing_in = 0;
    char buffer[4096];
    for (;;) {
        const auto end = pending.find("\r\n");
        if (end == std::string::npos) {
            // A client that holds the connection open without a word does not hold the server's end.
            pollfd waiting{.fd = peer, .events = POLLIN, .revents = 0};
            if (::poll(&waiting, 1, kSmtpLook) == 0) {
                if (stop.stop_requested()) return;
                continue;
            }
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (signing_in > 0) {
            const std::string next =
                --signing_in > 0 ? "334 UGFzc3dvcmQ6\r\n" : std::string(kRefusal) + "\r\n";
            if (!said_to(peer, next)) return;
            continue;
        }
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
        std::string refusal = std::string(kRefusal) + "\r\n";
        if (verb == "EHLO") {
            answer = refusing_sign_in_ ? "250-stand-in\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"
                                       : "250-stand-in\r\n250 8BITMIME\r\n";
        } else if (verb == "AUTH" && refusing_sign_in_) {
            {
                const std::lock_guard hold{mutex_};
                ++sign_ins_;
            }
            // "AUTH PLAIN <answer>" is refused at once; "AUTH PLAIN" waits for its answer, "AUTH LOGIN" for
            // a name and a password.
            std::string mechanism = line.substr(std::min<std::size_t>(5, line.size()));
            for (char& c : mechanism)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (mechanism.starts_with("LOGIN")) {
                signing_in = mechanism == "LOGIN" ? 2 : 1;
                answer = mechanism == "LOGIN" ? "334 VXNlcm5hbWU6\r\n" : "334 UGFzc3dvcmQ6\r\n";
            } else if (mechanism == "PLAIN") {
                signing_in = 1;
                answer = "334 \r\n";
            } else {
                answer = refusal;
            }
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

std::size_t SmtpServer::sign_ins() {
    const std::lock_guard hold{mutex_};
    return sign_ins_;
}

std::vector<SmtpServer::Received> SmtpServer::received() {
    const std::lock_guard hold{mutex_};
    return received_;
}

}  // namespace test_support
