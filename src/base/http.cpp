#include "base/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <libssh2.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"

namespace base::http {
namespace {

// The piece size of a body taken piece by piece.
constexpr long kReaderBuffer = 512L * 1024;

using namespace std::chrono_literals;

// How long one wait for network activity lasts at most; a stop request wakes it at once anyway.
constexpr int kPollMs = 1000;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Requests speak HTTP alone, never SSH; libcurl readies libssh2 all the same, and libssh2 would ready
        // OpenSSL, bringing in more than a megabyte of it that nothing here uses. Readied first without its
        // cryptography, libssh2 is not readied again; OpenSSL readies itself whenever it is first used.
        libssh2_init(LIBSSH2_INIT_NO_CRYPTO);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// A header line must not be able to start another header or end the head.
bool one_line(std::string_view text) {
    return text.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

bool token(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f ||
            std::string_view{"()<>@,;:\\\"/[]?={}"}.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* lines = nullptr;
    curl_slist* pinned = nullptr;  // names resolved here, not by the system
    ~Easy() {
        curl_slist_free_all(pinned);
        curl_slist_free_all(lines);
        if (handle) curl_easy_cleanup(handle);
    }
    // False when curl could not keep the line.
    bool add(const std::string& line) { return append(lines, line); }
    // False when curl could not keep the entry ("host:port:address,address").
    bool pin(const std::string& entry) { return append(pinned, entry); }

private:
    static bool append(curl_slist*& list, const std::string& text) {
        curl_slist* grown = curl_slist_append(list, text.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
};

// A multi handle holds the connections its transfers opened, so it is what a client keeps between requests.
struct MultiHandle {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using Connections = std::unique_ptr<CURLM, MultiHandle>;

// Every connection's socket is opened close-on-exec: a program started meanwhile, by us or by a library
// that passes on what it finds open (the web pages' processes), would otherwise hold the connection, and
// whatever was sent on it, for as long as it lives.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

Connections new_connections() { return Connections{curl_multi_init()}; }

// What the transfer's callbacks fill.
struct Transfer {
    Response response;
    const Reader* reader = nullptr;
    const HeadReader* on_head = nullptr;
    std::optional<std::size_t> most;  // of the body kept
    bool too_large = false;
    // The final head has ended: trailers after a chunked body end with a blank line too.
    bool headed = false;
    bool stopped = false;

    // For redirects and the quiet limit.
    std::string url;                       // where this request went
    bool follows = false;                  // this request may follow a redirect
    bool same_server = false;              // only to the server `url` names
    std::optional<std::string> follow_to;  // the https address this response redirects to, to be followed
    std::chrono::steady_clock::time_point heard =
        std::chrono::steady_clock::now();  // the last byte's arrival or departure

    // The body sent from a file, read as curl asks for it; the system's error number of a read that failed.
    int body_fd = -1;
    int read_failed = 0;
    const Progress* progress = nullptr;
    Transferred told;
};

// Hands curl the next piece of the body file; a read that fails aborts the transfer.
std::size_t on_send(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    for (;;) {
        const ssize_t got = ::read(transfer.body_fd, buffer, size * count);
        if (got >= 0) {
            if (got > 0) transfer.heard = std::chrono::steady_clock::now();
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) continue;
        // The file was opened non-blocking, but a regular file never answers EAGAIN.
        transfer.read_failed = errno;
        return CURL_READFUNC_ABORT;
    }
}

// Tells the request's progress whenever a count moved.
int on_progress(void* user, curl_off_t to_receive, curl_off_t received, curl_off_t to_send, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto count = [](curl_off_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0u; };
    const Transferred now{count(sent), count(to_send), count(received), count(to_receive)};
    if (now != transfer.told) {
        if (now.sent != transfer.told.sent) transfer.heard = std::chrono::steady_clock::now();
        transfer.told = now;
        (*transfer.progress)(now);
    }
    return 0;
}

bool redirect_status(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the head that just ended redirects to, when that is to be followed: an https address, on the same
// server when the request asks so.
std::optional<std::string> to_follow(const Transfer& transfer) {
    if (!transfer.follows || !redirect_status(transfer.response.status)) return std::nullopt;
    const auto location = transfer.response.header("Location");
    if (!location) return std::nullopt;
    const auto target = url::resolve(transfer.url, *location);
    if (!target || target->scheme != "https") return std::nullopt;
    if (transfer.same_server) {
        const auto here = url::parse(transfer.url);
        if (!here || here->host != target->host || here->reached_port != target->reached_port)
            return std::nullopt;
    }
    return target->text;
}

// The code of a status line ("HTTP/1.1 200 OK", "HTTP/2 204"); 0 when it has none.
std::uint16_t status_of(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    std::uint16_t code = 0;
    for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = static_cast<std::uint16_t>(code * 10 + (c - '0'));
    }
    return code;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer.heard = std::chrono::steady_clock::now();
    if (transfer.follow_to) return bytes;  // a redirect's own body says nothing
    if (*transfer.reader) {
        if (!(*transfer.reader)(std::string_view{data, bytes})) {
            transfer.stopped = true;
            return bytes == 0 ? 1 : 0;  // any count but the one given ends the transfer
        }
    } else if (transfer.most && bytes > *transfer.most - transfer.response.body.size()) {
        transfer.too_large = true;
        return bytes == 0 ? 1 : 0;
    } else {
        transfer.response.body.append(data, bytes);
    }
    return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line{data, bytes};
    transfer.heard = std::chrono::steady_clock::now();
    // Each status line starts a new response (an interim 100 Continue comes before the real one).
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear();
        transfer.response.status = status_of(line);
        return bytes;
    }
    // The blank line ends a head; only the final response's is shown to the head reader.
    if (text::trim(line).empty()) {
        if (transfer.headed || transfer.response.status < 200) return bytes;
        transfer.headed = true;
        // A redirect that is followed is no answer of its own.
        if ((transfer.follow_to = to_follow(transfer))) return bytes;
        if (*transfer.on_head && !(*transfer.on_head)(transfer.response)) {
            transfer.stopped = true;
            return 0;  // any count but the one given ends the transfer
        }
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    transfer.response.headers.push_back(
        {std::string(text::trim(line.substr(0, colon))), std::string(text::trim(line.substr(colon + 1)))});
    return bytes;
}

Failure::Kind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Failure::Kind::timed_out;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return Failure::Kind::no_answer;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Failure::Kind::invalid;
        case CURLE_FILESIZE_EXCEEDED:
            return Failure::Kind::too_large;
        default:
            return Failure::Kind::broken;
    }
}

std::unexpected<Failure> failed(Failure::Kind kind, std::string why) {
    return std::unexpected(Failure{kind, std::move(why)});
}

// Why a quiet connection was given up: "nothing arrived for 90 s".
std::string went_quiet(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) return fmt::format("nothing arrived for {} s", limit.count() / 1000);
    return fmt::format("nothing arrived for {} ms", limit.count());
}

std::string address(const Request& request) {
    if (request.query.empty()) return request.url;
    return request.url + (request.url.find('?') == std::string::npos ? '?' : '&') +
           url::form_query(request.query);
}

}  // namespace

// The multi handles of a client's finished requests, each with the connections it keeps open; a request
// takes one (the one freed last, whose connections are the likeliest to be alive) and gives it back when it
// ends.
struct Client::Kept {
    std::mutex mutex;
    std::vector<Connections> idle;

    Connections take() {
        {
            std::lock_guard hold{mutex};
            if (!idle.empty()) {
                Connections last = std::move(idle.back());
                idle.pop_back();
                return last;
            }
        }
        return new_connections();
    }
    // Closed when enough are kept already (on return, outside the lock).
    void give_back(Connections connections) {
        std::lock_guard hold{mutex};
        if (idle.size() < kMostIdle) idle.push_back(std::move(connections));
    }
};

namespace {

// A request's hold on a client's connections for as long as it runs; they go back when it ends, without its
// transfer, whose connection is closed unless it ended whole.
class Borrowed {
public:
    explicit Borrowed(Client::Kept& kept) : kept_(kept), connections_(kept.take()) {}
    ~Borrowed() {
        if (!connections_) return;
        if (easy_) curl_multi_remove_handle(connections_.get(), easy_);
        kept_.give_back(std::move(connections_));
    }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;

    CURLM* handle() const { return connections_.get(); }
    // The transfer added, removed again when the request ends.
    void adding(CURL* easy) { easy_ = easy; }

private:
    Client::Kept& kept_;
    Connections connections_;
    CURL* easy_ = nullptr;
};

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& header : headers)
        if (text::ascii_iequal(header.name, name)) return std::string_view{header.value};
    return std::nullopt;
}

Hook<void()> waiting_on_network;

Client::Client(std::chrono::milliseconds limit) : limit_(limit), kept_(std::make_shared<Kept>()) {
    global_init();
}

std::expected<Response, Failure> Client::send(const Request& request) const {
    if (!token(request.method)) return failed(Failure::Kind::invalid, "the method is not a token");
    for (const auto& header : request.headers)
        if (!token(header.name) || !one_line(header.value))
            return failed(Failure::Kind::invalid, "a header is not one line");
    for (const auto* value : {request.bearer ? &*request.bearer : nullptr,
                              request.if_none_match ? &*request.if_none_match : nullptr,
                              request.if_match ? &*request.if_match : nullptr, &request.content_type})
        if (value && !one_line(*value)) return failed(Failure::Kind::invalid, "a header is not one line");
    std::string url = address(request);
    if (!one_line(url)) return failed(Failure::Kind::invalid, "the address is not one line");

    waiting_on_network();
    for (int hop = 0;; ++hop) {
        const bool follows = request.method == "GET" && hop < request.https_redirects;
        std::optional<std::string> next;
        auto response = exchange(request, url, hop == 0, follows ? &next : nullptr);
        if (!response || !next) return response;
        url = std::move(*next);
    }
}

std::expected<Response, Failure> Client::exchange(const Request& request, const std::string& url, bool first,
                                                  std::optional<std::string>* follow_to) const {
    // What curl writes into lives longer than the handles that write it.
    Transfer transfer;
    transfer.reader = &request.reader;
    transfer.on_head = &request.on_head;
    transfer.url = url;
    transfer.follows = follow_to != nullptr;
    transfer.same_server = request.same_server;
    if (!request.reader) transfer.most = request.most;
    char error[CURL_ERROR_SIZE] = {};
    std::optional<RegularFile> body_file;
    if (first && request.body_file) {
        auto opened = open_regular(*request.body_file);
        if (!opened)
            return failed(Failure::Kind::invalid,
                          fmt::format("the body's file cannot be read: {}", std::strerror(opened.error())));
        body_file.emplace(std::move(*opened));
        transfer.body_fd = body_file->fd.get();
    }

    // The transfer leaves the connections (and they go back to the client) before it is cleaned up, and
    // both go before what the transfer writes into.
    Easy easy;
    Borrowed multi{*kept_};
    if (!easy.handle || !multi.handle()) return failed(Failure::Kind::broken, "could not start a request");

    // Every header line goes through the list; an empty value after the colon removes curl's own header
    // of that name. A followed redirect goes out bare.
    bool lines_ok = true;
    if (first) {
        if (request.bearer) lines_ok &= easy.add("Authorization: Bearer " + *request.bearer);
        if (request.if_none_match) lines_ok &= easy.add("If-None-Match: " + *request.if_none_match);
        if (request.if_match) lines_ok &= easy.add("If-Match: " + *request.if_match);
        lines_ok &=
            easy.add("Content-Type:" + (request.content_type.empty() ? "" : " " + request.content_type));
        // Without this, curl waits for a 100 Continue before sending a larger body.
        lines_ok &= easy.add("Expect:");
        // A header whose value is empty is still sent: "name:" alone would remove it, "name;" is the form
        // that sends it with nothing after the colon.
        for (const auto& header : request.headers)
            lines_ok &=
                easy.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    if (!lines_ok) return failed(Failure::Kind::broken, "could not hold the headers");
    if (request.loopback_only) {
        const auto parsed = url::parse(url);
        if (!parsed || !url::loopback(parsed->host) || !parsed->reached_port)
            return failed(Failure::Kind::invalid, "the address is not on this computer");
        if (parsed->host == "localhost" &&
            !easy.pin("localhost:" + std::to_string(*parsed->reached_port) + ":127.0.0.1,[::1]"))
            return failed(Failure::Kind::broken, "could not hold the addresses");
    }

    const auto limit = request.limit.value_or(limit_);

    CURL* h = easy.handle;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    // An empty proxy is no proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // Redirects are followed here, one request at a time, never by curl.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    if (request.connect_limit)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
    if (request.authorities) {
        curl_easy_setopt(h, CURLOPT_CAINFO, request.authorities->c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.lines);
    curl_easy_setopt(h, CURLOPT_RESOLVE, easy.pinned);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    // A body taken piece by piece is usually a large download: larger pieces mean fewer writes.
    if (request.reader) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReaderBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // An announced length past the bound ends the request before any of the body comes.
    if (transfer.most)
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*transfer.most));
    // Only a GET follows a redirect, so every request after the first is one.
    if (request.method == "GET" || !first) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        if (request.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (body_file) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_file->info.st_size));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, on_send);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
    } else if (first && (request.body || (request.method != "GET" && request.method != "HEAD"))) {
        const std::string_view body = request.body ? std::string_view{*request.body} : std::string_view{};
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }

    if (request.progress) {
        transfer.progress = &request.progress;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }

    if (curl_multi_add_handle(multi.handle(), h) != CURLM_OK)
        return failed(Failure::Kind::broken, "could not start a request");
    multi.adding(h);

    // The wait below sleeps in curl; a stop request from another thread wakes it.
    std::stop_callback wake{request.stop, [&multi] { curl_multi_wakeup(multi.handle()); }};
    transfer.heard = std::chrono::steady_clock::now();
    for (;;) {
        if (request.stop.stop_requested())
            return failed(Failure::Kind::cancelled, "the request was cancelled");
        int running = 0;
        if (curl_multi_perform(multi.handle(), &running) != CURLM_OK)
            return failed(Failure::Kind::broken, "the request failed");
        if (running == 0) break;
        if (request.caught_up && !request.caught_up()) {
            transfer.stopped = true;
            break;
        }
        int wait_ms = kPollMs;
        if (request.quiet_limit) {
            const auto quiet = std::chrono::steady_clock::now() - transfer.heard;
            if (quiet >= *request.quiet_limit)
                return failed(Failure::Kind::timed_out, went_quiet(*request.quiet_limit));
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*request.quiet_limit - quiet);
            wait_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait_ms, left.count()));
        }
        if (curl_multi_poll(multi.handle(), nullptr, 0, wait_ms, nullptr) != CURLM_OK)
            return failed(Failure::Kind::broken, "the request failed");
    }

    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.handle(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) code = message->data.result;

    if (transfer.stopped) return failed(Failure::Kind::stopped, "the reader ended the transfer");
    if (transfer.read_failed)
        return failed(Failure::Kind::broken, fmt::format("the body's file could not be read: {}",
                                                         std::strerror(transfer.read_failed)));
    if (transfer.too_large)
        return failed(Failure::Kind::too_large,
                      fmt::format("the answer holds more than the {} bytes kept", *transfer.most));
    if (code != CURLE_OK)
        return failed(kind_of(code), error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));

    if (follow_to && transfer.follow_to) *follow_to = std::move(transfer.follow_to);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<std::uint16_t>(status);
    return std::move(transfer.response);
}

Reader into_file(int fd, int* failed) {
    return [fd, failed](std::string_view piece) {
        auto wrote = write_all(fd, piece);
        if (!wrote && failed) *failed = wrote.error();
        return wrote.has_value();
    };
}

}  // namespace base::http

// Every socket pair this process makes is close-on-exec from the moment it exists. libcurl makes them without
// (one per multi handle, to be woken through, and one per name its resolver thread looks up), and the web
// pages' processes are started by a library that passes on whatever it finds open: one started while such a
// pair was open, however briefly, would hold it for as long as it lives. What a started program is meant to
// have is put onto its number in that program (dup2), which clears the flag there alone. Defined in the
// executable, this comes before the C library's for every library loaded into the process.
extern "C" int socketpair(int domain, int type, int protocol, int fds[2]) noexcept {
    return static_cast<int>(::syscall(SYS_socketpair, domain, type | SOCK_CLOEXEC, protocol, fds));
}
