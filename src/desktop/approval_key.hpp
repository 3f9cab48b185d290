// The member's approval key on this computer: the page makes a key whose private half only the key tool
// (`wenlox-key`, beside the program) can use, keeps it under the id the service gave it, and has it sign the
// member's approval of an act or the removal of an approving device. The program keeps the tool's opaque key
// files and the key id, one set per member in `approval-keys` in the data folder, and never verifies a
// signature itself: its answers go back to the page.
//
//     {member}.new   the key just made, until the service accepts it
//     {member}.key   the kept key
//     {member}.id    the kept key's id, the canonical UUID
//
// Every use of the key makes the system ask the member, with a reason line worded here (`why`).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"

namespace desktop::approval_key {

// The failure texts the page reads.
inline constexpr std::string_view kNotMember = "not a member";
inline constexpr std::string_view kNoHelper = "this computer holds no key";
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kNoKey = "no_key";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kActDoesNotRead = "the act does not read";
inline constexpr std::string_view kNotMembersAct = "not this member's act";
inline constexpr std::string_view kCannotWord = "not an act this app can word";
inline constexpr std::string_view kNotBase64 = "the key tool's public key is not base64";

// The reason lines of the system's prompt for making a key and for removing a device.
inline constexpr base::Worded kEnrolReasons{.on_mac = "set up wenlox approvals on this Mac",
                                            .on_linux = "set up wenlox approvals on this computer"};
inline constexpr std::string_view kEnrolReason = kEnrolReasons.here();
inline constexpr std::string_view kRemoveReason = "remove a device that approves for you";

// What the signed messages begin with; each part is followed by one zero byte.
inline constexpr std::string_view kKeyVersion = "wenlox-key-v1";
inline constexpr std::string_view kEnrolPart = "key.enrol";
inline constexpr std::string_view kRemovePart = "key.remove";
inline constexpr std::string_view kSignoffVersion = "wenlox-signoff-v1";

inline constexpr std::string_view kFolder = "approval-keys";
inline constexpr std::string_view kTool = "wenlox-key";

// The longest the key tool may run: a signing waits for the member at the system's prompt, and this is the
// longest the program waits for the member anywhere. A tool killed at the limit has failed.
inline constexpr std::chrono::milliseconds kLimit = std::chrono::seconds{600};
// The most characters of a reason line.
inline constexpr std::size_t kLongestReason = 140;

// The `approval-keys` folder in the application's data folder, made with any missing parents; the error's
// text when it cannot be found or made.
std::expected<std::filesystem::path, std::string> folder();

// A member id (also a key id) in canonical form: 36 characters, lower-case, hyphenated 8-4-4-4-12. Taken
// from 32 hexadecimal digits or the hyphenated form, in either case; anything else is `kNotMember`.
std::expected<std::string, std::string> member(std::string_view text);

// What the key tool says this computer offers.
struct Device {
    bool enclave = false;
    bool biometry = false;
};

// The key tool and what it said of this computer, each found at its first use and kept for the run: later
// changes on disk are not seen, and a first `status` that failed is not tried again. Callers that race for
// either wait for the first.
class Keys {
public:
    explicit Keys(std::chrono::milliseconds limit = kLimit) : limit_(limit) {}

    // The key tool beside the running program, when it is a regular file there at the first use.
    const std::optional<std::filesystem::path>& helper();
    // The key tool's `status`; both false when it cannot run, fails or says something that is not JSON.
    Device device();

    // Runs the key tool with the arguments: its standard output (made UTF-8, trimmed) when it exits with 0;
    // `kStopped` for 2, `kNoKey` for 3, `kFailed` for any other end (a signal, the limit); the system's
    // words when it cannot start; `kNoHelper` when there is none.
    std::expected<std::string, std::string> run(std::vector<std::string> args);

    // The key file's signature over the message, in base64, asking the member with `reason`.
    std::expected<std::string, std::string> sign(const std::filesystem::path& key, std::string_view reason,
                                                 std::string_view message);

private:
    const std::chrono::milliseconds limit_;
    std::once_flag helper_once_;
    std::optional<std::filesystem::path> helper_;
    std::once_flag device_once_;
    Device device_;
};

// The program's one.
Keys& keys();

// The signed messages, byte for byte.
std::string enrol_message(std::string_view nonce, std::string_view public_key_der);
std::string removal_message(std::string_view nonce, std::string_view target);
std::string signoff_message(std::string_view act);

// The reason line for approving an act (the parsed JSON object the page passed), cleaned of control,
// zero-width and direction characters and cut to `kLongestReason` characters; `kCannotWord` when no wording
// fits.
std::expected<std::string, std::string> why(const base::Json& act);

// The five page commands' bodies. Each runs on a job of its own; the key tool's runs go to the blocking pool.
using Answer = std::expected<base::Json, std::string>;
Answer approval_key_status(Keys& keys, std::string_view user);
Answer approval_key_make(Keys& keys, std::string_view user, std::string_view nonce);
Answer approval_key_keep(std::string_view user, std::optional<std::string_view> key);
Answer approval_key_sign(Keys& keys, std::string_view user, std::string_view act);
Answer approval_key_remove(Keys& keys, std::string_view user, std::string_view target,
                           std::string_view nonce);

}  // namespace desktop::approval_key
