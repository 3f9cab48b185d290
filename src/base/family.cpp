#include "base/family.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "base/files.hpp"

namespace base::proc {
namespace {

// The most of a process's environment read for the mark: far more than any real environment holds.
constexpr std::size_t kMostEnvironment = 1024 * 1024;
// The fields of /proc/<pid>/stat after the name: the state is the first, the parent the second, and the
// start time the twentieth.
constexpr std::size_t kParentField = 1;
constexpr std::size_t kStartedField = 19;

std::optional<std::string> read_small(const std::string& path, std::size_t most) {
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd.open()) return std::nullopt;
    auto read = read_up_to(fd, most);
    if (!read) return std::nullopt;
    return std::move(*read);
}

template <class Number>
std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The process as /proc/<pid>/stat tells it. Its name stands between the first "(" and the last ")" and may
// hold anything, so the fields are counted from that last ")".
std::optional<Process> process_of(pid_t pid) {
    const auto stat = read_small("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return std::nullopt;
    const std::size_t name_end = stat->rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view{*stat}.substr(name_end + 1);
    while (!rest.empty() && fields.size() <= kStartedField) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    if (fields.size() <= kStartedField || fields[0].empty()) return std::nullopt;
    const auto parent = number<pid_t>(fields[kParentField]);
    const auto started = number<std::uint64_t>(fields[kStartedField]);
    if (!parent || !started) return std::nullopt;
    return Process{.pid = pid, .parent = *parent, .state = fields[0].front(), .started = *started};
}

// A descriptor of the process that no later process with its id can answer to; none where the system has
// no such descriptors (then the id and the start time stand in for it).
Fd handle_of(pid_t pid) {
    return Fd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
}

}  // namespace

std::vector<Process> processes() {
    std::vector<Process> found;
    auto folder = Folder::open("/proc");
    if (!folder) return found;
    while (const auto entry = folder->next()) {
        const auto pid = number<pid_t>(entry->name);
        if (!pid) continue;
        if (auto process = process_of(*pid)) found.push_back(*process);
    }
    return found;
}

Family::Family(pid_t leader, std::string mark) : mark_(std::move(mark)) {
    if (leader <= 0) return;
    if (const auto process = process_of(leader)) {
        add(*process);
    } else {
        members_.push_back(Member{.pid = leader, .started = 0, .handle = handle_of(leader)});
    }
}

bool Family::lives(const Member& member) const {
    if (member.handle.open()) {
        // A process descriptor reads as ready once its process has ended (reaped or not).
        pollfd ended{member.handle.get(), POLLIN, 0};
        return ::poll(&ended, 1, 0) == 0;
    }
    const auto now = process_of(member.pid);
    return now && now->started == member.started && now->state != 'Z' && now->state != 'X';
}

bool Family::add(const Process& process) {
    Member member{.pid = process.pid, .started = process.started, .handle = handle_of(process.pid)};
    // The descriptor is of the very process looked at only if that one still has the id now.
    const auto now = process_of(process.pid);
    if (!now || now->started != process.started) return false;
    members_.push_back(std::move(member));
    return true;
}

bool Family::carries_mark(pid_t pid) const {
    const auto environment = read_small("/proc/" + std::to_string(pid) + "/environ", kMostEnvironment);
    if (!environment) return false;
    std::string_view rest = *environment;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        if (rest.substr(0, end) == mark_) return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

void Family::look() {
    const auto all = processes();
    const pid_t self = ::getpid();
    std::lock_guard hold{mutex_};
    // An ended member is passed over from now on: its children, if any lived on, were adopted by then.
    std::erase_if(members_, [&](const Member& member) { return !lives(member); });
    std::erase_if(strangers_, [&](const Process& stranger) {
        return std::ranges::none_of(all, [&](const Process& process) {
            return process.pid == stranger.pid && process.started == stranger.started;
        });
    });
    // Until nothing more is found, so that a child's child found in the same look joins too.
    for (bool found = true; found;) {
        found = false;
        for (const Process& process : all) {
            if (process.state == 'Z' || process.state == 'X') continue;
            const auto same = [&](const auto& known) {
                return known.pid == process.pid && known.started == process.started;
            };
            if (std::ranges::any_of(members_, same) || std::ranges::any_of(strangers_, same)) continue;
            const bool child_of_member = std::ranges::any_of(members_, [&](const Member& member) {
                return member.pid == process.parent && member.started <= process.started && lives(member);
            });
            if (child_of_member) {
                found = add(process) || found;
            } else if (process.parent == self) {
                if (carries_mark(process.pid))
                    found = add(process) || found;
                else
                    strangers_.push_back(process);
            }
        }
    }
}

std::size_t Family::signal(int number) const {
    std::lock_guard hold{mutex_};
    std::size_t reached = 0;
    for (const Member& member : members_) {
        if (!lives(member)) continue;
        const int sent =
            member.handle.open()
                ? static_cast<int>(::syscall(SYS_pidfd_send_signal, member.handle.get(), number, nullptr, 0))
                : ::kill(member.pid, number);
        if (sent == 0) ++reached;
    }
    return reached;
}

bool Family::alive() const {
    std::lock_guard hold{mutex_};
    return std::ranges::any_of(members_, [&](const Member& member) { return lives(member); });
}

std::vector<pid_t> Family::living() const {
    std::lock_guard hold{mutex_};
    std::vector<pid_t> pids;
    for (const Member& member : members_)
        if (lives(member)) pids.push_back(member.pid);
    return pids;
}

}  // namespace base::proc
