// `ComputerCopy` through archives: unpacking the whole archive, a folder inside it or one entry into a
// folder on disk, and the routing that sends a copy to a new zip to packing instead; and a program's archive
// unpacked whole, links and all, for the program acts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/files/archive.hpp"
#include "computer/files/archive/entries.hpp"
#include "computer/files/archive/paths.hpp"

namespace computer::files::archive {

// What an unpacking answer adds when the archive carries a quarantine, which every file unpacked keeps: a Mac
// asks before any of it runs, and nothing on a Linux desktop reads the mark.
inline constexpr base::Worded kQuarantineNotes{
    .on_mac = " Each file keeps the archive's quarantine, so macOS asks before anything in it runs.",
    .on_linux =
        " Each file keeps the archive's quarantine mark, though nothing on this computer asks before "
        "anything in it runs."};
inline constexpr std::string_view kQuarantineNote = kQuarantineNotes.here();

// The copy act's first step, given its `from` and `to` as the act wrote them: the act's answer when the copy
// unpacks out of an archive or packs into a new zip, a refusal, or nothing when the ordinary copy applies (an
// archive copied as a file to a destination named like a zip file, or no archive at all).
std::expected<std::optional<base::Json>, std::string> copy(const std::vector<std::string>& granted,
                                                           std::string_view from, std::string_view to);

// Unpacks what `from` names inside its archive (read as the guard held it) to `to` (held by the guard too)
// and answers the act. Every limit of the archive is tested before anything is made, the destination folder
// included.
std::expected<base::Json, std::string> unpack_to(const std::vector<std::string>& granted, const Split& from,
                                                 std::string_view to);

struct Unpacked {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes the chosen entries: `single`, the one file entry as the file `target`; otherwise below the new
// folder `target`, each at its name without `prefix`. Every folder and file it makes gets the quarantine
// value when there is one. The limits are tested before anything is written; each entry's data is cut one
// byte past its recorded size; a failure removes what it made. The target is made at `target_at` when that
// is given (a path through the folder the guard held for it), which the texts still call `target`.
std::expected<Unpacked, std::string> unpack(Reader& reader, const std::filesystem::path& archive,
                                            const std::vector<Entry>& chosen, std::string_view prefix,
                                            bool single, const std::filesystem::path& target,
                                            const std::optional<std::string>& quarantine,
                                            const std::filesystem::path& target_at = {});

// Writes every entry of `all` (read with `Kept::hidden_too`) below the folder `into`, which stands and is
// empty: a program's archive whole, as its maker packed it. Links are made too, each only where it leads
// below `into` however the others point, all read and tested before anything is written. What is made is
// this process's own, with no set-user or set-group bit and no quarantine value, and comes to at most `most`
// bytes; no other limit is tested here. A failure empties `into` again.
std::expected<Unpacked, std::string> unpack_into(Reader& reader, const std::filesystem::path& archive,
                                                 const std::vector<Entry>& all,
                                                 const std::filesystem::path& into, std::uint64_t most);

}  // namespace computer::files::archive
