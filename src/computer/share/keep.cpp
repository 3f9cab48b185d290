#include "computer/share/keep.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include <algorithm>

#include "base/files.hpp"
#include "base/folder_watch.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/share.hpp"

namespace computer::share {
namespace {

namespace fs = std::filesystem;
using base::Json;

Json refusal(std::string_view name, std::string said) {
    return Json{{"name", name}, {"said", std::move(said)}};
}

// A staged file of the item's folder, opened by its name there as the file itself: a link in its place is
// not opened (ELOOP), nor anything but a regular file.
std::expected<base::RegularFile, int> staged_file(const base::Fd& folder, const std::string& name) {
    if (!folder.open()) return std::unexpected(EBADF);
    base::RegularFile file{base::Fd{::openat(folder.get(), name.c_str(),
                                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)},
                           {}};
    if (!file.fd.open()) return std::unexpected(errno);
    if (::fstat(file.fd.get(), &file.info) != 0) return std::unexpected(errno);
    if (!S_ISREG(file.info.st_mode)) return std::unexpected(EINVAL);
    return file;
}

// Where one file stands: every name tried so far was taken, or it was added, or refused.
enum class Sent { taken, added, refused };

}  // namespace

Json signed_out() {
    return Json{{"ok", false}, {"why", kSignedOut}};
}

std::expected<base::http::Response, base::http::Failure> send_one(
    const base::http::Client& client, const Pairing& pairing, std::string_view version,
    std::string_view workspace, std::string_view target, std::string bytes, std::stop_token stop) {
    auto request = executor_request(pairing, version, "POST", kFilePath);
    request.query = {{"path", std::string(target)}};
    request.headers.push_back({std::string(kWorkspaceHeader), std::string(workspace)});
    request.body = std::move(bytes);
    request.content_type = base::http::kOctets;
    request.limit = kSendLimit;
    request.stop = std::move(stop);
    return client.send(request);
}

std::optional<Json> deliver(const base::http::Client& client, const Pairing& pairing,
                            std::string_view version, const fs::path& folder, const fs::path& item,
                            std::stop_token stop) {
    const auto read = read_item(item);
    if (!read) return Json{{"ok", false}, {"said", read.error()}};

    // The staged files are read through the item's folder as it was opened, none of them through a link: a
    // file swapped for one after the item was read is not followed to whatever it names.
    const base::Fd staged{::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    Json added = Json::array();
    Json refused = Json::array();
    for (const auto& [name, path] : read->files) {
        const auto file = staged_file(staged, name);
        if (file && static_cast<std::uint64_t>(file->info.st_size) > kWorkspaceMost) {
            refused.push_back(refusal(name, fmt::format(fmt::runtime(kTooLarge), name)));
            continue;
        }
        const auto bytes =
            file ? base::read_up_to(file->fd, kWorkspaceMost + 1) : std::unexpected(file.error());
        if (!bytes) {
            refused.push_back(refusal(name, fmt::format(fmt::runtime(kFileUnreadable), name)));
            continue;
        }
        if (bytes->size() > kWorkspaceMost) {  // it grew after its size was read
            refused.push_back(refusal(name, fmt::format(fmt::runtime(kTooLarge), name)));
            continue;
        }

        Sent sent = Sent::taken;
        for (unsigned attempt = 1; attempt <= kAttempts && sent == Sent::taken; ++attempt) {
            const std::string under = numbered(name, attempt);
            const auto response = send_one(client, pairing, version, read->workspace,
                                           fmt::format("{}/{}", kUploads, under), *bytes, stop);
            if (!response) return std::nullopt;
            const auto status = response->status;
            if (response->success()) {
                added.push_back(under);
                sent = Sent::added;
            } else if (status == 401) {
                return signed_out();
            } else if (status == 429 || status >= 500) {
                return std::nullopt;
            } else if (status != 409) {
                const Refused words = computer::refused(*response);
                refused.push_back(refusal(
                    name, words.words ? *words.words : fmt::format(fmt::runtime(kWouldNotTake), status)));
                sent = Sent::refused;
            }
        }
        if (sent == Sent::taken)
            refused.push_back(refusal(name, fmt::format(fmt::runtime(kEveryNameTaken), name)));
    }
    const bool none_refused = refused.empty();
    return Json{{"ok", none_refused},
                {"workspace", name_of(folder, read->workspace)},
                {"added", std::move(added)},
                {"refused", std::move(refused)}};
}

Watch::Watch(fs::path folder, std::string version, std::shared_ptr<Computer> computer, base::Clock& clock)
    : folder_(std::move(folder)),
      version_(std::move(version)),
      computer_(std::move(computer)),
      clock_(clock) {}

std::optional<base::Instant> Watch::tick(std::stop_token stop) {
    const base::WallTime wall = clock_.wall();
    const base::Instant now = clock_.now();
    std::optional<base::Instant> next;
    // The entries a prune leaves are looked at again a second after their time is up, when one more prune
    // takes them.
    if (const auto due = prune(folder_, wall)) next = now + std::max<base::Duration>(*due - wall, {}) + kTick;
    const auto sooner = [&next](base::Instant at) {
        if (!next || at < *next) next = at;
    };
    if (back_off_until_ && now < *back_off_until_) {
        sooner(*back_off_until_);
        return next;
    }
    back_off_until_.reset();

    const auto pairing = computer_->snapshot().pairing;
    for (const fs::path& item : items(folder_ / kIn)) {
        if (stop.stop_requested()) return next;
        // Files handed over on the command line: the member is told what became of them.
        const auto handed = handed_over(item);
        Json answer;
        if (!pairing) {
            answer = signed_out();
        } else if (auto delivered = deliver(client_, *pairing, version_, folder_, item, stop)) {
            answer = std::move(*delivered);
        } else {
            // This item and those after it wait for the service.
            back_off_until_ = clock_.now() + kBackOff;
            sooner(*back_off_until_);
            return next;
        }
        answered(folder_, item, answer);
        if (handed) tell(told(answer, *handed, korean_member()), "share:" + item.filename().string());
        // Its answer is kept in `out` for a while.
        sooner(clock_.now() + kAnswersKept + kTick);
    }
    return next;
}

void keep(fs::path folder, std::string version, std::shared_ptr<Computer> computer, base::Clock& clock,
          std::stop_token stop) {
    base::Notifier changed;
    const base::FolderWatch incoming{folder / kIn, changed};
    Watch watch{std::move(folder), std::move(version), std::move(computer), clock};
    while (!stop.stop_requested()) {
        std::optional<base::Instant> next = clock.now() + kTick;
        try {
            next = watch.tick(stop);
        } catch (...) {
            // Nothing stops the loop: what this tick did not do, the next one does.
        }
        base::Duration span = kQuietLook;
        if (next) span = std::clamp<base::Duration>(*next - clock.now(), {}, kQuietLook);
        if (!incoming.watching()) span = std::min<base::Duration>(span, kTick);
        if (changed.wait_for(clock, span, stop) == base::Notifier::Woke::stopped) return;
    }
}

}  // namespace computer::share
