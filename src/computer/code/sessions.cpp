#include "computer/code/sessions.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/code/shown.hpp"
#include "computer/core/paths.hpp"

namespace computer::code {
namespace {

// The output is read through a buffer of this size, standard error in chunks of this size.
constexpr std::size_t kOutputBuffer = 8192;
constexpr std::size_t kErrorChunk = 4096;

// Reads once, again after an interruption; the count, 0 at the end, negative on an error.
ssize_t read_some(const base::Fd& fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

std::vector<std::string> argv(const Asked& asked) {
    std::vector<std::string> args = {
        "-p",   "--output-format",   "stream-json", "--verbose", "--permission-prompts",
        "none", "--permission-mode", asked.mode};
    if (asked.resume) {
        args.push_back("--resume");
        args.push_back(*asked.resume);
    } else {
        args.push_back("--session-id");
        args.push_back(asked.id);
    }
    return args;
}

bool within_settings(const std::vector<std::string>& args, std::string_view mode) {
    for (std::string_view arg : args)
        for (std::string_view forbidden : kForbidden)
            if (arg.starts_with(forbidden) &&
                (arg.size() == forbidden.size() || arg[forbidden.size()] == '='))
                return false;
    return mode == kFullControl || mode == kAcceptEdits;
}

std::string busy(const std::filesystem::path& folder) {
    return fmt::format(fmt::runtime(kBusy), leaf(folder));
}

void keep_tail(std::string& tail, std::string_view chunk) {
    tail += base::text::lossy(chunk);
    if (tail.size() > kTailBytes) tail = base::text::last_bytes(tail, kTailBytes);
}

void Lines::feed(std::string_view bytes, const std::function<void(std::string_view)>& line) {
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, feed);
        if (!dropping_) {
            if (piece.size() > kMostLine - pending_.size()) {
                // Too long to be a line worth reading: let go of what was held, and of the rest of it.
                dropping_ = true;
                std::string{}.swap(pending_);
            } else {
                pending_.append(piece);
            }
        }
        if (feed == std::string_view::npos) return;
        if (!dropping_) line(pending_);
        pending_.clear();
        dropping_ = false;
        bytes.remove_prefix(feed + 1);
    }
}

std::optional<std::string_view> Lines::rest() const {
    if (dropping_ || pending_.empty()) return std::nullopt;
    return pending_;
}

Session::Session(base::Clock& clock, const std::filesystem::path& folder, const Agent& agent,
                 const Asked& asked, base::proc::Started child, std::unique_ptr<base::proc::Family> family)
    : id(asked.id),
      folder(folder.string()),
      brief(asked.brief),
      agent(agent),
      mode(asked.mode),
      started_at(now(clock)),
      started(clock.now()),
      pid(child.pid()),
      clock_(clock),
      child_(std::move(child)),
      family_(family ? std::move(family)
                     : std::make_unique<base::proc::Family>(std::string{},
                                                            base::proc::Family::Holding::marks_only)) {}

bool Session::alive() {
    if (pid == 0) return false;
    family_->look();
    return family_->alive();
}

void Session::signal_all(int number) {
    if (pid == 0) return;
    family_->look();
    child_.signal(number);
    family_->signal(number);
}

void Session::terms_sent() {
    std::lock_guard hold{stop_mutex};
    if (!terms_at_) terms_at_ = clock_.now();
}

bool Session::halt(Stopped reason) {
    if (done.load() && !alive()) return false;
    {
        std::lock_guard hold{stop_mutex};
        if (stopped) return true;
        stopped = reason;
        halted_at_ = clock_.now();
        if (!terms_at_) terms_at_ = halted_at_;
    }
    signal_all(SIGTERM);
    return true;
}

bool Session::running() const {
    std::lock_guard hold{exit_mutex};
    return !exit;
}

std::optional<base::Instant> Session::halted_at() const {
    std::lock_guard hold{stop_mutex};
    return halted_at_;
}

std::optional<base::Instant> Session::kill_due() const {
    if (killed_) return std::nullopt;
    std::lock_guard hold{stop_mutex};
    return terms_at_ ? std::optional{*terms_at_ + kGrace} : std::nullopt;
}

void Session::watch(std::unique_lock<std::mutex>& lock, base::Instant until, std::stop_token stop,
                    const std::function<bool()>& over) {
    for (;;) {
        const base::Instant now = clock_.now();
        if (const auto due = kill_due(); due && now >= *due) {
            killed_ = true;
            signal_all(SIGKILL);
        }
        if (over() || now >= until || stop.stop_requested()) return;
        base::Instant next = until;
        if (const auto due = kill_due()) next = std::min(next, *due);
        clock_.wait_until(wake_, lock, next, stop, over);
    }
}

void Session::write_brief(base::Fd input) {
    // A program that stops reading early loses the rest of its brief; what it did read stands.
    (void)base::proc::write_all(input, brief);
}

void Session::read_output(base::Fd output) {
    Lines lines;
    const auto fold = [this](std::string_view line) {
        std::lock_guard hold{report_mutex};
        report.line(line);
    };
    char buffer[kOutputBuffer];
    for (ssize_t got; (got = read_some(output, buffer, sizeof buffer)) > 0;)
        lines.feed({buffer, static_cast<std::size_t>(got)}, fold);
    if (const auto rest = lines.rest()) fold(*rest);
    output_over();
}

void Session::output_over() {
    {
        std::lock_guard hold{wake_mutex_};
        output_over_ = true;
    }
    wake_.notify_all();
}

void Session::read_errors(base::Fd errors) {
    char buffer[kErrorChunk];
    for (ssize_t got; (got = read_some(errors, buffer, sizeof buffer)) > 0;) {
        std::lock_guard hold{tail_mutex};
        keep_tail(tail, {buffer, static_cast<std::size_t>(got)});
    }
}

void Session::wait_for_end(std::stop_token stop) {
    std::optional<base::proc::Ended> ended;
    std::unique_lock lock{wake_mutex_};
    while (!(ended = child_.ended())) {
        // Only when the list itself goes; its end kills the group.
        if (stop.stop_requested()) return;
        const base::Instant now = clock_.now();
        if (now - started >= limit.load()) halt(Stopped::two_hours);
        // What it starts is looked for while it runs, so that what leaves its group is known before its
        // parent ends; and what ended of it is reaped.
        family_->look();
        base::proc::reap_orphans();
        // Asked again at each look the clock takes, so a program that ended is seen before the step is over.
        watch(lock, now + kWaitStep, stop, [&] { return child_.ended().has_value(); });
    }
    done.store(true);

    // The session ends only once all it started has: what is left gets SIGTERM now (unless a halt sent it
    // already), SIGKILL once the grace is over, and is looked for again at each step, since it may start
    // more while it goes.
    if (alive()) {
        terms_sent();
        signal_all(SIGTERM);
    }
    while (alive() && !stop.stop_requested()) {
        if (killed_) signal_all(SIGKILL);
        base::proc::reap_orphans();
        watch(lock, clock_.now() + kHaltStep, stop, [&] { return !family_->alive(); });
    }
    base::proc::reap_orphans();

    // The last lines come before the end is told: whatever reads `exit` finds the report complete.
    watch(lock, clock_.now() + kLastOutput, stop, [&] { return output_over_; });
    {
        std::lock_guard hold{exit_mutex};
        exit = Exit{.ended_at = now(clock_),
                    .exited = ended->exited,
                    .code = static_cast<std::uint8_t>(ended->exited ? ended->code : 0),
                    .at = clock_.now()};
    }
}

Sessions::~Sessions() {
    std::lock_guard hold{mutex_};
    // Without this, a reader would wait on a pipe that whatever the program left behind still holds.
    for (const auto& session : sessions_)
        session->signal_all(SIGKILL);
    // The crew (declared last) then stops the waiters and joins every thread.
}

std::expected<std::shared_ptr<Session>, std::string> Sessions::begin(const std::filesystem::path& folder,
                                                                     const Agent& agent, const Asked& asked,
                                                                     int within) {
    std::lock_guard hold{mutex_};
    for (const auto& session : sessions_)
        if (same_path(session->folder, folder.native()) && session->running())
            return std::unexpected(acts::why("busy", busy(folder)));

    const auto args = argv(asked);
    if (!within_settings(args, asked.mode)) return std::unexpected(acts::why("no_means", kBeyondSettings));

    // What a session leaves running when it ends is found again below this process, and ended.
    base::proc::adopt_orphans();
    base::proc::reap_orphans();
    const std::string run = base::uuid4();
    auto family = std::make_unique<base::proc::Family>(fmt::format("{}={}", kMark, run));
    auto child = base::proc::start({.program = agent.path,
                                    .args = args,
                                    .folder = within >= 0 ? std::nullopt : std::optional{folder},
                                    .env = {{std::string{kMark}, run}},
                                    .within = within,
                                    .family = family.get()});
    if (!child)
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kNotStarted), leaf(folder), child.error())));
    base::Fd input = std::move(child->input);
    base::Fd output = std::move(child->output);
    base::Fd errors = std::move(child->errors);
    auto session =
        std::make_shared<Session>(clock_, folder, agent, asked, std::move(*child), std::move(family));

    try {
        if (input.open())
            crew_.start([session, fd = std::make_shared<base::Fd>(std::move(input))](std::stop_token) {
                session->write_brief(std::move(*fd));
            });
        if (output.open())
            crew_.start([session, fd = std::make_shared<base::Fd>(std::move(output))](std::stop_token) {
                session->read_output(std::move(*fd));
            });
        else
            session->output_over();
        if (errors.open())
            crew_.start([session, fd = std::make_shared<base::Fd>(std::move(errors))](std::stop_token) {
                session->read_errors(std::move(*fd));
            });
        crew_.start([session](std::stop_token stop) { session->wait_for_end(stop); });
    } catch (const std::exception& error) {
        // A session nobody watches would run on unseen: it ends here, and its threads with it.
        session->signal_all(SIGKILL);
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kNotStarted), leaf(folder), error.what())));
    }

    sessions_.push_back(session);
    trim();
    return session;
}

void Sessions::trim() {
    std::size_t ended =
        std::ranges::count_if(sessions_, [](const auto& session) { return !session->running(); });
    for (auto it = sessions_.begin(); ended > kMostEnded && it != sessions_.end();) {
        if ((*it)->running()) {
            ++it;
            continue;
        }
        it = sessions_.erase(it);
        --ended;
    }
}

std::vector<std::shared_ptr<Session>> Sessions::list() const {
    std::lock_guard hold{mutex_};
    return {sessions_.rbegin(), sessions_.rend()};
}

std::shared_ptr<Session> Sessions::running_in(std::string_view folder) const {
    for (auto& session : list())
        if (same_path(session->folder, folder) && session->running()) return session;
    return nullptr;
}

void Sessions::halt_in(std::optional<std::string_view> folder, Stopped reason) {
    std::optional<std::string_view> named;
    if (folder) {
        named = base::text::trim(*folder);
        while (named->ends_with('/'))
            named->remove_suffix(1);
    }
    for (const auto& session : list())
        if (!named || session->folder == *named || tilde(session->folder) == *named) session->halt(reason);
}

bool Sessions::running() const {
    std::lock_guard hold{mutex_};
    return std::ranges::any_of(sessions_, [](const auto& session) { return session->running(); });
}

void Sessions::rest() {
    // Those still running, and those halted earlier whose group is not gone yet.
    std::vector<std::shared_ptr<Session>> halted;
    for (auto& session : list()) {
        if (!session->alive()) continue;
        session->halt(Stopped::quit);
        // Halted before, or ended by itself with something left: what is left gets SIGTERM too.
        session->signal_all(SIGTERM);
        halted.push_back(std::move(session));
    }
    if (halted.empty()) return;

    auto any_left = [&] {
        return std::ranges::any_of(halted, [](const auto& session) { return session->alive(); });
    };
    std::mutex mutex;
    std::condition_variable_any never;  // nothing wakes it: the wait looks at the groups at each step
    std::unique_lock lock{mutex};
    const base::Instant due = clock_.now() + kGrace;
    while (any_left() && clock_.now() < due)
        clock_.wait_until(never, lock, std::min(clock_.now() + kHaltStep, due), {},
                          [&] { return !any_left(); });
    for (const auto& session : halted)
        if (session->alive()) session->signal_all(SIGKILL);
    base::proc::reap_orphans();
    reap();
}

Sessions& SESSIONS = *new Sessions{base::system_clock()};

}  // namespace computer::code
