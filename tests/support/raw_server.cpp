#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

RawServer::RawServer(std::string answer) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the raw server could not listen");
    port_ = ntohs(address.sin_port);
    request_ = std::async(std::launch::async, [fd = fd_, answer = std::move(answer)] {
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return std::string{};
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(peer);
        const auto end = request.find("\r\n\r\n");
        return end == std::string::npos ? request : request.substr(0, end + 2);
    });
}

RawServer::~RawServer() {
    // Wakes an accept that is still waiting.
    ::shutdown(fd_, SHUT_RDWR);
    if (request_.valid()) request_.wait();
    ::close(fd_);
}

std::string RawServer::api() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string RawServer::request() {
    return request_.valid() ? request_.get() : std::string{};
}

}  // namespace test_support
