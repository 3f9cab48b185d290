#include "base/family.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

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

// The fields of a line, split at single spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t end = std::min(line.find(' '), line.size());
        fields.push_back(line.substr(0, end));
        line.remove_prefix(std::min(end + 1, line.size()));
    }
    return fields;
}

// Each line of a small file of the system's.
template <class Each>
void lines_of(const std::string& path, Each each) {
    const auto text = read_small(path, 1024 * 1024);
    if (!text) return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        each(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

// This process's own control group, as a folder of the unified hierarchy (cgroup v2); empty where it has
// none there, or the hierarchy is not mounted where this process can see it.
const std::string& own_group() {
    static const std::string found = [] {
        std::string path;
        lines_of("/proc/self/cgroup", [&](std::string_view line) {
            if (line.starts_with("0::")) path = std::string{line.substr(3)};
        });
        std::string folder;
        // "36 35 0:30 <root> <mount point> <options> ... - cgroup2 <source> <options>"
        lines_of("/proc/self/mountinfo", [&](std::string_view line) {
            const std::size_t dash = line.find(" - ");
            if (!folder.empty() || dash == std::string_view::npos) return;
            const auto after = fields_of(line.substr(dash + 3));
            const auto before = fields_of(line.substr(0, dash));
            if (after.empty() || after[0] != "cgroup2" || before.size() < 5) return;
            const std::string_view root = before[3];
            std::string_view own = path;
            if (root != "/") {
                if (!own.starts_with(root)) return;
                own.remove_prefix(root.size());
            }
            folder = std::string{before[4]} + std::string{own};
        });
        if (path.empty() || path.find("/..") != std::string::npos) return std::string{};
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }();
    return found;
}

bool write_text(const std::string& path, std::string_view text) {
    Fd fd{::open(path.c_str(), O_WRONLY | O_CLOEXEC)};
    return fd.open() && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A control group of a family's own below this process's, new and empty; empty where the system does not let
// this process make one. Named after this process and a count, since its leader is not started yet.
std::string new_group() {
    static std::atomic<unsigned> made{0};
    const std::string& own = own_group();
    if (own.empty()) return {};
    for (;;) {
        std::string folder =
            own + "/wenlox-family-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        // One left by an earlier process that had this id is passed over; any other failure is final.
        if (errno != EEXIST) return {};
    }
}

bool sent(pid_t pid, const Fd& handle, int number) {
    return (handle.open() ? ::syscall(SYS_pidfd_send_signal, handle.get(), number, nullptr, 0)
                          : ::kill(pid, number)) == 0;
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

Family::Family(std::string mark, Holding holding) : mark_(std::move(mark)) {
    if (holding != Holding::group_where_allowed) return;
    group_ = new_group();
    if (group_.empty()) return;
    group_handle_ = Fd{::open(group_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!group_handle_.open()) give_up_group();
}

Family::~Family() {
    // Refused while anything is left in it, which then keeps it.
    if (!group_.empty()) ::rmdir(group_.c_str());
}

void Family::give_up_group() {
    group_handle_.close();
    ::rmdir(group_.c_str());
    group_.clear();
}

void Family::lead(pid_t leader, bool in_group) {
    if (leader <= 0) return;
    // Moved only now, anything it started meanwhile may be outside: the best that can be had where the
    // system cannot start a program in a group.
    if (!group_.empty() && !in_group && !write_text(group_ + "/cgroup.procs", std::to_string(leader)))
        give_up_group();
    std::lock_guard hold{mutex_};
    if (const auto process = process_of(leader)) {
        add(*process);
    } else {
        members_.push_back(Member{.pid = leader, .started = 0, .handle = handle_of(leader)});
    }
}

std::vector<pid_t> Family::grouped() const {
    std::vector<pid_t> pids;
    if (group_.empty()) return pids;
    lines_of(group_ + "/cgroup.procs", [&](std::string_view line) {
        if (const auto pid = number<pid_t>(line)) pids.push_back(*pid);
    });
    return pids;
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
    const auto in_group = grouped();
    const pid_t self = ::getpid();
    std::lock_guard hold{mutex_};
    // An ended member is passed over from now on: its children, if any lived on, were adopted by then.
    std::erase_if(members_, [&](const Member& member) { return !lives(member); });
    const auto known = [&](pid_t pid, std::uint64_t started) {
        return std::ranges::any_of(
            members_, [&](const Member& member) { return member.pid == pid && member.started == started; });
    };
    // Whatever is in its control group is of the family, however it got there.
    for (const pid_t pid : in_group) {
        const auto process = process_of(pid);
        if (process && !known(process->pid, process->started)) add(*process);
    }
    // Until nothing more is found, so that a child's child found in the same look joins too.
    for (bool found = true; found;) {
        found = false;
        for (const Process& process : all) {
            if (process.state == 'Z' || process.state == 'X') continue;
            if (known(process.pid, process.started)) continue;
            const bool child_of_member = std::ranges::any_of(members_, [&](const Member& member) {
                return member.pid == process.parent && member.started <= process.started && lives(member);
            });
            // An adopted orphan is asked for the mark at every look: one read while it was starting may not
            // have carried it yet.
            if (child_of_member || (process.parent == self && carries_mark(process.pid)))
                found = add(process) || found;
        }
    }
}

std::size_t Family::signal(int number) const {
    std::lock_guard hold{mutex_};
    std::vector<pid_t> reached;
    if (!group_.empty()) {
        const auto in_group = grouped();
        // Killing the whole group at once leaves nothing a moment to start more.
        if (number == SIGKILL && !in_group.empty() && write_text(group_ + "/cgroup.kill", "1")) {
            reached = in_group;
        } else {
            for (const pid_t pid : in_group)
                if (sent(pid, handle_of(pid), number)) reached.push_back(pid);
        }
    }
    for (const Member& member : members_) {
        if (!lives(member) || std::ranges::find(reached, member.pid) != reached.end()) continue;
        if (sent(member.pid, member.handle, number)) reached.push_back(member.pid);
    }
    return reached.size();
}

bool Family::alive() const {
    if (!grouped().empty()) return true;
    std::lock_guard hold{mutex_};
    return std::ranges::any_of(members_, [&](const Member& member) { return lives(member); });
}

std::vector<pid_t> Family::living() const {
    std::vector<pid_t> pids = grouped();
    std::lock_guard hold{mutex_};
    for (const Member& member : members_)
        if (lives(member) && std::ranges::find(pids, member.pid) == pids.end()) pids.push_back(member.pid);
    return pids;
}

}  // namespace base::proc
