// A mail server on 127.0.0.1 that takes whatever it is sent, as SMTP's simplest server does (no
// encryption, no sign-in), one connection after another, and keeps each message with its envelope: the
// stand-in for an account's way out. Made `refusing_sign_in`, it offers a sign-in (AUTH PLAIN and LOGIN) and
// refuses every one, counting them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

class SmtpServer {
public:
    struct Received {
        // The envelope: MAIL FROM's address and each RCPT TO's, without their angle brackets.
        std::string from;
        std::vector<std::string> to;
        // The message as it came, its lines ending in CRLF, the dots the protocol added taken off.
        std::string data;
    };

    // The words it refuses a sign-in with.
    static constexpr std::string_view kRefusal = "535 5.7.8 Authentication credentials invalid";

    explicit SmtpServer(bool refusing_sign_in = false);
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return port_; }
    // Waits, for a bounded while of real time, until `count` messages have come; those that came by then.
    std::vector<Received> await(std::size_t count);
    // Those that came so far.
    std::vector<Received> received();
    // How many times a sign-in was tried (AUTH).
    std::size_t sign_ins();

    // A server slow to greet: from now on each connection waits, before the server says a word, until
    // `let_go`.
    void hold();
    void let_go();
    // Waits, for a bounded while of real time, until a connection has come in; whether one did.
    bool await_connection();

private:
    void serve(std::stop_token stop);
    void converse(int peer, const std::stop_token& stop);

    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<Received> received_;
    bool held_ = false;            // under mutex_
    std::size_t connections_ = 0;  // under mutex_
    const bool refusing_sign_in_;
    std::size_t sign_ins_ = 0;  // under mutex_
    std::jthread thread_;
};

}  // namespace test_support
