// A job's work in the background: its cache folder emptied, the source fetched or looked up, and the one
// program in it made ready.
#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "base/files.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/programs/homebrew.hpp"
#include "computer/programs/jobs.hpp"
#include "computer/programs/mac.hpp"
#include "computer/programs/unpack.hpp"

namespace computer::programs {

namespace fs = std::filesystem;

// Whatever becomes of the work (it ends, throws, or the pool drops it unrun), the job gets a state and the
// list hears that the work is over.
class Jobs::Running {
public:
    Running(Jobs& jobs, std::string id) : jobs_(jobs), id_(std::move(id)) {
        std::lock_guard hold{jobs_.running_mutex_};
        ++jobs_.running_;
    }
    ~Running() {
        jobs_.set_state(id_, std::move(state));
        std::lock_guard hold{jobs_.running_mutex_};
        if (--jobs_.running_ == 0) jobs_.running_cv_.notify_all();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    const std::string& id() const { return id_; }
    State state{State::Failed{std::string{acts::kCouldNotRun}}};

private:
    Jobs& jobs_;
    std::string id_;
};

void Jobs::start(std::string id, Source source) {
    auto running = std::make_unique<Running>(*this, std::move(id));
    base::blocking().spawn([this, running = std::move(running), source = std::move(source)]() mutable {
        running->state = prepared(source, running->id(), stop_.get_token());
    });
}

State Jobs::prepared(const Source& source, std::string_view id, std::stop_token stop) {
    const fs::path dir = cache_for(source.key());
    // What an earlier job of the source left goes first.
    (void)base::remove_tree(dir);
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return {State::Failed{fmt::format(fmt::runtime(kNoRoom), error.message())}};
    State state = prepared_in(dir, source, id, std::move(stop));
    // A job that failed keeps nothing: neither what it fetched nor what it unpacked.
    if (std::holds_alternative<State::Failed>(state.is)) (void)base::remove_tree(dir);
    return state;
}

State Jobs::prepared_in(const fs::path& dir, const Source& source, std::string_view id,
                        std::stop_token stop) {
    std::expected<Ready, std::string> ready;
    if (const auto* brew = std::get_if<Source::Brew>(&source.from)) {
        ready = brew_info(brew->name, brew->cask, dir);
    } else if (const auto* file = std::get_if<Source::File>(&source.from)) {
        if (!file->held) return {State::Failed{std::string{acts::kCouldNotRun}}};
        const std::string where = mac::where_from(file->path);
        auto copy = copy_in(*file->held, dir);
        if (!copy) return {State::Failed{std::move(copy.error())}};
        ready = prepare(*copy, dir, where.empty() ? tilde(file->path) : where, host_of(where), file->path,
                        rules_.most_unpacked);
    } else {
        const std::string& url = std::get<Source::Download>(source.from).url;
        const fs::path download = dir / "download";
        auto progress = [&](std::optional<std::uint64_t> size, std::uint64_t got) {
            set_state(id, {State::Fetching{size, got}});
        };
        if (auto fetched = fetch(url, download, rules_, progress, std::move(stop)); !fetched)
            return {State::Failed{std::move(fetched.error())}};
        ready = prepare(download, dir, url, host_of(url), {}, rules_.most_unpacked);
    }
    if (!ready) return {State::Failed{std::move(ready.error())}};
    return {std::move(*ready)};
}

}  // namespace computer::programs
