#include "computer/files/erase.hpp"

#include <fcntl.h>

#include <cerrno>
#include <deque>
#include <map>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/read.hpp"
#include "computer/files/target.hpp"
#include "computer/files/trash.hpp"
#include "computer/signoffs/facts.hpp"
#include "computer/signoffs/hold.hpp"

namespace computer::files_for_good {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kEraseAct = "erase";
constexpr std::string_view kPressKind = "file";
constexpr std::size_t kDocDigits = 32;

// "{size}:{time}", the time in whole milliseconds since 1970 (0 for none before it).
std::string size_and_time(const struct stat& info) {
    const std::int64_t milliseconds =
        info.st_mtim.tv_sec < 0
            ? 0
            : static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return fmt::format("{}:{}", static_cast<std::uint64_t>(info.st_size), milliseconds);
}

void survey_folder(const fs::path& top, Survey& found, base::Clock& clock) {
    const base::Instant began = clock.now();
    // Ordered by the paths' bytes, as the digest takes them.
    std::map<std::string, std::string> counted;
    std::deque<fs::path> folders{top};
    while (!folders.empty() && !found.stopped) {
        const fs::path folder = std::move(folders.front());
        folders.pop_front();
        auto listing = base::Folder::open(folder);
        if (!listing) continue;
        while (const auto entry = listing->next()) {
            if (found.files >= kMostSurveyed || clock.now() - began > kLongestSurvey) {
                found.stopped = true;
                break;
            }
            struct stat info;
            if (::fstatat(listing->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const fs::path inner = folder / entry->name;
            if (S_ISDIR(info.st_mode)) {
                folders.push_back(inner);
                continue;
            }
            ++found.files;
            found.bytes += static_cast<std::uint64_t>(info.st_size);
            counted.emplace(inner.native(), size_and_time(info));
        }
    }
    Json map = Json::object();
    for (auto& [path, figures] : counted)
        map[path] = std::move(figures);
    found.digest = base::sha256_hex(base::json::compact(map).value_or(""));
}

}  // namespace

Survey survey(const fs::path& item, const struct stat& info, base::Clock& clock) {
    Survey found;
    if (S_ISDIR(info.st_mode)) {
        found.kind = "folder";
        survey_folder(item, found, clock);
        return found;
    }
    found.kind = S_ISLNK(info.st_mode) ? "link" : "file";
    found.files = 1;
    found.bytes = static_cast<std::uint64_t>(info.st_size);
    found.digest = base::sha256_hex(size_and_time(info));
    return found;
}

std::string card(const Survey& survey, std::string_view name, std::string_view where) {
    Json press = Json::object();
    press["kind"] = kPressKind;
    press["label"] = fmt::format(fmt::runtime(kDeleteForGood), name);
    Json drawn = Json::object();
    drawn["class"] = Json::array({kErases});
    drawn["files"] =
        survey.stopped ? fmt::format(fmt::runtime(kMoreThan), survey.files) : std::to_string(survey.files);
    drawn["kind"] = survey.kind;
    drawn["press"] = std::move(press);
    drawn["site"] = name;
    drawn["size"] = programs::size_words(survey.bytes);
    drawn["where"] = where;
    return base::json::card(drawn).value_or("");
}

std::string doc_of(const Survey& survey) {
    return fmt::format("{}:{}", survey.files, survey.digest.substr(0, kDocDigits));
}

std::expected<Json, std::string> erase(Computer& computer, const Json& act,
                                       const std::vector<std::string>& folders, std::string_view path,
                                       base::Clock& clock) {
    const std::string key = key_of(path);
    fs::path item;
    bool from_ledger = false;
    if (auto allowed = target(folders, path)) {
        item = std::move(*allowed);
    } else if (auto there = in_the_trash(computer.path(), key)) {
        // Trashed by the agent before: it may still be erased, though it left the granted folders.
        item = std::move(*there);
        from_ledger = true;
    } else {
        return std::unexpected(std::move(allowed.error()));
    }

    const std::string name = acts::leaf_of(fs::path{key});
    struct stat info;
    if (::lstat(item.c_str(), &info) != 0)
        return std::unexpected(fmt::format(fmt::runtime(acts::kCouldNotReadIt), base::error_text(errno)));
    const Survey found = survey(item, info, clock);
    const std::string size = programs::size_words(found.bytes);

    if (auto waiting = hold(act, {std::string(kErases)}, [&](const std::vector<std::string>&) {
            return Approval{card(found, name, key), doc_of(found), fmt::format(fmt::runtime(kWaits), name),
                            std::string(kEraseAct), name};
        }))
        return std::move(*waiting);

    if (auto removed = base::remove_tree(item); !removed)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotDelete), base::error_text(removed.error())));
    computer.read().forget(item.string());
    if (from_ledger) forget(computer.path(), key);
    return acts::with_witness(acts::ok(fmt::format(fmt::runtime(kErased), name, found.files, size),
                                       acts::record("erased", name, true)),
                              {gone(item)});
}

}  // namespace computer::files_for_good
