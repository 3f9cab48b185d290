// A server on 127.0.0.1 that answers one connection with bytes given as they stand (a body cut short, a
// header a library would tidy away) and keeps the request exactly as it came.
#pragma once

#include <future>
#include <string>
#include <thread>

namespace test_support {

class RawServer {
public:
    // `answer` is written once the request's header has arrived; the connection is then closed.
    explicit RawServer(std::string answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string api() const;
    // The request's header as it arrived: the request line and the header lines, each ending in CRLF; empty
    // when none came.
    std::string request();

private:
    int fd_;
    int port_ = 0;
    std::future<std::string> request_;
};

}  // namespace test_support
