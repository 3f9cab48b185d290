#include "computer/files/member_actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/member.hpp"
#include "computer/files/target.hpp"
#include "computer/files/write.hpp"
#include "computer/platform/mac/services.hpp"
#include "shell/app.hpp"

namespace computer::files {
namespace {

namespace fs = std::filesystem;
using acts::No;
using base::Json;

std::unexpected<No> say_no(std::string text) {
    return std::unexpected(No{std::move(text)});
}

template <class... Args>
std::unexpected<No> say_no(std::string_view text, Args&&... args) {
    return say_no(fmt::format(fmt::runtime(text), std::forward<Args>(args)...));
}

// What is at a name in a held folder, itself (a link as a link); nothing when nothing is.
std::optional<struct stat> at_name(const acts::Held& folder, const std::string& name) {
    struct stat info;
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return info;
}

// The item a rename, move or trash names: its entry in the folder it lies in, that folder held, so the
// action goes to the entry the checks were about.
struct Item {
    acts::Held folder;
    std::string name;
    fs::path path;  // the folder's path and the name
    struct stat info;
};

// The guard's check of the item (what a link at its end leads to must be reachable), then the granted folder
// refused, then the entry itself: a link is renamed, moved or trashed as itself, never as what it leads to,
// so it must not be hidden or in the private part of ~/Library either.
std::expected<Item, No> item_of(const std::vector<std::string>& folders, std::string_view text,
                                std::string_view granted) {
    auto checked = acts::inside(folders, text, true);
    if (!checked) return say_no(std::move(checked.error()));
    if (granted_itself(folders, *checked)) return say_no(std::string(granted));

    const std::string_view written = base::text::trim(text);
    const fs::path named{untilde(trimmed(text))};
    struct stat own;
    const bool link = ::lstat(named.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    const fs::path& at = link ? named : *checked;
    auto folder = acts::hold(folders, at.parent_path().native(), true);
    if (!folder) return say_no(std::move(folder.error()));
    std::string name = at.filename().native();
    fs::path path = folder->path() / name;
    if (link && name.starts_with('.'))
        return say_no(acts::why("never", fmt::format(fmt::runtime(acts::kHidden), written)));
    if (link && acts::private_place(resolved(home()), path))
        return say_no(acts::why("never", fmt::format(fmt::runtime(acts::kPrivate), written, "Library")));
    const auto info = at_name(*folder, name);
    if (!info) return say_no(acts::kMissing, written);
    return Item{std::move(*folder), std::move(name), std::move(path), *info};
}

// The item's glance, taken through the folder held.
std::optional<Json> glance_of(const Item& item) {
    return glance(item.folder.at() / item.name);
}

}  // namespace

base::Hook<void(const fs::path&)> placing;

MemberOutcome new_folder_for_member(const std::vector<std::string>& folders, std::string_view parent,
                                    std::string_view name) {
    auto held = acts::hold(folders, parent, true);
    if (!held) return say_no(std::move(held.error()));
    if (!held->is_folder()) return say_no(std::string(kNotAFolder));
    auto clean = leaf(name);
    if (!clean) return std::unexpected(std::move(clean.error()));
    const fs::path made = held->path() / *clean;
    if (auto checked = acts::inside(folders, made.native(), false); !checked)
        return say_no(std::move(checked.error()));
    if (at_name(*held, *clean)) return say_no(kMemberTaken, tilde(made));
    // One exclusive mkdir in the folder held: a name taken meanwhile is refused, never reused.
    if (::mkdirat(held->fd(), clean->c_str(), 0777) != 0) {
        if (errno == EEXIST) return say_no(kMemberTaken, tilde(made));
        return say_no(kFolderNotMade, base::error_text(errno));
    }
    return MemberDone{tilde(made), std::nullopt};
}

MemberOutcome rename_for_member(const std::vector<std::string>& folders, std::string_view path,
                                std::string_view name) {
    auto item = item_of(folders, path, kRenameGranted);
    if (!item) return std::unexpected(std::move(item.error()));
    auto clean = leaf(name);
    if (!clean) return std::unexpected(std::move(clean.error()));
    const fs::path to = item->folder.path() / *clean;
    if (auto checked = acts::inside(folders, to.native(), false); !checked)
        return say_no(std::move(checked.error()));

    // Only the item itself may stand at the new name: the same file under a name the file system does not
    // tell apart from its own (another letter case), its own name included. A link there is a file of its
    // own, wherever it leads.
    const auto there = at_name(item->folder, *clean);
    if (there && !base::same_file(*there, item->info)) return say_no(kRenameTaken, tilde(to));
    const auto state = glance_of(*item);
    placing(to);
    const fs::path from_at = item->folder.at() / item->name;
    const fs::path to_at = item->folder.at() / *clean;
    std::expected<void, int> renamed;
    if (there) {
        if (::rename(from_at.c_str(), to_at.c_str()) != 0) renamed = std::unexpected(errno);
    } else {
        renamed = base::rename_new(from_at, to_at);
    }
    if (!renamed) {
        if (renamed.error() == EEXIST) return say_no(kRenameTaken, tilde(to));
        return say_no(kNotRenamed, base::error_text(renamed.error()));
    }
    return MemberDone{tilde(to), carried(item->path, to, state)};
}

MemberOutcome move_for_member(const std::vector<std::string>& folders, std::string_view path,
                              std::string_view into) {
    auto item = item_of(folders, path, kMoveGranted);
    if (!item) return std::unexpected(std::move(item.error()));
    auto destination = acts::hold(folders, into, true);
    if (!destination) return say_no(std::move(destination.error()));
    if (!destination->is_folder()) return say_no(std::string(kNotAFolder));
    if (below(item->path.native(), destination->path().native()))
        return say_no(std::string(kMovedIntoItself));
    if (item->name.empty()) return say_no(std::string(kNothingToMove));
    const fs::path to = destination->path() / item->name;
    if (same_path(to.native(), item->path.native())) return say_no(std::string(kAlreadyIn));
    if (at_name(*destination, item->name)) return say_no(kMoveTaken, tilde(to));

    const auto state = glance_of(*item);
    placing(to);
    // A rename within one file system: nothing is copied or deleted, so a move to another volume fails.
    if (auto moved = base::rename_new(item->folder.at() / item->name, destination->at() / item->name);
        !moved) {
        if (moved.error() == EEXIST) return say_no(kMoveTaken, tilde(to));
        return say_no(kNotMovedThere, base::error_text(moved.error()));
    }
    return MemberDone{tilde(to), carried(item->path, to, state)};
}

MemberOutcome trash_for_member(const std::vector<std::string>& folders, std::string_view path) {
    auto item = item_of(folders, path, kTrashGranted);
    if (!item) return std::unexpected(std::move(item.error()));
    const auto state = glance_of(*item);
    // The Trash takes a path: it is handed on right away, while it still leads to the folder checked.
    auto folder = acts::by_name(item->folder);
    if (!folder) return say_no(std::move(folder.error()));
    if (auto moved = platform::mac::trash(*folder / item->name); !moved)
        return say_no(std::move(moved.error()));
    std::optional<Json> entry;
    if (state) {
        entry = acts::seen(item->path, *state, nullptr);
        (*entry)["gone"] = true;
    }
    return MemberDone{tilde(item->path), std::move(entry)};
}

namespace {

Json switched_off() {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["why"] = "failed";
    answer["reason"] = kSwitchOnFirst;
    return answer;
}

// {ok: true, <done>: [], refused: []}, and `cancelled` when the member chose no folder or did not say yes.
Json none_done(std::string_view done, bool cancelled) {
    Json answer = Json::object();
    answer["ok"] = true;
    answer[std::string(done)] = Json::array();
    answer["refused"] = Json::array();
    if (cancelled) answer["cancelled"] = true;
    return answer;
}

// Runs the action on each path in the page's order, then tells the workspace once of the files it changed:
// {ok: true, <done>: [what `done` makes of each path done], refused: [{path, why, reason}]}.
Json each_item(const Computer& computer, const std::vector<std::string>& paths, std::string_view done_key,
               const std::function<MemberOutcome(const std::string&)>& act,
               const std::function<Json(const std::string& path, Json& item)>& done,
               std::optional<std::string_view> workspace, std::string_view said) {
    Json answer = none_done(done_key, false);
    std::vector<Json> entries;
    for (const auto& path : paths) {
        Json item = own(act(path), entries);
        if (item["ok"] == true) {
            answer[std::string(done_key)].push_back(done(path, item));
            continue;
        }
        Json refused = Json::object();
        refused["path"] = path;
        refused["why"] = std::move(item["why"]);
        refused["reason"] = std::move(item["reason"]);
        answer["refused"].push_back(std::move(refused));
    }
    tell_the_record(computer, workspace, said, std::move(entries));
    return answer;
}

std::vector<std::string> first_items(const std::vector<std::string>& paths) {
    return {paths.begin(),
            paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), kMostMemberItems))};
}

// What the Trash question calls the items: one by its name in quotes, several by their number.
std::string what(const std::vector<std::string>& taken) {
    if (taken.size() > 1) return fmt::format(fmt::runtime(kItems), taken.size());
    std::string_view text = taken.front();
    while (text.ends_with('/'))
        text.remove_suffix(1);
    if (const auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
    return fmt::format(fmt::runtime(kOneItem), text);
}

}  // namespace

Json computer_new_folder(const Computer& computer, std::string_view parent, std::string_view name) {
    const Config config = computer.snapshot();
    if (!config.enabled) return switched_off();
    std::vector<Json> entries;
    return own(new_folder_for_member(config.folders, parent, name), entries);
}

Json computer_rename(const Computer& computer, std::string_view path, std::string_view name,
                     std::optional<std::string_view> workspace) {
    const Config config = computer.snapshot();
    if (!config.enabled) return switched_off();
    std::vector<Json> entries;
    Json answer = own(rename_for_member(config.folders, path, name), entries);
    tell_the_record(computer, workspace, kSaidRenamed, std::move(entries));
    return answer;
}

Json computer_move(shell::App& app, const Computer& computer, const std::vector<std::string>& paths,
                   std::optional<std::string_view> to, std::optional<std::string_view> workspace) {
    // One snapshot serves the whole call: a folder granted or taken back while the chooser is open does not
    // change it.
    const Config config = computer.snapshot();
    if (!config.enabled) return switched_off();
    std::string destination;
    if (to && !base::text::trim(*to).empty()) {
        destination = *to;
    } else {
        // The chooser is no question of the agent's: it is not counted among those on screen.
        const auto chosen = app.choose_folder();
        if (!chosen) return none_done("moved", true);
        destination = chosen->native();
    }

    Json answer = each_item(
        computer, first_items(paths), "moved",
        [&](const std::string& path) { return move_for_member(config.folders, path, destination); },
        [](const std::string& path, Json& item) {
            return Json{{"from", path}, {"path", std::move(item["path"])}};
        },
        workspace, kSaidMoved);
    answer["into"] = tilde(std::filesystem::path{destination});
    return answer;
}

Json computer_trash(shell::App& app, const Computer& computer, const std::vector<std::string>& paths,
                    std::optional<std::string_view> workspace, base::Clock& clock) {
    const Config config = computer.snapshot();
    if (!config.enabled) return switched_off();
    const auto taken = first_items(paths);
    if (taken.empty()) return none_done("trashed", false);

    const bool yes = ask(app, fmt::format(fmt::runtime(kTrashTitle), what(taken), kTrashPlace),
                         fmt::format(fmt::runtime(kTrashMessage), kTrashPlace),
                         fmt::format(fmt::runtime(kTrashYes), kTrashPlace), kTrashNo, kTrashLimit, clock);
    if (!yes) return none_done("trashed", true);

    return each_item(
        computer, taken, "trashed",
        [&](const std::string& path) { return trash_for_member(config.folders, path); },
        [](const std::string& path, Json&) { return Json(path); }, workspace, kSaidTrashed);
}

}  // namespace computer::files
