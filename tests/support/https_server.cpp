#include "support/https_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/proc.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// The most of a body written in one go.
constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

struct HttpsServer::State {
    std::filesystem::path certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable cv;
    bool ending = false;
    std::vector<Recorded> requests;
};

std::string HttpsServer::bytes(const Served& served) {
    std::string out;
    out.reserve(served.length);
    while (out.size() < served.length)
        out.append(served.pattern, 0,
                   std::min<std::size_t>(served.pattern.size(), served.length - out.size()));
    return out;
}

HttpsServer::HttpsServer(const std::filesystem::path& folder) : state_(std::make_unique<State>()) {
    state_->certificate = folder / "server.pem";
    const auto key = folder / "server.key";
    const auto made = base::proc::run(
        {.program = "/usr/bin/openssl",
         .args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", key.string(), "-out", state_->certificate.string(), "-days", "2", "-subj",
                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
         .limit = 60s});
    if (!made.ok()) throw std::runtime_error("openssl req failed: " + made.why + made.err);
    state_->server = std::make_unique<httplib::SSLServer>(state_->certificate.c_str(), key.c_str());
    if (!state_->server->is_valid())
        throw std::runtime_error("the HTTPS server did not take its certificate");
    // Each answer goes out as it is written: a kept connection would otherwise wait on the client's delayed
    // acknowledgement between the head and the body.
    state_->server->set_tcp_nodelay(true);
    // Noted as each request comes in, before it is answered.
    state_->server->set_pre_routing_handler(
        [state = state_.get()](const httplib::Request& request, httplib::Response&) {
            Recorded recorded{.method = request.method, .path = request.path};
            for (const auto& [name, value] : request.headers)
                recorded.headers.emplace_back(name, value);
            std::lock_guard hold{state->mutex};
            state->requests.push_back(std::move(recorded));
            return httplib::Server::HandlerResponse::Unhandled;
        });
    state_->port = state_->server->bind_to_any_port("127.0.0.1");
    if (state_->port <= 0) throw std::runtime_error("the HTTPS server found no port");
    state_->thread = std::thread([server = state_->server.get()] { server->listen_after_bind(); });
    // The socket already listens, so nothing sent meanwhile is lost; waiting here only keeps `stop` from
    // coming before the loop has started.
    for (int i = 0; i < 10'000 && !state_->server->is_running(); ++i)
        std::this_thread::sleep_for(1ms);
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard hold{state_->mutex};
        state_->ending = true;
    }
    state_->cv.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string HttpsServer::base() const {
    return "https://127.0.0.1:" + std::to_string(state_->port);
}

std::string HttpsServer::by_another_name() const {
    return "https://localhost:" + std::to_string(state_->port);
}

const std::filesystem::path& HttpsServer::authority() const {
    return state_->certificate;
}

void HttpsServer::serve(std::string path, Served served) {
    State* state = state_.get();
    state_->server->Get(path, [state, served](const httplib::Request&, httplib::Response& response) {
        response.status = served.status;
        // Writes the body from `offset` on, up to `length`; then waits for the server's end when the body is
        // to go quiet. False ends the connection.
        auto write = [state, served](std::size_t offset, httplib::DataSink& sink) {
            const std::string piece = bytes(Served{.length = kPiece, .pattern = served.pattern});
            while (offset < served.length) {
                const std::size_t phase = offset % served.pattern.size();
                const std::size_t count =
                    std::min<std::uint64_t>(kPiece - served.pattern.size(), served.length - offset);
                if (!sink.write(piece.data() + phase, count)) return false;
                offset += count;
            }
            if (served.then_quiet) {
                std::unique_lock lock{state->mutex};
                state->cv.wait(lock, [state] { return state->ending; });
                return false;
            }
            return true;
        };
        if (served.chunked) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [write](std::size_t offset, httplib::DataSink& sink) {
                                                      if (!write(offset, sink)) return false;
                                                      sink.done();
                                                      return true;
                                                  });
            return;
        }
        const std::uint64_t announced = served.announced.value_or(served.length);
        response.set_content_provider(
            announced, "application/octet-stream",
            [write, served, announced](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (!write(offset, sink)) return false;
                // What was announced but never comes: the body is cut short.
                return served.length >= announced;
            });
    });
}

void HttpsServer::redirect(std::string path, std::string location, int status) {
    state_->server->Get(path, [location, status](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(location, status);
    });
}

std::vector<Recorded> HttpsServer::requests() const {
    std::lock_guard hold{state_->mutex};
    return state_->requests;
}

}  // namespace test_support
