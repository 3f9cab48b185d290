#include "computer/share.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/executable.hpp"
#include "base/home.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/core/agent.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/tasks.hpp"
#include "computer/share/keep.hpp"
#include "mac/languages.hpp"
#include "mac/notifications.hpp"
#include "wenlox/build.hpp"

namespace computer::share {
namespace {

namespace fs = std::filesystem;
using base::Json;

// What the system says of the entry itself, a final link not followed.
std::optional<struct stat> own_state(const fs::path& path) {
    struct stat info;
    if (base::has_nul(path.native()) || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

base::WallTime modified(const struct stat& info) {
    return base::WallTime{std::chrono::duration_cast<base::WallTime::duration>(
        std::chrono::seconds{info.st_mtim.tv_sec} + std::chrono::nanoseconds{info.st_mtim.tv_nsec})};
}

bool a_folder(const fs::path& path) {
    std::error_code failed;
    return fs::is_directory(path, failed);
}

// The folder with mode 0700, made with its parents when missing.
bool private_folder(const fs::path& folder) {
    if (!base::make_private_folder(folder)) return false;
    std::error_code failed;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, failed);
    return !failed;
}

struct Base {
    std::mutex mutex;
    std::optional<fs::path> folder;
};

// Never destroyed: a loop still running while the process exits may ask for it.
Base& shared_base() {
    static Base* base = new Base;
    return *base;
}

// Sets the base once; false when it was set before.
bool settle_base(const fs::path& folder) {
    Base& shared = shared_base();
    std::lock_guard hold{shared.mutex};
    if (shared.folder) return false;
    shared.folder = folder;
    return true;
}

// The "workspaces" of workspaces.json; nothing when it cannot be read or holds no such array.
std::optional<Json> listed_workspaces(const fs::path& folder) {
    auto text = base::read_regular(folder / kWorkspaces);
    if (!text) return std::nullopt;
    auto json = base::json::parse(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto found = json->find("workspaces");
    if (found == json->end() || !found->is_array()) return std::nullopt;
    return *found;
}

// The removal of one stale entry: a folder (not a link to one) with everything in it, else the entry alone.
void remove_entry(const fs::path& path, const struct stat& info) {
    std::error_code ignored;
    if (S_ISDIR(info.st_mode))
        fs::remove_all(path, ignored);
    else
        fs::remove(path, ignored);
}

// The first time an entry left in the folder will be due, after the prune.
std::optional<base::WallTime> prune_folder(const fs::path& folder, base::WallTime now,
                                           std::chrono::seconds kept) {
    std::optional<base::WallTime> first;
    std::error_code failed;
    fs::directory_iterator entries{folder, failed};
    if (failed) return first;
    for (const auto end = fs::directory_iterator{}; entries != end; entries.increment(failed)) {
        if (failed) return first;
        const auto info = own_state(entries->path());
        if (!info) continue;
        const base::WallTime at = modified(*info);
        if (at > now || now - at <= kept) {
            if (!first || at + kept < *first) first = at + kept;
            continue;
        }
        remove_entry(entries->path(), *info);
    }
    return first;
}

}  // namespace

namespace mac {

bool carried() {
    const auto executable = base::executable();
    if (executable && a_folder(executable->parent_path().parent_path() / "PlugIns" / "wenloxShare.appex"))
        return true;
    const fs::path front = base::tools::path("wenlox-share");
    std::error_code failed;
    return !front.empty() && fs::is_regular_file(front, failed);
}

}  // namespace mac

fs::path folder_for(const fs::path& settings) {
    return settings.parent_path() / kFolder;
}

std::optional<fs::path> base() {
    Base& shared = shared_base();
    std::lock_guard hold{shared.mutex};
    return shared.folder;
}

void init(shell::App&, Agent& agent) {
    if (!mac::carried()) return;
    const fs::path folder = folder_for(agent.computer().path());
    for (const fs::path& made : {folder, folder / kIn, folder / kOut})
        if (!private_folder(made)) return;
    if (!settle_base(folder)) return;
    agent.keep([folder, computer = agent.shared(), &clock = agent.clock()](std::stop_token stop) {
        keep(folder, WENLOX_VERSION, computer, clock, std::move(stop));
    });
}

std::expected<void, base::WriteFailure> write_whole(const fs::path& target, std::string_view bytes) {
    return base::replace_file(target, bytes);
}

std::string said(const Sentence& sentence, bool korean, std::string_view name) {
    return fmt::format(fmt::runtime(korean ? sentence.korean : sentence.english), name);
}

std::string named(const std::vector<std::string>& names, bool korean) {
    if (names.empty()) return {};
    const std::size_t shown = std::min(names.size(), kNamedMost);
    std::string listed = names.front();
    for (std::size_t i = 1; i + 1 < shown; ++i)
        listed += ", " + names[i];
    if (names.size() > kNamedMost) {
        listed += ", " + names[shown - 1];
        return fmt::format(fmt::runtime(korean ? kAndMore.korean : kAndMore.english), listed,
                           names.size() - shown);
    }
    if (shown == 1) return listed;
    return fmt::format(fmt::runtime(korean ? kAndName.korean : kAndName.english), listed, names[shown - 1]);
}

bool korean_member() {
    const auto preferred = ::mac::languages().preferred();
    return !preferred.empty() && preferred.front().starts_with("ko");
}

Told told(const Json& answer, const std::vector<std::string>& left_out, bool korean) {
    if (base::json::text_at(answer, "why") == kSignedOut)
        return {said(kSignIn, korean), said(kSignInHow, korean)};
    std::vector<std::string> parts;
    const auto ok = answer.find("ok");
    if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) {
        std::vector<std::string> added;
        if (const auto listed = answer.find("added"); listed != answer.end() && listed->is_array())
            for (const auto& name : *listed)
                if (name.is_string()) added.push_back(base::text::lossy(name.get<std::string>()));
        const std::string workspace = base::json::text_at(answer, "workspace");
        parts.push_back(added.empty() ? said(kAdded, korean, workspace)
                                      : fmt::format(fmt::runtime(korean ? kAddedFiles.korean : kAddedFiles.english),
                                                    fmt::arg("files", named(added, korean)),
                                                    fmt::arg("workspace", workspace)));
    } else {
        // The first refusal's words, else why the whole item was not taken.
        std::string detail = base::json::text_at(answer, "said");
        const auto refused = answer.find("refused");
        if (refused != answer.end() && refused->is_array() && !refused->empty())
            detail = base::json::text_at(refused->front(), "said");
        const auto added = answer.find("added");
        if (added != answer.end() && added->is_array() && !added->empty())
            parts.push_back(said(kSomeFailed, korean));
        if (!detail.empty()) parts.push_back(std::move(detail));
    }
    parts.insert(parts.end(), left_out.begin(), left_out.end());
    std::string body;
    for (const auto& part : parts)
        body += (body.empty() ? "" : " ") + part;
    return {std::string(kToldTitle), std::move(body)};
}

void tell(const Told& told, std::string identifier) {
    ::mac::notifications().post(
        {.identifier = std::move(identifier), .title = told.title, .body = told.body, .carried = ""});
}

std::optional<std::vector<std::string>> handed_over(const fs::path& item) {
    auto text = base::read_regular(item / kItem);
    if (!text) return std::nullopt;
    const auto json = base::json::parse(*text);
    if (!json || base::json::text_at(*json, "from") != kFromSendTo) return std::nullopt;
    std::vector<std::string> left_out;
    if (const auto listed = json->find(std::string(kLeftOut)); listed != json->end() && listed->is_array())
        for (const auto& one : *listed)
            if (one.is_string()) left_out.push_back(one.get<std::string>());
    return left_out;
}

bool from_send_to(const std::vector<std::string>& arguments) {
    if (std::ranges::find(arguments, kShareArgument) == arguments.end()) return false;
    // Copying up to 100 MB a file would hold up whoever called (the program's start, a second launch).
    if (auto folder = base())
        tasks::start([folder = *folder, arguments] {
            if (const auto nothing = stage(folder, arguments, korean_member()))
                tell(*nothing, "share:" + base::uuid4());
        });
    return true;
}

std::optional<Told> stage(const fs::path& folder, const std::vector<std::string>& arguments, bool korean) {
    auto after = std::ranges::find(arguments, kShareArgument);
    if (after == arguments.end()) return std::nullopt;
    std::vector<fs::path> candidates;
    // What the sheet would say it leaves out: a folder, a file too large for a workspace.
    std::vector<std::string> left_out;
    const bool named = std::next(after) != arguments.end();
    for (++after; after != arguments.end(); ++after) {
        const auto info = own_state(*after);
        if (info && S_ISREG(info->st_mode) && static_cast<std::uint64_t>(info->st_size) > kWorkspaceMost) {
            left_out.push_back(
                said(kFileTooLarge, korean, base::text::lossy(fs::path(*after).filename().native())));
        } else if (info && S_ISREG(info->st_mode)) {
            candidates.emplace_back(*after);
        } else if (info && S_ISDIR(info->st_mode)) {
            const std::string folder_left = said(kFolderNotAdded, korean);
            if (std::ranges::find(left_out, folder_left) == left_out.end()) left_out.push_back(folder_left);
        }
    }
    const auto nothing = [&]() -> std::optional<Told> {
        if (!named) return std::nullopt;
        return told(Json{{"ok", false}, {"said", said(kNothing, korean)}}, left_out, korean);
    };
    if (candidates.empty()) return nothing();

    const std::string id = base::uuid4();
    const fs::path staging = folder / kIn / ("." + id);
    std::error_code failed;
    const auto give_up = [&] {
        fs::remove_all(staging, failed);
        return nothing();
    };
    fs::create_directories(staging, failed);
    if (failed) return give_up();

    // item.json is the item's own record: a file of that name would be written over by it.
    std::set<std::string, std::less<>> taken{std::string(kItem)};
    Json files = Json::array();
    for (const auto& candidate : candidates) {
        const std::string name = base::text::lossy(candidate.filename().native());
        // A file the workspace would not take is not copied at all.
        if (!leaf_ok(name)) continue;
        std::string free = name;
        for (unsigned n = 2; taken.contains(free); ++n)
            free = numbered(name, n);
        if (!fs::copy_file(candidate, staging / free, failed) || failed) return give_up();
        taken.insert(free);
        files.push_back(free);
    }

    Json item = Json::object();
    const auto listed = listed_workspaces(folder);
    item["workspace"] = listed && !listed->empty() ? base::json::text_at(listed->front(), "id") : "";
    item["files"] = std::move(files);
    item["from"] = kFromSendTo;
    if (!left_out.empty()) item[std::string(kLeftOut)] = left_out;
    const auto text = base::json::compact(item);
    if (!text || !base::write_whole(staging / kItem, *text)) return give_up();
    fs::rename(staging, folder / kIn / id, failed);
    if (failed) return give_up();
    return std::nullopt;
}

std::vector<fs::path> items(const fs::path& in) {
    std::vector<std::pair<base::WallTime, fs::path>> found;
    std::error_code failed;
    fs::directory_iterator entries{in, failed};
    if (failed) return {};
    for (const auto end = fs::directory_iterator{}; entries != end; entries.increment(failed)) {
        if (failed) break;
        const fs::path& path = entries->path();
        if (base::text::lossy(path.filename().native()).starts_with('.')) continue;
        const auto info = own_state(path);
        if (!info || !S_ISDIR(info->st_mode)) continue;
        found.emplace_back(modified(*info), path);
    }
    std::ranges::sort(found);
    std::vector<fs::path> oldest_first;
    for (auto& [at, path] : found)
        oldest_first.push_back(std::move(path));
    return oldest_first;
}

std::expected<Item, std::string_view> read_item(const fs::path& item) {
    auto text = base::read_regular(item / kItem);
    if (!text) return std::unexpected(kUnreadable);
    auto json = base::json::parse(*text);
    if (!json) return std::unexpected(kUnreadable);

    Item read;
    read.workspace = base::text::trim(base::json::text_at(*json, "workspace"));
    if (read.workspace.empty()) return std::unexpected(kNoWorkspace);
    const auto files = json->find("files");
    if (files != json->end() && files->is_array()) {
        for (const auto& entry : *files) {
            if (!entry.is_string()) continue;
            const std::string& name = entry.get_ref<const std::string&>();
            if (!leaf_ok(name)) continue;
            const auto info = own_state(item / name);
            if (info && S_ISREG(info->st_mode)) read.files.emplace_back(name, item / name);
        }
    }
    if (read.files.empty()) return std::unexpected(kNothingToAdd);
    return read;
}

void answered(const fs::path& folder, const fs::path& item, const Json& answer) {
    if (item.has_filename()) {
        if (auto text = base::json::compact(answer))
            (void)write_whole(folder / kOut / (item.filename().native() + ".json"), *text);
    }
    std::error_code ignored;
    fs::remove_all(item, ignored);
}

std::optional<base::WallTime> prune(const fs::path& folder, base::WallTime now) {
    const auto items = prune_folder(folder / kIn, now, kItemsKept);
    const auto answers = prune_folder(folder / kOut, now, kAnswersKept);
    if (!items || !answers) return items ? items : answers;
    return std::min(*items, *answers);
}

void offer(const fs::path& folder, const std::vector<Json>& workspaces) {
    Json offered = Json::array();
    for (const Json& workspace : workspaces) {
        if (!workspace.is_object()) continue;
        const auto id = workspace.find("id");
        const auto name = workspace.find("name");
        if (id == workspace.end() || name == workspace.end() || !id->is_string() || !name->is_string())
            continue;
        offered.push_back(Json{{"id", *id}, {"name", *name}});
    }
    const auto text = base::json::compact(Json{{"workspaces", std::move(offered)}});
    if (!text) return;
    const fs::path file = folder / kWorkspaces;
    // Rewritten only when the list changed, so the extension's view of the file moves only then.
    if (auto now = base::read_regular(file); now && *now == *text) return;
    (void)write_whole(file, *text);
}

bool leaf_ok(std::string_view name) {
    return !name.empty() && !name.starts_with('.') &&
           name.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

std::string name_of(const fs::path& folder, std::string_view id) {
    const auto listed = listed_workspaces(folder);
    if (!listed) return std::string(id);
    for (const Json& workspace : *listed) {
        if (!workspace.is_object()) continue;
        const auto entry = workspace.find("id");
        if (entry == workspace.end() || *entry != Json(id)) continue;
        return base::json::as_text(workspace.value("name", Json())).value_or(std::string(id));
    }
    return std::string(id);
}

std::string numbered(std::string_view name, unsigned n) {
    if (n <= 1) return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return fmt::format("{} {}", name, n);
    return fmt::format("{} {}{}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace computer::share
