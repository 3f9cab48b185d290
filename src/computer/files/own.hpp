// The member's own file actions as the page and the workspace's history hear of them. The page gets one
// answer an item; the workspace gets one report a command, in the background, of the files the command
// changed, so that its history still shows what happened to them though no act of the agent's did it.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/acts/not_opened.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

// Where the reports go, below the pairing's API base, and how long one may take.
inline constexpr std::string_view kOwnPath = "/api/executor/own";
inline constexpr std::chrono::seconds kOwnLimit{30};

// What the member did, as the reports say it.
inline constexpr std::string_view kSaidRenamed = "Renamed in wenlox";
inline constexpr std::string_view kSaidMoved = "Moved in wenlox";
inline constexpr std::string_view kSaidTrashed = "Moved to the Trash";

// One item of a member's file action done: the item's path afterwards in `~/` form, and the record entry of
// the file it changed (none for what is no regular file).
struct MemberDone {
    std::string path;
    std::optional<base::Json> entry;
};
// The item done, or why not: every refusal of the member's file actions is a failure.
using MemberOutcome = std::expected<MemberDone, acts::No>;

// The page's answer for one item: {ok: true, path}, or {ok: false, why, reason} with the refusal's sentence
// and never its reason frame. The item's record entry, when it has one, is added to `entries`.
base::Json own(MemberOutcome outcome, std::vector<base::Json>& entries);

// Reports the entries of one command to the workspace's history: one POST of {machine, said, files} to
// `kOwnPath` with the pairing's bearer token and the page's workspace (an empty one when it gave none), from
// a job of the blocking pool that nobody waits for. Nothing is sent while This computer is not paired or
// when there are no entries; whatever comes back, or fails to, is dropped.
void tell_the_record(const Computer& computer, std::optional<std::string_view> workspace,
                     std::string_view said, std::vector<base::Json> entries);

}  // namespace computer::files
