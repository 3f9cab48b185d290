#include "support/acts_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

namespace {

// How long a test waits for the program's answers, or for an event, before it fails: acts over a sanitizer
// build on a busy machine take a while.
constexpr auto kAnswersWithin = 90s;
constexpr auto kEventWithin = 30s;

// Whether a TCP connection to this computer's `port` from its port `peer` is open on the serving side, as
// /proc lists the connections (ports in hexadecimal after the address, then the state; 01 is open).
bool connected(int port, int peer) {
    for (const char* listing : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines{listing};
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields{line};
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto port_of = [](const std::string& address) {
                const auto colon = address.rfind(':');
                return colon == std::string::npos ? -1 : std::stoi(address.substr(colon + 1), nullptr, 16);
            };
            if (port_of(local) == port && port_of(remote) == peer && state == "01") return true;
        }
    }
    return false;
}

}  // namespace

Json act(std::string_view name, std::string_view call, Json arguments, Json more) {
    Json handed = {{"name", name},
                   {"call_id", call},
                   {"nonce", "n-" + std::string(call)},
                   {"by", "Ada"},
                   {"arguments", std::move(arguments)}};
    if (more.is_object())
        for (auto& [key, value] : more.items())
            handed[key] = std::move(value);
    return handed;
}

ActsProgram::ActsProgram() : polls_(program_.executor()) {}

bool ActsProgram::start(std::vector<std::pair<std::string, std::string>> env,
                        std::optional<std::filesystem::path> program, std::vector<std::string> args) {
    return launch(std::move(env), std::move(program), std::move(args)) && polls_.await(handed_).has_value();
}

bool ActsProgram::launch(std::vector<std::pair<std::string, std::string>> env,
                         std::optional<std::filesystem::path> program, std::vector<std::string> args) {
    handed_ = polls_.count();
    said_.clear();
    if (!program_.start(std::move(env), std::move(program), std::move(args))) return false;
    ::fcntl(program_.started().errors.get(), F_SETFL, O_NONBLOCK);
    return true;
}

bool ActsProgram::hand(const std::vector<Json>& acts) {
    if (!polls_.await(handed_)) return false;
    Json reply = {{"acts", Json::array()}};
    for (const auto& one : acts)
        reply["acts"].push_back(one);
    polls_.answer(handed_++, {.body = base::json::compact(reply).value_or("{}")});
    return true;
}

std::map<std::string, Json> ActsProgram::answers(const std::vector<std::string>& calls) {
    std::map<std::string, Json> found;
    const auto until = std::chrono::steady_clock::now() + kAnswersWithin;
    for (std::size_t count = 1; std::chrono::steady_clock::now() < until; ++count) {
        found.clear();
        for (const auto& request : executor().requests()) {
            if (request.method != "POST") continue;
            for (const auto& call : calls) {
                if (request.path != "/api/executor/acts/" + call) continue;
                if (auto body = base::json::parse(request.body)) found[call] = (*body)["result"];
            }
        }
        if (found.size() == calls.size()) return found;
        count = std::max(count, executor().requests().size() + 1);
        // Waits on the next request to arrive rather than on the clock.
        (void)executor().await_requests(count);
    }
    for (const auto& call : calls)
        if (!found.contains(call)) ADD_FAILURE() << "the program never answered " << call << "\n" << said();
    return found;
}

bool ActsProgram::answered(std::string_view call) {
    for (const auto& request : executor().requests())
        if (request.method == "POST" && request.path == "/api/executor/acts/" + std::string(call)) return true;
    return false;
}

bool ActsProgram::ask_to_end() {
    const auto waiting = polls_.await(handed_);
    if (!waiting) return false;
    const int port = executor().port();
    if (!connected(port, waiting->peer)) {
        ADD_FAILURE() << "the waiting poll's connection is not listed as open";
        return false;
    }
    program_.started().signal(SIGTERM);
    return eventually([&] { return !connected(port, waiting->peer); });
}

bool ActsProgram::end() {
    program_.started().signal(SIGTERM);
    return ends(program_.started()).has_value();
}

void ActsProgram::kill() {
    program_.started().signal(SIGKILL);
    EXPECT_TRUE(ends(program_.started()));
    // Each poll it left waiting holds one of the stand-in's few threads until it is answered: answered now, to
    // nobody, so that a program killed again and again never leaves the stand-in without a thread to take
    // the next program's answers.
    for (std::size_t waiting = handed_; waiting < polls_.count(); ++waiting)
        polls_.answer(waiting);
    handed_ = polls_.count();
}

const std::string& ActsProgram::said() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(program_.started().errors.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said_.append(buffer, static_cast<std::size_t>(got));
    }
    return said_;
}

Watched::Watched(const fs::path& folder, std::uint32_t events) : fd_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_.get(), folder.c_str(), events), 0) << folder;
}

bool Watched::await() {
    pollfd ready{.fd = fd_.get(), .events = POLLIN, .revents = 0};
    const int milliseconds = static_cast<int>(std::chrono::milliseconds(kEventWithin).count());
    if (::poll(&ready, 1, milliseconds) != 1) return false;
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    return ::read(fd_.get(), buffer, sizeof buffer) > 0;
}

void left_by_an_earlier_version(const fs::path& folder) {
    write_file(folder / fmt::format(".wenlox-erase-{}", base::uuid4()) / "Report" / "a.txt", "a");
    write_file(folder / fmt::format(".wenlox-erase-{}", base::uuid4()) / "Taken" / "b.txt", "b");
    write_file(folder / "Taken" / "new.txt", "made since");
}

std::vector<std::string> left_aside(const fs::path& folder) {
    std::vector<std::string> found;
    std::deque<fs::path> queue{folder};
    while (!queue.empty()) {
        const fs::path at = std::move(queue.front());
        queue.pop_front();
        std::error_code error;
        for (fs::directory_iterator entries{at, error}; !error && entries != fs::directory_iterator{};
             entries.increment(error)) {
            const std::string name = entries->path().filename().native();
            if (base::is_sibling(name) || name.starts_with(".wenlox-"))
                found.push_back(entries->path().lexically_relative(folder).native());
            if (entries->is_directory(error) && !entries->is_symlink(error)) queue.push_back(entries->path());
        }
    }
    return found;
}

}  // namespace test_support
