// Mail on the Mac: everything the records do with mail goes through Mail's own scripting (the script
// computer::scripts::mail), so every account Mail keeps is reached the same way and no mail password passes
// through wenlox. `MailApp` is ThisMac's Mail side where there is no mail store (`StoredMail`,
// stored_mail.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/item.hpp"
#include "computer/records/records.hpp"

namespace computer::records {
struct Outgoing;
}

namespace computer::records::mac {

inline constexpr std::string_view kNoSubject = "(no subject)";
// An attachment with a size: its name, its size in kilobytes rounded up.
inline constexpr std::string_view kKilobytes = "{} ({} KB)";
// What runs between the parts of a mailbox's `about`.
inline constexpr std::string_view kAboutBetween = " \u00b7 ";
inline constexpr std::string_view kUnread = "{} unread";
inline constexpr std::string_view kWrittenByCompose = "A message is written by `compose`.";
// The script's refusals that mean the message or its mailbox is gone, which a read answers as none.
inline constexpr std::string_view kNotInMail = "not in Mail any more";
inline constexpr std::string_view kNoMailbox = "There is no mailbox";
// How far back a listing looks when it is given no window.
inline constexpr std::int64_t kMailDays = 14;

// One run of the Mail script: the verb, "quit", then the arguments. Gives Mail's answer or why there is none.
std::expected<base::Json, std::string> mail(std::string_view verb, std::vector<std::string> arguments);

// A message as `read` and `mark` answer it.
Item mail_item(const base::Json& answer);
// One row of a listing.
Item mail_row(const base::Json& row);
// The mailboxes as `mailboxes` answers them, in its order; none when the answer is not a list.
std::vector<Shelf> mail_shelves(const base::Json& answer);
// The message to write as the script's `compose` takes it.
base::Json mail_message(const Outgoing& message);
// A wall-clock time as the script takes it: whole milliseconds since 1970, in decimal.
std::string mail_instant(const Civil& civil);

// ThisMac's Mail side: the mailboxes and their messages.
struct MailSide {
    virtual ~MailSide() = default;
    // The unified mailboxes, then every mailbox of every account.
    virtual std::expected<std::vector<Shelf>, std::string> shelves() = 0;
    // Messages received within the span, newest first, in every account mailbox when there is no shelf.
    virtual std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& shelf,
                                                                const Span& span, std::string_view query,
                                                                std::size_t most) = 0;
    // The message of that id in the mailbox; none when it is gone.
    virtual std::expected<std::optional<Item>, std::string> item(std::string_view mailbox,
                                                                 std::string_view id) = 0;
    // Sets the `read` and `flagged` marks the fields hold.
    virtual std::expected<Item, std::string> change(const Item& message, const Fields& fields) = 0;
    // Files it into the mailbox; its id there, when it was found again.
    virtual std::expected<std::optional<std::string>, std::string> put_in(const Item& message,
                                                                          const Shelf& mailbox) = 0;
    // To its account's Trash.
    virtual std::expected<void, std::string> remove(const Item& message) = 0;
    // Sends the message or keeps it as a draft; its sender, subject and `to` addresses as they went.
    virtual std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) = 0;
    // The message's attachments (the one of that name, when given) saved into the folder the path guard held;
    // the paths written, or why not all were, with those saved before.
    virtual std::expected<std::vector<std::filesystem::path>, NotAllSaved> attachments(
        const Item& message, const acts::Held& folder, std::string_view name) = 0;
};

// Each operation is one run of the script; a message's id is Mail's number for it.
struct MailApp final : MailSide {
    std::expected<std::vector<Shelf>, std::string> shelves() override;
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& shelf, const Span& span,
                                                        std::string_view query, std::size_t most) override;
    // None also when the id is no message number.
    std::expected<std::optional<Item>, std::string> item(std::string_view mailbox,
                                                         std::string_view id) override;
    std::expected<Item, std::string> change(const Item& message, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(const Item& message,
                                                                  const Shelf& mailbox) override;
    std::expected<void, std::string> remove(const Item& message) override;
    // Mail attaches each file by its name: each is handed on right before the script runs.
    std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) override;
    // Mail saves into the folder by its name, handed on right before the script runs.
    std::expected<std::vector<std::filesystem::path>, NotAllSaved> attachments(
        const Item& message, const acts::Held& folder, std::string_view name) override;
};

}  // namespace computer::records::mac
