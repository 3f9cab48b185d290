#include "support/processes.hpp"

#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "base/family.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

using namespace std::chrono_literals;

constexpr auto kWithin = 60s;
constexpr auto kLookAgain = 5ms;

// A process's stat line, or nothing once it has gone.
std::string stat_of(const std::filesystem::path& folder) {
    return read_file(folder / "stat");
}

// The state letter in /proc/<pid>/stat, or nothing when there is no such process.
std::optional<char> process_state(pid_t pid) {
    const std::string stat = stat_of(std::filesystem::path{"/proc"} / std::to_string(pid));
    // "pid (name) state …": the name may hold anything, so the state is read after its ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    return stat[close + 2];
}

// The processes that still run whose parent and process group `wanted` picks.
std::vector<pid_t> running_where(const std::function<bool(pid_t parent, pid_t group)>& wanted) {
    std::vector<pid_t> running;
    std::error_code error;
    for (std::filesystem::directory_iterator it{"/proc", error}, end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = stat_of(it->path());
        // "pid (name) state ppid pgrp …": the name may hold anything, so the fields are read after its ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields{stat.substr(close + 1)};
        char state = 0;
        pid_t parent = 0, in_group = 0;
        if (!(fields >> state >> parent >> in_group)) continue;
        if (wanted(parent, in_group) && state != 'Z' && state != 'X') running.push_back(std::stoi(name));
    }
    return running;
}

}  // namespace

bool families_held_in_groups() {
    base::proc::Family family{""};
    auto sleeper = base::proc::start({.program = "/bin/sleep", .args = {"60"}, .family = &family});
    if (!sleeper) return false;
    sleeper->end();
    return family.contained();
}

bool process_runs(pid_t pid) {
    const auto state = process_state(pid);
    return state && *state != 'Z' && *state != 'X';
}

bool process_ends(pid_t pid) {
    return eventually([pid] { return !process_runs(pid); });
}

std::vector<pid_t> running_in_group(pid_t group) {
    return running_where([group](pid_t, pid_t in_group) { return in_group == group; });
}

std::vector<pid_t> running_children(pid_t parent) {
    return running_where([parent](pid_t of, pid_t) { return of == parent; });
}

std::vector<pid_t> running_below(pid_t pid) {
    std::vector<pid_t> below;
    for (const pid_t child : running_children(pid)) {
        below.push_back(child);
        for (const pid_t further : running_below(child))
            below.push_back(further);
    }
    return below;
}

std::vector<std::filesystem::path> listening_at(pid_t pid) {
    namespace fs = std::filesystem;
    const fs::path process = fs::path{"/proc"} / std::to_string(pid);
    // The sockets it holds, by their numbers in the system's listing.
    std::set<std::string> held;
    std::error_code error;
    for (fs::directory_iterator it{process / "fd", error}, end; !error && it != end; it.increment(error)) {
        const std::string target = fs::read_symlink(it->path(), error).string();
        if (!error && target.starts_with("socket:[") && target.ends_with("]"))
            held.insert(target.substr(8, target.size() - 9));
    }
    // Its namespace's Unix sockets: "Num RefCount Protocol Flags Type St Inode Path", a listening one's
    // flags holding the system's mark for accepting connections.
    constexpr unsigned long kAccepting = 0x10000;
    std::vector<fs::path> found;
    std::istringstream listed{read_file(process / "net" / "unix")};
    std::string line;
    std::getline(listed, line);
    while (std::getline(listed, line)) {
        std::istringstream fields{line};
        std::string number, references, protocol, flags, type, state, inode, path;
        if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> path)) continue;
        if ((std::stoul(flags, nullptr, 16) & kAccepting) && held.contains(inode) && path.starts_with("/"))
            found.emplace_back(path);
    }
    return found;
}

std::vector<std::string> shared_descriptors(pid_t program, pid_t child) {
    const auto numbers = [](pid_t pid) {
        std::vector<int> found;
        std::error_code error;
        for (std::filesystem::directory_iterator
                 it{std::filesystem::path{"/proc"} / std::to_string(pid) / "fd", error},
             end;
             !error && it != end; it.increment(error))
            found.push_back(std::stoi(it->path().filename().string()));
        return error ? std::nullopt : std::optional{found};
    };
    const auto own = numbers(program);
    const auto held = numbers(child);
    // A child that ended since it was found holds nothing any more.
    if (own && !held && !process_runs(child)) return {};
    if (!own || !held)
        return {"the descriptors of " + std::to_string(own ? child : program) + " cannot be read"};
    std::vector<std::string> shared;
    for (const int fd : *held) {
        if (fd <= 2) continue;
        for (const int ours : *own) {
            const long same = ::syscall(SYS_kcmp, program, child, KCMP_FILE, ours, fd);
            // Not allowed to compare: nothing could be told.
            if (same < 0 && (errno == EPERM || errno == EACCES || errno == ENOSYS))
                return {"the descriptors of " + std::to_string(child) + " cannot be compared"};
            if (same != 0) continue;
            std::error_code unread;
            const auto target = std::filesystem::read_symlink(
                std::filesystem::path{"/proc"} / std::to_string(child) / "fd" / std::to_string(fd), unread);
            shared.push_back(std::to_string(fd) + " " + target.string());
            break;
        }
    }
    return shared;
}

bool eventually(const std::function<bool()>& holds) {
    for (auto until = std::chrono::steady_clock::now() + kWithin; std::chrono::steady_clock::now() < until;) {
        if (holds()) return true;
        std::this_thread::sleep_for(kLookAgain);
    }
    return holds();
}

bool group_ends(pid_t group) {
    return eventually([group] { return running_in_group(group).empty(); });
}

std::optional<base::proc::Ended> ends(base::proc::Started& started) {
    std::optional<base::proc::Ended> ended;
    eventually([&] { return (ended = started.ended()).has_value(); });
    return ended;
}

std::pair<std::string, std::string> without_leak_look() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return {"ASAN_OPTIONS", std::string(given ? given : "") + (given ? ":" : "") + "detect_leaks=0"};
}

}  // namespace test_support
