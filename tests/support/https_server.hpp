// A loopback HTTPS server for tests and benchmarks: a certificate for 127.0.0.1 (and localhost, the name of
// another host that reaches it) is made for it when it starts (by `openssl req`), and a client trusts it only
// when handed `authority()`. It serves bodies of a given
// length, announced or not, that may stop short or go quiet part-way, and redirects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/executor.hpp"

namespace test_support {

struct Served {
    int status = 200;
    // The bytes sent: `length` bytes of `pattern` repeated.
    std::uint64_t length = 0;
    std::string pattern = "0123456789abcdef";
    // The Content-Length announced; `length` when not given. Announcing more than is sent cuts the body
    // short.
    std::optional<std::uint64_t> announced = std::nullopt;
    // Sent in chunks, with no length announced at all.
    bool chunked = false;
    // Once `length` bytes are sent the connection stays open with nothing more on it, until the server ends
    // (announce more than `length`, or the body is whole).
    bool then_quiet = false;
};

class HttpsServer {
public:
    // The certificate and its key are written into `folder`.
    explicit HttpsServer(const std::filesystem::path& folder);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "https://127.0.0.1:<port>".
    std::string base() const;
    // "https://localhost:<port>": the same server, reached as another host, which its certificate names too.
    std::string by_another_name() const;
    // The certificate to trust (a PEM file): the server's own, which vouches for itself.
    const std::filesystem::path& authority() const;

    // How GETs of the path are answered from now on.
    void serve(std::string path, Served served);
    // A GET of the path is sent on to `location` with the status.
    void redirect(std::string path, std::string location, int status = 302);

    // The requests as they came, in order.
    std::vector<Recorded> requests() const;

    // Bytes `pattern` repeated to `length`: what `serve` sends.
    static std::string bytes(const Served& served);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace test_support
