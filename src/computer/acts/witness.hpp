// What the agent saw of a file: its state (digest, size, time), the read map that keeps the agent from
// overwriting what it has not seen, and the witness entries an answer carries.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::acts {

class Held;

// Files larger than this are not hashed; their state has size and time only.
inline constexpr std::uint64_t kMostHashed = 268'435'456;

// {sha256, bytes, modified} of a regular file (links followed); null for a path that does not exist, cannot
// be examined, is no regular file or holds a NUL byte. `sha256` is null above `kMostHashed` (a file that
// grows past it while it is read included) or when the file cannot be read to the end; `modified` is null
// when the system gives no time or one before 1970. The file is opened once and all three come from that
// descriptor, so a named pipe or a device swapped in answers at once and the figures all belong to one file.
base::Json file_state(const std::filesystem::path& path);
// The same of the file the guard held (inside.hpp): the state of the very file that was checked, wherever
// its path leads now.
base::Json file_state(const Held& held);
// The state of what stands at the held place's name now (what the act wrote there, or an app saved there),
// reached through the folder held and never through a link at the name.
base::Json state_now(const Held& held);

// The state's SHA-256 hex; none for a state without one (no file, or one too large or unreadable to hash).
std::optional<std::string> digest_of(const base::Json& state);

// Records the state's digest for the path in the read map; a state without a digest changes nothing.
void know(Computer& computer, const std::filesystem::path& path, const base::Json& state);

// How a file as it is now stands against the read map.
enum class Freshness {
    never_read,  // the agent has not read it since the program started
    changed,     // it changed since the agent last read or wrote it
    known,       // the agent knows this very version
};
Freshness freshness(const Computer& computer, const std::filesystem::path& path, const base::Json& state_now);

// A read of a file the act names: the guard's check with the file held, the state taken from it before
// `reading` runs (so the read map never holds a newer digest than what was read, and a change made meanwhile
// makes a later edit ask for a new read), then, when the read succeeds, that state recorded in the read map
// and witnessed. `reading` reads the held file, never its path again.
using Reading =
    std::function<std::expected<base::Json, std::string>(const Held& file, const base::Json& state)>;
std::expected<base::Json, std::string> read_known(Computer& computer, const std::vector<std::string>& folders,
                                                  std::string_view path, const Reading& reading);

// A move carries the source's entry to the destination.
void carry_moved(Computer& computer, const std::filesystem::path& from, const std::filesystem::path& to);
// A copy of a file the agent knows as it is now is known too, when it has the same bytes.
void carry_copied(Computer& computer, const std::filesystem::path& from, const base::Json& from_now,
                  const std::filesystem::path& to, const base::Json& to_now);

// One witness entry: {path in `~/` form, before, after}.
base::Json seen(const std::filesystem::path& path, const base::Json& before, const base::Json& after);

// Sets the answer's `witness` to the entries (in place when it is there, last when it is new).
base::Json with_witness(base::Json answer, std::vector<base::Json> entries);

// The answer without its `witness`, for what was read or drawn from a copy that is not the member's file; the
// last key takes its place when it was not the last itself.
base::Json without_witness(base::Json answer);

// The answer as it is posted: a `witness` that is a list becomes {machine, files: the list} in the same place
// among the answer's keys; any other answer is left as it is.
base::Json stamped(base::Json answer, std::string_view machine);

}  // namespace computer::acts
