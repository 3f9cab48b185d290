// Runs a program with posix_spawn (or, for one that is to start in its family's control group or with a mask
// of its own, with the system's clone3, which posix_spawn cannot ask for either): no shell, our own pipes for its three
// standard streams and no other descriptor of ours (a connection opened without close-on-exec, by us or by
// a library, would otherwise live on in the program for as long as it runs), its own process group so a
// time-out can kill everything it started, and default signal dispositions and an empty signal mask
// whatever this process has set for itself. Its id is ours until we reap it, so until then it can be
// signalled without fear of hitting another process, and once something else reaped it, never. Its group's
// id stays taken while any process of the group lives, so a started program's group may still be signalled
// after the program itself was reaped.
//
// The limit is real time on purpose: it bounds a real program, so it reads the steady clock and not a
// base::Clock that a test could stop.
#include "base/proc.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/sched.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <expected>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "base/family.hpp"
#include "base/fd.hpp"
#include "base/files.hpp"

extern char** environ;

namespace base::proc {

namespace {

// The programs this process started and has not reaped yet: their owners reap them, so the reaper of orphans
// passes them by. Held across each spawn, so that a program is listed before anyone can look for orphans.
struct Ours {
    std::mutex mutex;
    std::set<pid_t> pids;
};
Ours& ours() {
    static Ours* const list = new Ours;
    return *list;
}

// Whether this process reaps orphans (`adopt_orphans`).
std::atomic<bool> adopting{false};

}  // namespace

struct Spawning {
    // Called with `ours().mutex` held.
    static Started adopt(pid_t pid) {
        ours().pids.insert(pid);
        return Started{pid};
    }
    static const Fd& group(const Family& family) { return family.group(); }
    static void lead(Family& family, pid_t leader, bool in_group) { family.lead(leader, in_group); }
};

namespace {

// The program is reaped: it is no longer ours to wait for.
void no_longer_ours(pid_t pid) {
    std::lock_guard hold{ours().mutex};
    ours().pids.erase(pid);
}

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// What `why` says for a program this computer does not have (the table of outside programs gave no path).
constexpr std::string_view kNoProgram = "this computer does not have the program";
// What `why` says when an argument or a variable holds a NUL byte, which no program could be given.
constexpr std::string_view kNulInArgument = "an argument or an environment variable holds a NUL byte";
// What `why` says when the program's path or the working folder holds a NUL byte: the system would start
// another program, or run it in another folder, than the one named.
constexpr std::string_view kNulInPath = "the program's path or its working folder holds a NUL byte";
// What a start says when this process ran out of memory before the program could be started.
constexpr std::string_view kNoMemory = "this process ran out of memory";
// What `why` says for an environment variable whose name is empty or holds '='.
constexpr std::string_view kBadVariableName = "an environment variable has no usable name";

// A grandchild may keep the pipes open after the program itself has ended (a daemon it started, a
// background job); what it writes this soon after the end is still taken, then the run is over.
constexpr auto kGraceAfterExit = 250ms;
// Without a pidfd to wake poll() when the program ends, its end is looked for this often.
constexpr auto kExitCheck = 10ms;

constexpr std::size_t kChunk = 64 * 1024;

using base::error_text;
using base::Fd;

struct Pipe {
    Fd read;
    Fd write;
};

// A close-on-exec pipe whose ends are never 0, 1 or 2, so that placing them as the child's standard streams
// cannot overwrite one another even when this process runs with a standard stream closed.
std::expected<Pipe, int> make_pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    Pipe pipe{Fd{ends[0]}, Fd{ends[1]}};
    for (Fd* end : {&pipe.read, &pipe.write}) {
        if (end->get() > 2) continue;
        int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0) return std::unexpected(errno);
        *end = Fd{moved};
    }
    return pipe;
}

bool set_nonblocking(const Fd& fd) {
    int flags = fcntl(fd.get(), F_GETFL);
    return flags >= 0 && fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) == 0;
}

// Our environment with the run's variables on top; a later variable of the same name wins.
std::expected<std::vector<std::string>, std::string_view> environment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    for (const auto& [name, value] : extra) {
        if (name.empty() || name.find('=') != std::string::npos) return std::unexpected(kBadVariableName);
        if (base::has_nul(name) || base::has_nul(value)) return std::unexpected(kNulInArgument);
        std::string prefix = name + '=';
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
        entries.push_back(prefix + value);
    }
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// Keeps SIGPIPE blocked for this thread while it lives, so that writing to a program that has stopped
// reading gives EPIPE instead of ending this process; a SIGPIPE raised meanwhile is taken off the thread
// before the mask comes back. Only this thread's mask changes, and children get an empty mask anyway.
class NoSigpipe {
public:
    NoSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~NoSigpipe() {
        if (raised_ && !was_pending_) {
            timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

    void raised() { raised_ = true; }

private:
    sigset_t pipe_;
    sigset_t before_;
    bool was_pending_ = false;
    bool raised_ = false;
};

Result not_started(std::string why) {
    Result result;
    result.end = Result::End::not_started;
    result.why = std::move(why);
    return result;
}

// What is kept of one of the program's output streams: the first `most` bytes of standard output (more is
// the program running away: it is stopped), or the last `most` bytes of standard error (callers read why it
// failed from its end).
class Kept {
public:
    enum class Part { head, tail };
    Kept(std::string& text, std::size_t most, Part part) : text_(text), most_(most), part_(part) {}

    void take(const char* bytes, std::size_t size) {
        if (part_ == Part::head) {
            const std::size_t room = most_ - text_.size();
            text_.append(bytes, std::min(size, room));
            if (size > room) over_ = true;
            return;
        }
        text_.append(bytes, size);
        // Dropping the front only once it has grown to twice the bound keeps the copying linear.
        if (text_.size() > 2 * most_) drop_front();
    }
    // Trims the tail to its bound once nothing more comes.
    void finish() {
        if (part_ == Part::tail && text_.size() > most_) drop_front();
    }
    bool over() const { return over_; }

private:
    void drop_front() { text_.erase(0, text_.size() - most_); }

    std::string& text_;
    std::size_t most_;
    Part part_;
    bool over_ = false;
};

// Takes what the pipe holds now; closes it once it is at its end (or broken). Stops taking once the kept
// part is over its bound.
void drain(Fd& fd, Kept& into) {
    if (!fd.open()) return;
    char buffer[kChunk];
    while (!into.over()) {
        ssize_t got = read(fd.get(), buffer, sizeof buffer);
        if (got > 0) {
            into.take(buffer, static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < sizeof buffer) return;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        fd.close();
        return;
    }
}

// A descriptor that poll() finds readable once the program has ended; none (-1) where the kernel has no
// pidfds. Through syscall() because glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage.
int pidfd_for(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A limit too long to add to the clock's time (centuries) would overflow the deadline; it is no limit at all.
Steady::time_point deadline_after(Steady::time_point start, std::chrono::milliseconds limit) {
    if (limit <= std::chrono::milliseconds::zero()) return start;
    const auto room = std::chrono::floor<std::chrono::milliseconds>(Steady::time_point::max() - start);
    return limit >= room ? Steady::time_point::max() : start + limit;
}

int poll_timeout(Steady::time_point now, Steady::time_point until, bool watching_exit) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    if (!watching_exit) left = std::min<std::chrono::milliseconds>(left, kExitCheck);
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// Where the child's three standard streams come from, the folder it starts in and its mask.
struct Placing {
    bool detached = false;  // all three on /dev/null; else on the descriptors below
    int input = -1;
    int output = -1;
    int errors = -1;
    const char* folder = nullptr;
    int within = -1;
    int mask = -1;  // this process's own when none
};

// Where a kernel without close_range leaves the child to close its descriptors one by one: the most it
// walks, whatever the limit of open descriptors says (which may be unbounded).
constexpr rlim_t kMostDescriptorsWalked = 1 << 20;

// The size of the system's signal set, which its calls for signals are given.
constexpr std::size_t kSignalSetSize = (NSIG - 1) / 8;

// Marks every descriptor past the three standard streams close-on-exec, by the system's own calls alone (a
// started child makes no other before it runs the program).
void mark_all_close_on_exec() {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    // A kernel older than close_range's flag (5.11): one descriptor after another, up to the limit.
    struct rlimit limit {};
    if (::syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0) return;
    const rlim_t most = std::min<rlim_t>(limit.rlim_cur, kMostDescriptorsWalked);
    for (rlim_t fd = 3; fd < most; ++fd)
        ::syscall(SYS_fcntl, static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// The child's side of a start by hand (in a control group, or with a mask of its own): it is a copy of this process (of the one thread that
// started it), so it makes no call but the system's own, none that could wait on a lock another thread held,
// until it becomes the program. Sets it up as posix_spawn is asked to in `spawn`; why it failed goes to
// `report` as an error number.
[[noreturn]] void become(const Placing& placing, int report, const char* program, char* const* argv,
                         char* const* envp) {
    const auto fail = [report] {
        const int why = errno;
        ::syscall(SYS_write, report, &why, sizeof why);
        ::syscall(SYS_exit_group, 127);
        __builtin_unreachable();
    };
    if (placing.folder && ::syscall(SYS_chdir, placing.folder) != 0) fail();
    if (placing.mask >= 0) ::syscall(SYS_umask, placing.mask);
    if (placing.within >= 0 && ::syscall(SYS_fchdir, placing.within) != 0) fail();
    const auto place = [&](int from, int stream) {
        if (from != stream && ::syscall(SYS_dup3, from, stream, 0) < 0) fail();
    };
    if (placing.detached) {
        for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            const int null = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null",
                                                        stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0));
            if (null < 0) fail();
            place(null, stream);
            if (null != stream) ::syscall(SYS_close, null);
        }
    } else {
        place(placing.input, STDIN_FILENO);
        place(placing.output, STDOUT_FILENO);
        place(placing.errors, STDERR_FILENO);
    }
    // Nothing else of this process reaches the program: every descriptor past its three streams (the report
    // among them, which must stay open until the program runs) is closed as it starts.
    mark_all_close_on_exec();
    if (::syscall(SYS_setpgid, 0, 0) != 0) fail();
    // Every signal to its default (all-zero is the default with no flags and no mask), then none blocked.
    const unsigned long nothing[8] = {};
    for (int number = 1; number < NSIG; ++number)
        ::syscall(SYS_rt_sigaction, number, nothing, nullptr, kSignalSetSize);
    if (::syscall(SYS_rt_sigprocmask, SIG_SETMASK, nothing, nullptr, kSignalSetSize) != 0) fail();
    ::syscall(SYS_execve, program, argv, envp);
    fail();
    __builtin_unreachable();
}

// How a start by hand went.
struct ByHand {
    enum class Outcome {
        started,  // the program runs (in the group, where one was given) as `pid`
        failed,   // it did not start; `error` says why
        refused,  // the system starts no program so (its kernel is older, or it declined)
    };
    Outcome outcome = Outcome::refused;
    pid_t pid = -1;
    int error = 0;
};

// Starts the program as `become` sets it up, in the control group whose folder `group` holds open when one is
// given, so that it is there before it runs anything of its own. Like posix_spawn, it returns once the
// program runs (or failed to).
ByHand spawn_by_hand(const Fd* group, const Placing& placing, const char* program, char* const* argv,
                     char* const* envp) {
    // Closed on the program's start, so its end reads as the start having gone well.
    auto report = make_pipe();
    if (!report) return ByHand{.outcome = ByHand::Outcome::failed, .error = report.error()};
    clone_args args{};
    args.exit_signal = SIGCHLD;
    if (group) {
#ifdef CLONE_INTO_CGROUP
        args.flags = CLONE_INTO_CGROUP;
        args.cgroup = static_cast<std::uint64_t>(group->get());
#else
        return ByHand{.outcome = ByHand::Outcome::refused, .error = ENOSYS};
#endif
    }
    // No signal is handled in the child before its handlers are back to their defaults.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    long pid = ::syscall(SYS_clone3, &args, sizeof args);
    // A system that filters clone3 out (a container's filter older than it) is asked as fork asks, with the
    // older clone: its arguments past the flags are all none, in whatever order the system takes them.
    if (pid < 0 && errno == ENOSYS && !group) pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) become(placing, report->write.get(), program, argv, envp);
    const int cloned_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return ByHand{.outcome = ByHand::Outcome::refused, .error = cloned_error};
    report->write.close();
    int why = 0;
    ssize_t got;
    while ((got = ::read(report->read.get(), &why, sizeof why)) < 0 && errno == EINTR) {
    }
    if (got == 0) return ByHand{.outcome = ByHand::Outcome::started, .pid = static_cast<pid_t>(pid)};
    while (::waitpid(static_cast<pid_t>(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
    return ByHand{.outcome = ByHand::Outcome::failed, .error = got == sizeof why ? why : EIO};
}

// Starts the program with its three standard streams on new pipes, as the leader of a new process group
// (so one signal reaches everything it starts), with default signal dispositions and an empty mask. Our
// ends of the pipes come back; its own are closed here, since holding them would keep its pipes from ever
// ending. The error is why it did not start; a mask the system would not start it with is such a why.
std::expected<Started, std::string> spawn(const std::filesystem::path& program,
                                          const std::vector<std::string>& args,
                                          const std::vector<std::pair<std::string, std::string>>& env,
                                          const std::optional<std::filesystem::path>& folder, int within = -1,
                                          bool detached = false, Family* family = nullptr,
                                          std::optional<mode_t> mask = std::nullopt) {
    if (program.empty()) return std::unexpected(std::string{kNoProgram});
    if (base::has_nul(program.native()) || (folder && base::has_nul(folder->native())))
        return std::unexpected(std::string{kNulInPath});

    std::vector<std::string> argv_texts;
    argv_texts.reserve(args.size() + 1);
    argv_texts.push_back(program.string());
    for (const auto& arg : args)
        argv_texts.push_back(arg);
    for (const auto& text : argv_texts)
        if (base::has_nul(text)) return std::unexpected(std::string{kNulInArgument});
    auto env_texts = environment(env);
    if (!env_texts) return std::unexpected(std::string{env_texts.error()});
    auto argv = pointers(argv_texts);
    auto envp = pointers(*env_texts);

    auto in = make_pipe();
    if (!in) return std::unexpected(error_text(in.error()));
    auto out = make_pipe();
    if (!out) return std::unexpected(error_text(out.error()));
    auto err = make_pipe();
    if (!err) return std::unexpected(error_text(err.error()));

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int e = posix_spawn_file_actions_init(&actions)) return std::unexpected(error_text(e));
    if (int e = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(error_text(e));
    }
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    int failed = 0;
    auto step = [&](int e) {
        if (!failed) failed = e;
    };
    if (detached) {
        step(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        step(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
        step(posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    } else {
        step(posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO));
        step(posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO));
        step(posix_spawn_file_actions_adddup2(&actions, err->write.get(), STDERR_FILENO));
    }
    if (folder) step(posix_spawn_file_actions_addchdir_np(&actions, folder->c_str()));
    if (within >= 0) step(posix_spawn_file_actions_addfchdir_np(&actions, within));
    // The program is given its three streams and nothing else of this process: whatever another thread
    // opened without close-on-exec, or a library, stays here.
    step(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
    step(posix_spawnattr_setflags(&attributes,
                                  POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    step(posix_spawnattr_setpgroup(&attributes, 0));
    step(posix_spawnattr_setsigdefault(&attributes, &all));
    step(posix_spawnattr_setsigmask(&attributes, &none));
    pid_t pid = -1;
    bool in_group = false, by_hand = false;
    std::unique_lock listing{ours().mutex};
    const Fd* group = family && Spawning::group(*family).open() ? &Spawning::group(*family) : nullptr;
    if (!failed && (group || mask)) {
        const Placing placing{.detached = detached,
                              .input = in->read.get(),
                              .output = out->write.get(),
                              .errors = err->write.get(),
                              .folder = folder ? folder->c_str() : nullptr,
                              .within = within,
                              .mask = mask ? static_cast<int>(*mask & 0777) : -1};
        ByHand tried = spawn_by_hand(group, placing, argv_texts.front().c_str(), argv.data(), envp.data());
        in_group = group && tried.outcome == ByHand::Outcome::started;
        // Where the system starts no program in a group, it starts as any other, and is moved there after.
        if (tried.outcome == ByHand::Outcome::refused && group && mask)
            tried = spawn_by_hand(nullptr, placing, argv_texts.front().c_str(), argv.data(), envp.data());
        by_hand = tried.outcome == ByHand::Outcome::started;
        if (by_hand) pid = tried.pid;
        // posix_spawn cannot give it its mask.
        if (tried.outcome == ByHand::Outcome::failed || (tried.outcome == ByHand::Outcome::refused && mask))
            failed = tried.error;
    }
    if (!failed && !by_hand)
        failed =
            posix_spawn(&pid, argv_texts.front().c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return std::unexpected(error_text(failed));

    Started started = Spawning::adopt(pid);
    listing.unlock();
    if (family) {
        joining(pid);
        Spawning::lead(*family, pid, in_group);
    }
    started.input = std::move(in->write);
    started.output = std::move(out->read);
    started.errors = std::move(err->read);
    return started;
}

Result run_program(const Run& what) {
    auto spawned = spawn(what.program, what.args, what.env, what.folder);
    if (!spawned) return not_started(std::move(spawned.error()));
    Started& child = *spawned;
    const pid_t pid = child.pid();
    const auto deadline = deadline_after(Steady::now(), what.limit.value);

    Fd input = std::move(child.input);
    std::string_view to_write = what.input ? std::string_view{*what.input} : std::string_view{};
    if (to_write.empty()) input.close();
    Fd output = std::move(child.output);
    Fd errors = std::move(child.errors);
    for (const Fd* fd : {&input, &output, &errors})
        if (fd->open()) set_nonblocking(*fd);
    Fd exit_watch{pidfd_for(pid)};

    NoSigpipe no_sigpipe;
    Result result;
    Kept kept_out{result.out, what.most_out, Kept::Part::head};
    Kept kept_err{result.err, kMostErr, Kept::Part::tail};
    auto stopped = [&](Result::End end) {
        child.end();
        drain(output, kept_out);
        drain(errors, kept_err);
        kept_err.finish();
        result.end = end;
        return std::move(result);
    };
    std::optional<Steady::time_point> over_at;  // when the program itself has ended: the end of the grace

    for (;;) {
        if (!over_at && child.ended()) {
            exit_watch.close();
            over_at = std::min(Steady::now() + kGraceAfterExit, std::max(deadline, Steady::now()));
        }
        if (!output.open() && !errors.open() && child.reaped()) break;

        auto now = Steady::now();
        if (over_at && now >= *over_at) {
            // Whatever a grandchild still holds open stays with it; what is already written is taken.
            drain(output, kept_out);
            drain(errors, kept_err);
            break;
        }
        if (!over_at && now >= deadline) return stopped(Result::End::timed_out);

        std::array<pollfd, 4> watched{};
        std::size_t count = 0;
        auto watch = [&](const Fd& fd, short events) {
            if (fd.open()) watched[count++] = {fd.get(), events, 0};
        };
        watch(input, POLLOUT);
        watch(output, POLLIN);
        watch(errors, POLLIN);
        watch(exit_watch, POLLIN);
        int timeout = poll_timeout(now, over_at.value_or(deadline), exit_watch.open() || over_at.has_value());
        int ready = poll(watched.data(), count, timeout);
        // With four descriptors of our own, poll() fails only for want of memory; the run cannot go on.
        if (ready < 0 && errno != EINTR) return stopped(Result::End::no_memory);
        if (ready <= 0) continue;

        for (std::size_t i = 0; i < count; ++i) {
            const auto& fd = watched[i];
            if (fd.revents == 0) continue;
            if (fd.fd == input.get()) {
                ssize_t wrote = write(input.get(), to_write.data(), std::min(to_write.size(), kChunk));
                if (wrote > 0) {
                    to_write.remove_prefix(static_cast<std::size_t>(wrote));
                    if (to_write.empty()) input.close();
                } else if (wrote < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                    // The program stopped reading (EPIPE) or the pipe broke: the rest of the input is
                    // dropped.
                    if (errno == EPIPE) no_sigpipe.raised();
                    input.close();
                }
            } else if (fd.fd == output.get()) {
                drain(output, kept_out);
            } else if (fd.fd == errors.get()) {
                drain(errors, kept_err);
            }
            // The pidfd needs no handling of its own: the next turn of the loop reaps the program.
        }
        if (kept_out.over()) {
            // Once the program has ended its id may be another's: nothing is signalled then.
            if (child.reaped()) break;
            return stopped(Result::End::too_much_output);
        }
    }

    kept_err.finish();
    // What the program left behind and ended meanwhile is reaped here too, where this process adopts it.
    if (adopting.load()) reap_orphans();
    const Ended ended = child.ended().value_or(Ended{});
    if (kept_out.over()) {
        result.end = Result::End::too_much_output;
    } else if (ended.signalled) {
        result.end = Result::End::signalled;
        result.code = ended.code;
    } else if (ended.exited) {
        result.end = Result::End::exited;
        result.code = ended.code;
    } else {
        result.end = Result::End::status_unknown;
    }
    return result;
}

}  // namespace

Started::Started(Started&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      errors(std::move(other.errors)),
      pid_(std::exchange(other.pid_, 0)),
      reaped_(std::exchange(other.reaped_, true)),
      ended_(other.ended_) {}

Started& Started::operator=(Started&& other) noexcept {
    if (this != &other) {
        end();
        input = std::move(other.input);
        output = std::move(other.output);
        errors = std::move(other.errors);
        pid_ = std::exchange(other.pid_, 0);
        reaped_ = std::exchange(other.reaped_, true);
        ended_ = other.ended_;
    }
    return *this;
}

Started::~Started() {
    end();
}

std::optional<Ended> Started::ended() {
    if (reaped_) return pid_ == 0 ? std::nullopt : std::optional{ended_};
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == pid_) settle(status);
    // Something else reaped it: it has ended, with a status nobody can tell now.
    if (got < 0 && errno == ECHILD) {
        reaped_ = true;
        no_longer_ours(pid_);
    }
    return reaped_ ? std::optional{ended_} : std::nullopt;
}

void Started::end() {
    if (pid_ == 0 || ended()) return;
    // The program itself too: it may have left the group (setpgid).
    killpg(pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    pid_t got;
    while ((got = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid_) settle(status);
    reaped_ = true;
    no_longer_ours(pid_);
}

void Started::settle(int status) {
    reaped_ = true;
    no_longer_ours(pid_);
    if (WIFEXITED(status)) ended_ = {.exited = true, .code = WEXITSTATUS(status)};
    if (WIFSIGNALED(status)) ended_ = {.signalled = true, .code = WTERMSIG(status)};
}

bool Started::signal(int number) const {
    return pid_ != 0 && killpg(pid_, number) == 0;
}

bool Started::group_alive() const {
    return signal(0);
}

void Started::release() {
    if (pid_ == 0) return;
    if (!reaped_) no_longer_ours(pid_);
    pid_ = 0;
    reaped_ = true;
    input = Fd{};
    output = Fd{};
    errors = Fd{};
}

std::expected<Started, std::string> start(const Start& what) {
    try {
        return spawn(what.program, what.args, what.env, what.folder, what.within, what.detached, what.family,
                     what.mask);
    } catch (const std::bad_alloc&) {
        // Only an allocation can fail, and before the program was started.
        return std::unexpected(std::string{kNoMemory});
    }
}

base::Hook<void(pid_t leader)> joining;

void adopt_orphans() {
    if (adopting.exchange(true)) return;
    (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void reap_orphans() {
    std::lock_guard hold{ours().mutex};
    const pid_t self = ::getpid();
    for (const auto& process : processes()) {
        if (process.parent != self || process.state != 'Z' || ours().pids.contains(process.pid)) continue;
        int status = 0;
        while (::waitpid(process.pid, &status, WNOHANG) < 0 && errno == EINTR) {
        }
    }
}

std::optional<mode_t> own_mask() {
    constexpr std::string_view kMaskLine = "\nUmask:";
    const auto status = read_regular("/proc/self/status");
    if (!status) return std::nullopt;
    const std::size_t at = status->find(kMaskLine);
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view{*status}.substr(at + kMaskLine.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    unsigned mask = 0;
    const auto parsed = std::from_chars(rest.data(), rest.data() + rest.size(), mask, 8);
    if (parsed.ec != std::errc{} || mask > 0777) return std::nullopt;
    return static_cast<mode_t>(mask);
}

std::vector<int> held_descriptors() {
    std::vector<int> held;
    auto listed = Folder::open("/proc/self/fd");
    if (!listed) return held;
    while (const auto entry = listed->next()) {
        const std::string_view name = entry->name;
        int fd = -1;
        const auto parsed = std::from_chars(name.data(), name.data() + name.size(), fd);
        if (parsed.ec == std::errc{} && fd != listed->fd()) held.push_back(fd);
    }
    return held;
}

void keep_inherited_here() {
    mark_all_close_on_exec();
}

bool write_all(const Fd& fd, std::string_view bytes) {
    NoSigpipe no_sigpipe;
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd.get(), bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote < 0 && errno == EPIPE) no_sigpipe.raised();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

Result run(const Run& what) {
    try {
        return run_program(what);
    } catch (...) {
        // Only an allocation can fail here, and by now any program that was started has been killed and
        // reaped. The result is built without allocating, so nothing can throw again.
        Result failed;
        failed.end = Result::End::no_memory;
        return failed;
    }
}

}  // namespace base::proc
