// The share hand-off's watch loop: it prunes the share folder and, unless it is backing off, puts each
// waiting item's files into the chosen workspace's Downloads/uploads and answers the item; the member who
// handed an item over on the command line is told the answer in a notification. An item the
// service cannot take now (no answer, 429, 5xx) stays, and the loop waits 30 seconds before trying again. It
// looks again when the system tells it that something came into `in`, when the time of the oldest entry left
// in the folder is up or its back-off is over, and otherwise only once an hour: while nothing happens it
// costs nothing. Where the system cannot tell it of changes, it looks once a second.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace computer {
class Computer;
}

namespace computer::share {

// Where shared files go in the workspace.
inline constexpr std::string_view kUploads = "Downloads/uploads";
// How many names a file is tried under before it is refused.
inline constexpr unsigned kAttempts = 50;
inline constexpr std::chrono::seconds kSendLimit{300};
// How often the loop looks where the system does not tell it of changes.
inline constexpr std::chrono::seconds kTick{1};
// How often it looks while nothing happens and nothing is due, lest a word from the system was lost.
inline constexpr std::chrono::hours kQuietLook{1};
inline constexpr std::chrono::seconds kBackOff{30};

// The answer's word for a pairing the service does not take (or no pairing).
inline constexpr std::string_view kSignedOut = "signed_out";

// Why one file was not added; {} is its name as listed (the status, for `kWouldNotTake`).
inline constexpr std::string_view kTooLarge = "{} is larger than the 100 MB a workspace takes.";
inline constexpr std::string_view kFileUnreadable = "{} could not be read.";
inline constexpr std::string_view kWouldNotTake = "wenlox would not take it ({}).";
inline constexpr std::string_view kEveryNameTaken = "Every name like {} is taken in Downloads.";

// {"ok": false, "why": "signed_out"}.
base::Json signed_out();

// Sends one file's bytes to be put into the workspace at `target`: the request's outcome as it came.
std::expected<base::http::Response, base::http::Failure> send_one(
    const base::http::Client& client, const Pairing& pairing, std::string_view version,
    std::string_view workspace, std::string_view target, std::string bytes, std::stop_token stop = {});

// Puts one item's files into its workspace and gives its answer; nothing when the item must wait (the service
// could not be reached or is busy). The answer's `added` holds the name each file was added under.
std::optional<base::Json> deliver(const base::http::Client& client, const Pairing& pairing,
                                  std::string_view version, const std::filesystem::path& folder,
                                  const std::filesystem::path& item, std::stop_token stop = {});

// The loop's state from one tick to the next.
class Watch {
public:
    Watch(std::filesystem::path folder, std::string version, std::shared_ptr<Computer> computer,
          base::Clock& clock);

    // One tick: prune, then, unless backing off, answer every waiting item oldest first. When the next look
    // is due without anything new coming: a second after the time of the oldest entry left in the folder is
    // up, or when the back-off ends; nothing when nothing is left.
    std::optional<base::Instant> tick(std::stop_token stop = {});

private:
    std::filesystem::path folder_;
    std::string version_;
    std::shared_ptr<Computer> computer_;
    base::Clock& clock_;
    // Each request has its own limit.
    base::http::Client client_{std::chrono::milliseconds{0}};
    std::optional<base::Instant> back_off_until_;
};

// Ticks until `stop`: whenever something comes into `in`, or the last tick's next look is due.
void keep(std::filesystem::path folder, std::string version, std::shared_ptr<Computer> computer,
          base::Clock& clock, std::stop_token stop);

}  // namespace computer::share
