#include "computer/files/find.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/mac.hpp"
#include "mac/file_details.hpp"
#include "mac/file_index.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kByName = "name";
constexpr std::string_view kLibrary = "Library";

// What searching found, and what it left out.
struct Search {
    std::vector<mac::Hit> hits;
    std::size_t looked_at = 0;
    std::size_t left_out = 0;  // the files the index leaves out by their names, looked at instead
    bool stopped = false;      // a limit ended the looking before everything was seen
    std::size_t in_the_cloud = 0;
};

// Whether the words of the file `name` in the folder open at `folder` hold the query; the file is opened
// there without following a link. The first part rules out what is no text before the rest is read; a
// character cut by the end of that part is no fault.
bool words_hold(int folder, const char* name, std::string_view query) {
    base::RegularFile file{
        base::Fd{::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)}, {}};
    if (!file.fd.open() || ::fstat(file.fd.get(), &file.info) != 0 || !S_ISREG(file.info.st_mode)) return false;
    auto first = base::read_up_to(file.fd, kFirstPart);
    if (!first || first->find('\0') != std::string::npos) return false;
    const auto prefix = base::text::valid_prefix(*first);
    if (prefix.valid != first->size() && !prefix.cut_short) return false;
    std::string bytes = std::move(*first);
    if (bytes.size() == kFirstPart) {
        const auto rest = base::read_up_to(file.fd, kMostSearched);
        if (!rest || rest->find('\0') != std::string::npos) return false;
        bytes += *rest;
    }
    return base::text::valid(bytes) && base::text::lower(bytes).find(query) != std::string::npos;
}

// A folder the look starts from (a granted folder, the folder the act named, a cloud folder), open: what
// lies below it is reached from it one name at a time, never through a link.
struct Top {
    fs::path named;
    std::shared_ptr<const base::Fd> fd;
};

std::optional<Top> top_of(const fs::path& folder) {
    auto fd = std::make_shared<const base::Fd>(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd->open()) return std::nullopt;
    return Top{folder, std::move(fd)};
}

// Looks at the files below a folder that the index leaves out by their names, as a look through their folders
// would: a hit by its name, or, searching words too, by the words of a regular file small enough and not kept
// only in the cloud. Each is reached from the top it lies below, never through a link.
void look_at_left_out(Search& search, const Top& top, const std::vector<std::string>& paths,
                      std::string_view lowered, bool by_name) {
    const std::string& folder = top.named.native();
    const fs::path home = resolved(computer::home());
    ::mac::FileDetails& details = ::mac::file_details();
    for (const auto& path : paths) {
        if (search.hits.size() >= kMostHits) return;
        const auto parts = below(folder, path);
        // What a look passes by, it passes by here too.
        if (!parts || parts->empty() || acts::private_place(home, path)) continue;
        ++search.left_out;
        const std::string name{parts->back()};
        if (base::text::lower(base::text::lossy(name)).find(lowered) != std::string::npos) {
            search.hits.push_back({path, mac::Matched::name});
            continue;
        }
        if (by_name) continue;
        std::string relative;
        for (std::size_t at = 0; at + 1 < parts->size(); ++at) {
            if (at > 0) relative += '/';
            relative += (*parts)[at];
        }
        const auto parent = base::open_below(top.fd->get(), relative, O_PATH | O_DIRECTORY);
        struct stat info {};
        if (!parent || ::fstatat(parent->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kMostSearched)
            continue;
        if (details.cloud_only(info)) {
            ++search.in_the_cloud;
        } else if (words_hold(parent->get(), name.c_str(), lowered)) {
            search.hits.push_back({path, mac::Matched::words});
        }
    }
}

// Asks the computer's own index about each folder in turn, until enough is found, all within one time
// limit, and looks at what it leaves out by name there. Gives the folders the index did not answer for, in
// their order: those it does not cover, and those left when its time ran out. A folder of a few hundred
// entries is looked through in less time than the index takes to answer at all (a few questions on the bus,
// a few milliseconds), but it is asked first all the same: what it finds is what the member's own desktop
// search finds, and a walk that stops at its limits would cost a large folder more than the index.
std::vector<Top> ask_the_index(Search& search, const std::vector<Top>& tops, std::string_view query,
                               bool by_name, base::Clock& clock) {
    const std::string lowered = base::text::lower(query);
    const base::Instant deadline = clock.now() + kIndexTime;
    const auto by = by_name ? ::mac::FileIndex::By::name : ::mac::FileIndex::By::words;
    ::mac::FileIndex& index = ::mac::file_index();
    std::vector<Top> unanswered;
    for (const auto& top : tops) {
        if (search.hits.size() >= kMostHits) break;
        const auto indexed = index.search(top.named, query, by, kIndexLines, clock, deadline);
        if (!indexed) {
            unanswered.push_back(top);
            continue;
        }
        for (auto& hit : mac::index_hits(indexed->found, lowered, kIndexLines))
            // The index may name a few files whose names a look finds not to hold the query.
            if (!by_name || hit.matched == mac::Matched::name) search.hits.push_back(std::move(hit));
        look_at_left_out(search, top, indexed->left_out, lowered, by_name);
    }
    return unanswered;
}

// Looks through the folders breadth first, within the limits of entries, time and hits.
void look_through(Search& search, const std::vector<Top>& tops, std::string_view query, bool by_name,
                  base::Clock& clock) {
    const base::Instant began = clock.now();
    const std::string lowered = base::text::lower(query);
    const fs::path home = resolved(computer::home());
    const fs::path library = home / kLibrary;
    ::mac::FileDetails& details = ::mac::file_details();

    // Each folder by the top it is reached from, its names below that top, and its full path.
    struct Step {
        Top top;
        std::string relative;
        fs::path named;
    };
    for (const auto& start : tops) {
        std::deque<Step> queue{{start, "", start.named}};
        while (!queue.empty() && !search.stopped) {
            const Step step = std::move(queue.front());
            queue.pop_front();
            const fs::path& folder = step.named;
            for (auto& cloud : mac::clouds(home, folder)) {
                struct stat info;
                if (::stat(cloud.path.c_str(), &info) != 0) continue;
                if (details.cloud_only(info)) {
                    ++search.in_the_cloud;
                } else if (auto top = top_of(cloud.path)) {
                    queue.push_back({std::move(*top), "", cloud.path});
                }
            }
            auto listing = base::Folder::below(step.top.fd->get(), step.relative);
            if (!listing) continue;
            // Only the home folder and what lies in ~/Library can hold the private places there.
            const bool near_private = same_path(folder.native(), home.native()) ||
                                      below(library.native(), folder.native()).has_value();
            while (const auto entry = listing->next()) {
                if (search.looked_at >= kMostLookedAt || clock.now() - began > kLookingTime ||
                    search.hits.size() >= kMostHits) {
                    search.stopped = true;
                    break;
                }
                ++search.looked_at;
                if (entry->name.starts_with('.')) continue;
                const auto path = [&] { return folder.native() + '/' + std::string(entry->name); };
                if (near_private && acts::private_place(home, path())) continue;
                // Searching names alone needs nothing of a file but its name, which the folder gave; only a
                // folder is looked at, to be descended into. (A file that is gone by now is passed over when
                // its hit is checked again.)
                const bool known = by_name && entry->type != DT_UNKNOWN && entry->type != DT_DIR;
                struct stat info {};
                if (!known && ::fstatat(listing->fd(), entry->name.data(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;

                if (base::text::lower(base::text::lossy(entry->name)).find(lowered) != std::string::npos) {
                    search.hits.push_back({path(), mac::Matched::name});
                } else if (!by_name && S_ISREG(info.st_mode) &&
                           static_cast<std::uint64_t>(info.st_size) <= kMostSearched) {
                    if (details.cloud_only(info)) {
                        ++search.in_the_cloud;
                    } else if (words_hold(listing->fd(), entry->name.data(), lowered)) {
                        search.hits.push_back({path(), mac::Matched::words});
                    }
                }
                if (!known && S_ISDIR(info.st_mode)) {
                    if (details.cloud_only(info)) {
                        ++search.in_the_cloud;
                    } else {
                        queue.push_back({step.top,
                                         step.relative.empty() ? std::string(entry->name)
                                                               : step.relative + "/" + std::string(entry->name),
                                         path()});
                    }
                }
            }
        }
        if (search.stopped || search.hits.size() >= kMostHits) return;
    }
}

// The tops of the folders the look starts from: `held`, the folder the act named, held by the guard; else
// each folder as it is granted (a folder granted through a link is reached through it).
std::vector<Top> tops_of(const std::vector<fs::path>& folders, const std::optional<Top>& held) {
    if (held) return {*held};
    std::vector<Top> tops;
    for (const auto& folder : folders)
        if (auto top = top_of(folder)) tops.push_back(std::move(*top));
    return tops;
}

// The found file as the answer shows it, or nothing when the path guard no longer accepts it.
std::optional<Json> item_of(const std::vector<std::string>& granted, const mac::Hit& hit) {
    // What the answer says of it is taken from the place the guard held.
    const auto held = acts::hold(granted, hit.path, true);
    if (!held) return std::nullopt;
    struct stat info;
    const bool known = ::fstat(held->fd(), &info) == 0;
    const std::string slash = known && S_ISDIR(info.st_mode) ? "/" : "";
    Json item = Json::object();
    item["path"] = tilde(held->path()) + slash;
    item["name"] = acts::leaf_of(held->path()) + slash;
    item["bytes"] = known && slash.empty() ? Json(static_cast<std::uint64_t>(info.st_size)) : Json(nullptr);
    item["modified"] =
        known && info.st_mtim.tv_sec >= 0 ? Json(acts::utc(info.st_mtim.tv_sec)) : Json(nullptr);
    item["matched"] = mac::matched_text(hit.matched);
    return item;
}

std::string receipt(const Search& search, std::size_t found, std::string_view query, std::string_view where) {
    const std::string how =
        search.looked_at > 0  ? fmt::format(fmt::runtime(kByLooking), search.looked_at + search.left_out)
        : search.left_out > 0 ? fmt::format(fmt::runtime(kByIndexAndLeftOut), search.left_out,
                                            base::text::plural_s(search.left_out))
                              : std::string(kByIndex);
    const std::string in_the_cloud = search.in_the_cloud == 0 ? std::string()
                                     : search.in_the_cloud == 1
                                         ? std::string(kOneInTheCloud)
                                         : fmt::format(fmt::runtime(kSomeInTheCloud), search.in_the_cloud);
    const std::string extra = fmt::format("{}{}", search.stopped ? kNotEverything : "", in_the_cloud);
    if (found == 0) return fmt::format(fmt::runtime(kFoundNothing), query, where, how, extra);
    const std::string_view cap = found == kMostFound ? kFirstOnly : "";
    return fmt::format(fmt::runtime(kFound), found, query, where, how, cap, extra);
}

}  // namespace

std::expected<Json, std::string> find(const std::vector<std::string>& granted, std::string_view path,
                                      std::string_view query_given, std::string_view by_given,
                                      base::Clock& clock) {
    const std::string_view query = base::text::trim(query_given);
    if (query.empty()) return std::unexpected(std::string(kNoQuery));
    const bool by_name = base::text::trim(by_given) == kByName;

    std::vector<fs::path> folders;
    // The folder the act named is looked through from where the guard held it.
    std::optional<Top> named;
    if (!base::text::trim(path).empty()) {
        auto folder = acts::hold(granted, path, true);
        if (!folder) return std::unexpected(std::move(folder.error()));
        struct stat info;
        if (::stat(folder->at().c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return std::unexpected(fmt::format(fmt::runtime(kFindUnderAFolder), tilde(folder->path())));
        named = Top{folder->path(),
                    std::make_shared<const base::Fd>(::fcntl(folder->fd(), F_DUPFD_CLOEXEC, 0))};
        folders.push_back(folder->path());
    } else {
        if (granted.empty()) return std::unexpected(acts::why("not_granted", kNothingGranted));
        folders.assign(granted.begin(), granted.end());
    }
    const std::string where = folders.size() == 1 ? tilde(folders.front()) : std::string(kEveryGrantedFolder);

    // Nothing from the index that the guard still accepts (it may name files that are gone): every folder is
    // looked through. Hits from it: only the folders it left out are, as long as there is room for more.
    Search search;
    const std::vector<Top> tops = tops_of(folders, named);
    const auto unanswered = ask_the_index(search, tops, query, by_name, clock);
    const bool none_kept = std::ranges::none_of(
        search.hits, [&](const mac::Hit& hit) { return acts::hold(granted, hit.path, true).has_value(); });
    if (none_kept) {
        search = Search{};
        look_through(search, tops, query, by_name, clock);
    } else if (!unanswered.empty() && search.hits.size() < kMostHits) {
        look_through(search, unanswered, query, by_name, clock);
    }

    Json items = Json::array();
    for (const auto& hit : search.hits) {
        if (items.size() == kMostFound) break;
        if (auto item = item_of(granted, hit)) items.push_back(std::move(*item));
    }
    const std::size_t found = items.size();
    Json answer = Json::object();
    answer["success"] = true;
    answer["items"] = std::move(items);
    answer["receipt"] = receipt(search, found, query, where);
    return answer;
}

}  // namespace computer::files
