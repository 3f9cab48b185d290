#include "support/executor.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/text.hpp"

namespace test_support {
namespace {

constexpr auto kAwaitLimit = std::chrono::seconds{10};
// Connections waiting to be taken.
constexpr int kQueue = 256;

using Replies = std::function<Reply(const Recorded&)>;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (base::text::ascii_iequal(key, name)) return value;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Recorded::pairs() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (query.empty()) return out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = query.find('&', at);
        const std::string_view pair =
            std::string_view{query}.substr(at, end == std::string::npos ? end : end - at);
        const std::size_t eq = pair.find('=');
        out.emplace_back(form_decoded(pair.substr(0, eq)),
                         eq == std::string_view::npos ? std::string{} : form_decoded(pair.substr(eq + 1)));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

struct Executor::State {
    httplib::Server server;
    std::thread thread;
    std::string host;
    int port = 0;
    socket_t listening = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable cv;
    std::vector<Recorded> requests;
    std::map<std::pair<std::string, std::string>, Replies> replies;
    std::optional<base::Json> acts;
    std::vector<std::string> held_paths;
    std::size_t held = 0;
    bool released = false;

    httplib::Server::Handler handler() {
        return [this](const httplib::Request& request, httplib::Response& response) {
            Recorded recorded;
            recorded.method = request.method;
            const std::size_t mark = request.target.find('?');
            recorded.path = request.target.substr(0, mark);
            if (mark != std::string::npos) recorded.query = request.target.substr(mark + 1);
            for (const auto& [name, value] : request.headers)
                recorded.headers.emplace_back(name, value);
            recorded.body = request.body;
            recorded.peer = request.remote_port;

            Replies chosen;
            {
                std::unique_lock lock{mutex};
                requests.push_back(recorded);
                cv.notify_all();
                if (std::ranges::find(held_paths, recorded.path) != held_paths.end()) {
                    ++held;
                    cv.notify_all();
                    cv.wait(lock, [this] { return released; });
                    --held;
                }
                if (auto found = replies.find({recorded.method, recorded.path}); found != replies.end())
                    chosen = found->second;
            }
            const Reply reply = chosen ? chosen(recorded) : standard(recorded);
            response.status = reply.status;
            for (const auto& [name, value] : reply.headers)
                response.set_header(name, value);
            send(response, reply);
        };
    }

    void send(httplib::Response& response, const Reply& reply) {
        if (reply.file) {
            std::error_code error;
            const auto size = std::filesystem::file_size(*reply.file, error);
            auto file = std::make_shared<std::ifstream>(*reply.file, std::ios::binary);
            if (error || !*file) {
                response.status = 500;
                response.set_content("the reply's file cannot be read", "text/plain");
                return;
            }
            response.set_content_provider(
                size, reply.content_type,
                [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    static constexpr std::size_t kPiece = 1 << 16;
                    std::vector<char> piece(std::min(length, kPiece));
                    file->seekg(static_cast<std::streamoff>(offset));
                    file->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                    const auto got = static_cast<std::size_t>(file->gcount());
                    return got > 0 && sink.write(piece.data(), got);
                });
            return;
        }
        if (reply.trickle) {
            // The server plays a slow peer here: its own pace is the point, no rule of the program's.
            response.set_content_provider(reply.body.size(), reply.content_type,
                                          [body = reply.body, every = *reply.trickle](
                                              std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(every);
                                              return sink.write(body.data() + offset, 1);
                                          });
            return;
        }
        switch (reply.ending) {
            case Reply::Ending::whole:
                response.set_content(reply.body, reply.content_type.c_str());
                return;
            case Reply::Ending::cut:
                // A provider that gives up ends the connection, short of the announced length.
                response.set_content_provider(
                    reply.body.size(), reply.content_type,
                    [body = reply.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                        sink.write(body.data(), body.size() / 2);
                        return false;
                    });
                return;
            case Reply::Ending::open:
                response.set_chunked_content_provider(
                    reply.content_type,
                    [this, body = reply.body, sent = false](std::size_t, httplib::DataSink& sink) mutable {
                        if (!std::exchange(sent, true)) return sink.write(body.data(), body.size());
                        std::unique_lock lock{mutex};
                        cv.wait(lock, [this] { return released; });
                        sink.done();
                        return true;
                    });
                return;
        }
    }

    // The executor's own behaviour where the test set none.
    Reply standard(const Recorded& recorded) {
        if (recorded.method == "GET" && recorded.path == kActs) {
            std::lock_guard hold{mutex};
            base::Json reply = base::Json::object();
            reply["acts"] = acts ? std::move(*acts) : base::Json::array();
            acts.reset();
            return {.body = base::json::compact(reply).value_or("{}")};
        }
        if (recorded.method == "POST") return {};
        return {.status = 404, .body = R"({"error":{"message":"Not found."}})"};
    }

    bool await(const std::function<bool()>& done) const {
        std::unique_lock lock{mutex};
        return cv.wait_for(lock, kAwaitLimit, done);
    }
};

Executor::Executor(std::string host, Connections connections) : state_(std::make_unique<State>()) {
    state_->host = std::move(host);
    auto& server = state_->server;
    // Each answer goes out as it is written: a kept connection would otherwise wait on the client's delayed
    // acknowledgement between the head and the body.
    server.set_tcp_nodelay(true);
    // A kept connection holds a thread of the server until it is closed or a second has passed.
    if (connections == Connections::closed)
        server.set_keep_alive_max_count(1);
    else
        server.set_keep_alive_timeout(1);
    // The listening socket is kept, so that its queue of connections can be made longer once it listens.
    server.set_socket_options([this](socket_t sock) {
        httplib::default_socket_options(sock);
        state_->listening = sock;
    });
    const auto handler = state_->handler();
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    state_->port = server.bind_to_any_port(state_->host);
    if (state_->port < 0) return;
    // The library listens with a queue of five: a burst of acts posting their answers at once would wait
    // seconds for the connections the queue dropped to be tried again.
    ::listen(state_->listening, kQueue);
    state_->thread = std::thread([&server] { server.listen_after_bind(); });
    // The socket already listens, so nothing sent meanwhile is lost; waiting here only keeps `stop` from
    // coming before the loop has started.
    for (int i = 0; i < 10'000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

Executor::~Executor() {
    release();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string Executor::api() const {
    const bool v6 = state_->host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + state_->host + "]" : state_->host) + ":" + std::to_string(state_->port);
}

int Executor::port() const {
    return state_->port;
}

void Executor::hand_out(base::Json acts) {
    std::lock_guard hold{state_->mutex};
    state_->acts = std::move(acts);
}

void Executor::answer(std::string method, std::string path, Reply reply) {
    answer(std::move(method), std::move(path), [reply = std::move(reply)](const Recorded&) { return reply; });
}

void Executor::answer(std::string method, std::string path, std::function<Reply(const Recorded&)> replies) {
    std::lock_guard hold{state_->mutex};
    state_->replies[{std::move(method), std::move(path)}] = std::move(replies);
}

void Executor::hold(std::string path) {
    std::lock_guard hold{state_->mutex};
    state_->released = false;
    state_->held_paths.push_back(std::move(path));
}

void Executor::release() {
    {
        std::lock_guard hold{state_->mutex};
        state_->released = true;
        state_->held_paths.clear();
    }
    state_->cv.notify_all();
}

std::vector<Recorded> Executor::requests() const {
    std::lock_guard hold{state_->mutex};
    return state_->requests;
}

bool Executor::await_requests(std::size_t count) const {
    return state_->await([&] { return state_->requests.size() >= count; });
}

bool Executor::await_held(std::size_t count) const {
    return state_->await([&] { return state_->held >= count; });
}

}  // namespace test_support
