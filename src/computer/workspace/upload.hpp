// The act `ComputerUploadFile`: a copy of one file from the Mac goes into the workspace, where the service
// decides it lands. The file passes the path guard, is read whole on the blocking pool and sent only when it
// did not change while it was read; the file on the Mac is never changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/http.hpp"
#include "base/json.hpp"
#include "computer/core/config.hpp"

namespace computer {
class Computer;
}

namespace computer::workspace {

inline constexpr std::string_view kUploadFile = "ComputerUploadFile";

// The whole exchange with the service, the file's bytes included.
inline constexpr std::chrono::seconds kSendLimit{300};

// {} is the system's words.
inline constexpr std::string_view kCouldNotRead = "Could not read it: {}";
inline constexpr std::string_view kNotAFile =
    "Only a file is put in the workspace \u2014 a folder is not. Name the files in it.";
// {} is the file's name, in this and the next.
inline constexpr std::string_view kTooLarge =
    "Nothing was sent: {} is larger than the 100 MB a workspace takes.";
inline constexpr std::string_view kChanged =
    "Nothing was sent: {} changed while it was being read. Ask again.";
inline constexpr std::string_view kUnreached =
    "Nothing was put in the workspace: wenlox could not be reached with the file.";
inline constexpr std::string_view kAnswerUnread =
    "wenlox's answer could not be read \u2014 look in the workspace before trying again.";
inline constexpr std::string_view kTurnEnded =
    "Nothing was put in the workspace: the turn that asked for this has ended.";
// {} is the status.
inline constexpr std::string_view kNotTaken =
    "Nothing was put in the workspace: wenlox would not take the file ({}).";
// {} is the service's own words.
inline constexpr std::string_view kUploadRefused = "Nothing was put in the workspace: {}";
// {} the file's name, then where the service says it put it.
inline constexpr std::string_view kPut =
    "Put a copy of {} in the workspace at {}. The file on their computer is as it was.";
inline constexpr std::string_view kSomewhere = "the workspace";

// The file ready to go: the path the guard accepted, its name, its state before it was read (null when it
// could not be taken) and its bytes.
struct Upload {
    std::filesystem::path path;
    std::string name;
    base::Json before;
    std::string bytes;
};

// The blocking step: the checks in order (switched on, the path guard, a regular file within the limit) and
// the read between two states of the file; the file ready to go or the refusal, reason-framed where it has a
// code.
std::expected<Upload, std::string> prepare_upload(const Computer& computer, const base::Json& act);

// The act's answer: `prepare_upload` on the blocking pool, then the upload request in the act's task.
base::Json upload_file(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                       const Computer& computer, const base::Json& act);

// The answer once the service took the file and said so in `answer`.
base::Json done(const Upload& upload, const base::Json& answer);

}  // namespace computer::workspace
