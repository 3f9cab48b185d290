// Saving a workspace file into a granted folder on the Mac (`ComputerSaveFile`). A file already at the
// destination is replaced only when the agent read or made it and it has not changed since (the read map),
// and also not when it changes while the file is fetched. The file lands through its hidden sibling and one
// rename, so a reader never sees half a file.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/acts/inside.hpp"
#include "computer/core/config.hpp"

namespace computer {
class Computer;
}

namespace computer::workspace {

inline constexpr std::string_view kSaveFile = "ComputerSaveFile";
// Every workspace path begins so.
inline constexpr std::string_view kWorkspace = "/workspace/";

inline constexpr std::string_view kNoFrom =
    "Name the workspace file to save (`from`), e.g. Documents/q3/deck.pptx.";
// {} is the destination's name.
inline constexpr std::string_view kNotYours =
    "Nothing was saved: {} is already in that folder and is not a file you made or read this session. Save "
    "it under another name, or ask them whether to replace it.";
inline constexpr std::string_view kSaveUnreachable =
    "Nothing was saved: wenlox could not be reached for the file.";
// {} is the service's words.
inline constexpr std::string_view kRefusedWith = "Nothing was saved: {}";
// {} is the status of the service's answer.
inline constexpr std::string_view kSaveRefused =
    "Nothing was saved: wenlox would not hand over the file ({}).";
inline constexpr std::string_view kNotWhole = "Nothing was saved: the file did not arrive whole.";
// {} is the destination's name.
inline constexpr std::string_view kChangedMeanwhile =
    "Nothing was saved: {}, changed while wenlox was fetching the file.";
// {} is the system's words.
inline constexpr std::string_view kCouldNotSave = "Could not save it: {}";
// "Saved" or "Replaced", the name and its folder in `~/` form.
inline constexpr std::string_view kSavedInFolder = "{} {} in {}.";
inline constexpr std::string_view kSavedNew = "Saved";
inline constexpr std::string_view kReplaced = "Replaced";

// Where the file goes and the state found there before it is fetched (null when nothing is there).
struct Prepared {
    std::filesystem::path destination;
    base::Json before;
    // The destination as the guard held it, which the file is written through.
    std::shared_ptr<acts::Held> place;
};

// Checks the act before anything is fetched: This computer switched on, a workspace file named, a
// destination the path guard accepts where nothing stands that the agent does not know as it is now.
std::expected<Prepared, std::string> prepare_save(Computer& computer, const base::Json& act);

// Writes the workspace file into the descriptor it is given; its refusal, or nothing once it is whole.
using Fetch = std::function<std::optional<std::string>(int fd)>;

// Lands the file at the prepared destination: its folder made, the hidden sibling begun, the file fetched
// into it, and the sibling renamed over the destination only while the destination is as it was prepared.
// The saved file is recorded in the read map. On any refusal the destination is as it was and no sibling
// is left.
std::expected<base::Json, std::string> land(Computer& computer, const Prepared& prepared, const Fetch& fetch);

// The act's answer; never fails.
base::Json save_file(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                     Computer& computer, const base::Json& act);

}  // namespace computer::workspace
