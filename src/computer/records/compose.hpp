// Writing a mail message (the entry `records::compose` of doors.hpp): sent at mail:Outbox (the MailSend
// door) or kept as a draft at mail:Drafts (a Write of the MailChange door). The act's `content` is read and
// checked as a message's fields, the message it answers or passes on is read from its address, every file
// to attach must be a regular file inside a granted folder, and only then is Mail handed the `Outgoing`.
#pragma once

#include <cstdint>
#include <string_view>

namespace computer::records {

// Refusals, framed `no_means`.
inline constexpr std::string_view kSentAtOutbox = "Nothing was done: a message is sent at mail:Outbox.";
inline constexpr std::string_view kDraftAtDrafts =
    "Nothing was done: a message is saved as a draft at mail:Drafts.";
inline constexpr std::string_view kWrittenWhere =
    "Nothing was written: a message is written at mail:Drafts (a draft, kept there) or mail:Outbox (sent).";
inline constexpr std::string_view kReplyOrForward =
    "Nothing was written: a message answers one (`reply`) or passes one on (`forward`), not both.";
inline constexpr std::string_view kSentToSomeone =
    "Nothing was sent: a message is sent to someone \u2014 `to` names them (or `reply` names the message it "
    "answers).";
inline constexpr std::string_view kSubjectOrText =
    "Nothing was written: a message has a `subject` or a `text`.";
// The path in `~/` form.
inline constexpr std::string_view kNotAFile = "Nothing was written: {} is not a file on their computer.";
// The megabytes the files hold together, rounded up, and the most a message carries.
inline constexpr std::string_view kTooMuchAttached =
    "Nothing was written: the files to attach hold {} MB together, and a message carries at most {} MB.";

// The most the files attached to one message may hold together: a message is built whole in memory, its files
// base64 encoded, and no mail server takes a larger one.
inline constexpr std::uint64_t kMostAttached = 512ull << 20;
inline constexpr std::uint64_t kMegabyte = 1ull << 20;

// Receipts. The subject, then the pieces below (each or nothing).
inline constexpr std::string_view kSent =
    "Sent \u201c{}\u201d{}{}{}. Mail carries it from its Outbox; it is in Sent once it has gone.";
inline constexpr std::string_view kDrafted =
    "Saved a draft, \u201c{}\u201d{}{}{}, in Drafts in Mail. It is sent from there by them, or by Write at "
    "mail:Outbox.";
inline constexpr std::string_view kNoSubject = "(no subject)";
// The recipients joined by ", "; the sender; the number of files, then "s" or nothing.
inline constexpr std::string_view kToPiece = " to {}";
inline constexpr std::string_view kFromPiece = " from {}";
inline constexpr std::string_view kFilesPiece = ", with {} file{}";
// Where a draft is.
inline constexpr std::string_view kDrafts = "mail:Drafts";

}  // namespace computer::records
