// One running program per member: the first launch listens on a Unix socket, and a later launch hands its
// arguments and working folder to it and ends. Nothing of a toolkit is used, so the channel works with or
// without a display or a session bus.
//
// The socket `instance.sock` lies in a folder only the member may enter: `com.wenlox.desktop` (the
// identifier) in XDG_RUNTIME_DIR when that is set and is the member's own real folder, else `instance` in
// the configuration folder; either is made 0700 and must be a real folder the member owns. `instance.lock`
// beside it is held while a launch decides, so two launches never both listen. Bind and connect go through
// the folder's descriptor, so the folder's path may be longer than a socket address holds. The first
// takes a message only from a peer of its own user id, at most `kLongest` bytes, whole within `kMessageLimit`
// of its connecting, hearing every later launch at once so that none waits on a slow one; it hands the
// messages on one launch after another on a worker of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.hpp"
#include "shell/window.hpp"

namespace shell::instance {

inline constexpr std::string_view kSocket = "instance.sock";
inline constexpr std::string_view kLock = "instance.lock";
// The fallback folder's name in the configuration folder.
inline constexpr std::string_view kFallback = "instance";
// The largest message taken: arguments and working folder together.
inline constexpr std::size_t kLongest = 256 * 1024;
// What the first answers once it has taken a message.
inline constexpr char kTaken = 'k';
// How long a later launch may take to send its whole message.
inline constexpr std::chrono::milliseconds kMessageLimit{2000};
// The most later launches heard at once: a newer one puts out the oldest, which is the first due.
inline constexpr std::size_t kMostHeard = 32;

// {} why: the launch goes on as a first start, with nobody to hear a later one.
inline constexpr std::string_view kNoChannel = "[shell] a later launch cannot reach this one: {}\n";
// {} why the message was not taken.
inline constexpr std::string_view kDropped = "[shell] a second launch was not taken: {}\n";
inline constexpr std::string_view kTooLong = "its message is longer than the {} bytes taken";
inline constexpr std::string_view kGarbled = "its message does not read";
inline constexpr std::string_view kOtherUser = "it comes from another user (id {})";
inline constexpr std::string_view kTooSlow = "its message did not come whole in time";

// A launch's arguments (program path first) and its working folder.
struct Message {
    std::vector<std::string> arguments;
    std::string working_folder;
    bool operator==(const Message&) const = default;
};

// As sent: the working folder, then each argument, each ended by a NUL byte.
std::string encode(const Message& message);
// Nothing unless the bytes are a working folder and at least the program path, each ended by a NUL.
std::optional<Message> decode(std::string_view bytes);

// Whether a peer of that user id may hand a launch over: only the member's own processes may.
bool peer_allowed(uid_t peer, uid_t own);

// The folder the channel lies in: `identifier` under `runtime` (XDG_RUNTIME_DIR's value, if set) when that is
// a real folder of the member's (not a link), else under the configuration folder; nothing when there is
// neither.
std::optional<std::filesystem::path> place(const char* runtime, std::string_view identifier,
                                           const std::optional<std::filesystem::path>& config_folder);

// The folder opened, made 0700 if it is not there; the reason when it is not a real folder the member owns.
std::expected<base::Fd, std::string> open_folder(const std::filesystem::path& folder);

// The first launch's end of the channel: listens until it is dropped.
class Listener {
public:
    virtual ~Listener() = default;
};

struct Claimed {
    bool forwarded = false;              // a running launch took the message: this one ends
    std::unique_ptr<Listener> listener;  // this is the first; nothing when it has no channel
};

// Decides this launch: hands `own` to a running launch, or listens (calling `on_launch` with each later
// launch's message, each due whole within `limit`). A channel that cannot be made is one line on standard
// error and a first start.
Claimed claim(const std::filesystem::path& folder, const Message& own,
              std::function<void(Message message)> on_launch,
              std::chrono::milliseconds limit = kMessageLimit);

// The same in the program's place for the identifier (XDG_RUNTIME_DIR and the configuration folder).
Claimed claim(std::string_view identifier, const Message& own,
              std::function<void(Message message)> on_launch);

// Whether a launch listens on the folder's channel: asked by connecting and saying nothing, which the listener
// takes for the question and hands nothing on, once a launch deciding now has decided. Makes nothing; false
// when the folder is not the member's own or nobody listens.
bool answering(const std::filesystem::path& folder);

// The same in the program's place for the identifier: whether the member's program runs.
bool answering(std::string_view identifier);

}  // namespace shell::instance
