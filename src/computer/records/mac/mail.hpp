// Mail on the Mac: everything the records do with mail goes through Mail's own scripting (the script
// computer::scripts::mail), so every account Mail keeps is reached the same way and no mail password passes
// through wenlox. `MailApp` is ThisMac's Mail side.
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

// ThisMac's Mail side: each operation is one run of the script.
struct MailApp {
    std::expected<std::vector<Shelf>, std::string> shelves();
    // Messages received within the span, in every account mailbox when there is no shelf.
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& shelf, const Span& span,
                                                        std::string_view query, std::size_t most);
    // The message of that id in the mailbox; none when the id is no message number or it is gone.
    std::expected<std::optional<Item>, std::string> item(std::string_view mailbox, std::string_view id);
    // Sets the `read` and `flagged` marks the fields hold.
    std::expected<Item, std::string> change(const Item& message, const Fields& fields);
    // Files it into the mailbox; its id there, when Mail found it again.
    std::expected<std::optional<std::string>, std::string> put_in(const Item& message, const Shelf& mailbox);
    std::expected<void, std::string> remove(const Item& message);
    std::expected<base::Json, std::string> compose(const Outgoing& message, bool send);
    std::expected<std::vector<std::filesystem::path>, std::string> attachments(
        const Item& message, const std::filesystem::path& folder, std::string_view name);
};

}  // namespace computer::records::mac
