// The hand-off with the Share extension, which has no network of its own: it stages what the member shares as
// an item folder in `in` of the share folder (beside computer.json), the watch loop (share/keep.hpp) puts the
// item's files into the workspace and answers in `out`, and `workspaces.json` there tells the extension which
// workspaces to offer. Every file the other side reads is whole when it first sees it.
//
// share/ holds, beside this header's folder and files `mac::carried`, `folder_for`, `base`, `init`
// (start-up's `starting::share`), `write_whole`, what the member is told of files handed over on the command
// line (`Sentence`, `said`, `korean_member`, `Told`, `told`, `tell`, `handed_over`), `from_send_to`, `stage`,
// `items`, `read_item`, `answered`, `prune`, `offer`, `leaf_ok`, `name_of`, `numbered`: the watch loop `keep`,
// `Watch`, `deliver`, `send_one` (keep.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"

namespace shell {
class App;
}

namespace computer {
class Agent;
}

namespace computer::share {

inline constexpr std::string_view kFolder = "share";
inline constexpr std::string_view kIn = "in";
inline constexpr std::string_view kOut = "out";
inline constexpr std::string_view kWorkspaces = "workspaces.json";
inline constexpr std::string_view kItem = "item.json";
// The start-up argument before the files the member hands over on the command line.
inline constexpr std::string_view kShareArgument = "--share";
// What an item made from the command line says of where it came from.
inline constexpr std::string_view kFromSendTo = "send_to";

// How long an item waits in `in`, and an answer in `out`, before it is removed unanswered or unread.
inline constexpr std::chrono::seconds kItemsKept{86'400};
inline constexpr std::chrono::seconds kAnswersKept{600};

// Why a whole item is not taken.
inline constexpr std::string_view kUnreadable = "What was shared could not be read.";
inline constexpr std::string_view kNoWorkspace = "No workspace was picked.";
inline constexpr std::string_view kNothingToAdd = "Nothing that was shared could be added.";

namespace mac {

// Whether the program carries a share front: the Share extension in the bundle (`PlugIns/wenloxShare.appex`
// in `Contents`, two levels above the executable), or this build's command-line front `wenlox-share` beside
// the executable.
bool carried();

}  // namespace mac

// The share folder for the computer.json at `settings`: `share` beside it.
std::filesystem::path folder_for(const std::filesystem::path& settings);

// The share folder once `init` has made it; nothing while the hand-off does not run.
std::optional<std::filesystem::path> base();

// When a share front is carried: makes the share folder with `in` and `out` (each mode 0700), records it as
// `base` (once per run) and starts the watch loop on the agent. Otherwise, or when a folder cannot be made,
// nothing.
void init(shell::App& app, Agent& agent);

// Writes the bytes as the whole of `target` so that the other side never sees part of them: through a hidden
// file ".<name>.<uuid>" beside it that is then renamed over it (`base::replace_file`).
std::expected<void, base::WriteFailure> write_whole(const std::filesystem::path& target,
                                                    std::string_view bytes);

// The member who hands files over on the command line has no sheet to read what became of them: they are told
// in a notification, in the share sheet's own words, English or Korean as the sheet picks (Korean when their
// first preferred language begins with "ko"). Its title is the sheet's heading but where the sheet turns to
// signing in; {} is the workspace's name (`kAdded`) or the file's (`kFileTooLarge`).
struct Sentence {
    std::string_view english;
    std::string_view korean;
};
inline constexpr std::string_view kToldTitle = "wenlox";
inline constexpr Sentence kAdded{"Added to Downloads in {}.", "{}의 다운로드에 추가했어요."};
// Unlike the sheet, which lists the files beside its words, the notification names them: {files} as `named`
// gives them, {workspace} the workspace's name.
inline constexpr Sentence kAddedFiles{"Added {files} to Downloads in {workspace}.",
                                      "{workspace}의 다운로드에 {files}을(를) 추가했어요."};
// Two names, and the names past `kNamedMost`: {} the names before, then the last name or how many more.
inline constexpr Sentence kAndName{"{} and {}", "{}, {}"};
inline constexpr Sentence kAndMore{"{} and {} more", "{} 외 {}개"};
inline constexpr std::size_t kNamedMost = 3;
inline constexpr Sentence kSomeFailed{"Some files couldn't be added.", "일부 파일을 추가하지 못했어요."};
inline constexpr Sentence kNothing{"Nothing here can be added.", "추가할 수 있는 항목이 없어요."};
inline constexpr Sentence kFolderNotAdded{"A folder isn't added \u2014 share the files in it.",
                                          "폴더는 추가되지 않아요. 폴더 안의 파일을 공유해 주세요."};
inline constexpr Sentence kFileTooLarge{"{} is larger than the 100 MB a workspace takes.",
                                        "{}은(는) 워크스페이스가 받는 100MB보다 커요."};
inline constexpr Sentence kSignIn{"Sign in to wenlox first", "먼저 wenlox에 로그인해 주세요"};
inline constexpr Sentence kSignInHow{"Open the wenlox app and sign in, then share again.",
                                     "wenlox 앱을 열어 로그인한 뒤 다시 공유해 주세요."};
// What the staging of an item from the command line writes down of what it left out, in `item.json`.
inline constexpr std::string_view kLeftOut = "left_out";

// What the member is told: a notification's title and body.
struct Told {
    std::string title;
    std::string body;
    bool operator==(const Told&) const = default;
};

// The sentence in the member's language; `{}` filled with `name`.
std::string said(const Sentence& sentence, bool korean, std::string_view name = {});
// The files' names as a notification says them: "a.txt", "a.txt and b.txt", "a.txt, b.txt and c.txt", past
// `kNamedMost` "a.txt, b.txt, c.txt and 2 more" (in Korean, joined by commas, "… 외 2개").
std::string named(const std::vector<std::string>& names, bool korean);
// Whether the member reads the sheet's Korean: their first preferred language begins with "ko".
bool korean_member();

// What the member is told of an item's answer (as `deliver` or `signed_out` gave it), with what the staging
// left out, as the sheet tells it but naming the files added (`kAddedFiles`): added, or the first refusal (after "Some files couldn't be added." when
// some were added), or that they must sign in first; what was left out follows.
Told told(const base::Json& answer, const std::vector<std::string>& left_out, bool korean);

// Shows it in a notification of its own (under `identifier`).
void tell(const Told& told, std::string identifier);

// What the staging of the item wrote down it left out, when the item came from the command line; nothing
// for an item the sheet made, or one that cannot be read.
std::optional<std::vector<std::string>> handed_over(const std::filesystem::path& item);

// Whether the arguments are a share hand-off (they hold `--share`), whether or not anything can be staged.
// The files after the first `--share` are staged as one item for the first workspace of `workspaces.json`,
// off the calling thread, when the hand-off runs; when none of them can be, the member is told so at once.
bool from_send_to(const std::vector<std::string>& arguments);

// The staging itself, into the share folder `folder`; blocks. Only regular files (a final link not followed)
// of at most `kWorkspaceMost` are taken, under names that pass `leaf_ok`; a name already taken, `item.json`
// among them, is numbered; what is left out for being a folder or too large is written down in the member's
// language (`kLeftOut`). Nothing is published when a copy fails. What the member is to be told at once, when
// files were named and no item was published: nothing can be added, and why, as the sheet says it.
std::optional<Told> stage(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                          bool korean = false);

// The published items of `in`: folders (by their own type) whose names do not begin with ".", oldest
// modification time first (then by path); empty when the folder cannot be listed.
std::vector<std::filesystem::path> items(const std::filesystem::path& in);

// One item as read from its `item.json`.
struct Item {
    std::string workspace;
    // Each file's name as listed and its path in the item folder, in list order.
    std::vector<std::pair<std::string, std::filesystem::path>> files;
};

// Reads an item folder: the trimmed workspace and the listed files that pass `leaf_ok` and are regular files
// (a link not followed); or one of the three refusals above.
std::expected<Item, std::string_view> read_item(const std::filesystem::path& item);

// Writes the answer whole to `out/<item folder name>.json`, then removes the item folder, also when the
// write failed.
void answered(const std::filesystem::path& folder, const std::filesystem::path& item,
              const base::Json& answer);

// Removes from `in` what is more than `kItemsKept` older than `now`, and from `out` what is more than
// `kAnswersKept` older (a folder with its contents, anything else alone); failures are passed over. When the
// first of the entries left will be that old; nothing when none is left.
std::optional<base::WallTime> prune(const std::filesystem::path& folder, base::WallTime now);

// Writes `workspaces.json` in the share folder from the workspaces as the service listed them ({"id", "name"}
// of those that have both as texts), unless it already holds exactly that text. The Finder keep loop offers
// them to the folder `base` gave it when it started.
void offer(const std::filesystem::path& folder, const std::vector<base::Json>& workspaces);

// Whether a text is a plain file name: not empty, not beginning with ".", without "/", "\" or NUL.
bool leaf_ok(std::string_view name);

// The name `workspaces.json` in `folder` gives the workspace; the id itself when it gives none.
std::string name_of(const std::filesystem::path& folder, std::string_view id);

// The name for attempt `n`: the name itself up to 1; then "report 2.pdf" (before the last ".", when it comes
// after the first character), else "notes 2".
std::string numbered(std::string_view name, unsigned n);

}  // namespace computer::share
