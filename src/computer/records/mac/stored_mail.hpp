// Mail as `ThisMac` answers it over the mail store, where this computer has one: the member's accounts and
// their mailboxes, named and answered as Mail's script names and answers them (mail.hpp reads both), the four
// unified mailboxes included. One serves one act: it looks at the accounts and mailboxes once. A message is
// named by its own mailbox, even when a unified one listed it: the store's ids hold within one mailbox only.
// Deleting files a message into its account's Trash, made there when the account has none; a message goes out
// through its account's own way of sending.
#pragma once

#include <array>
#include <string_view>

#include "computer/records/mac/mail.hpp"
#include "mac/mail_store.hpp"

namespace computer::records::mac {

// The unified mailboxes, each over every account, and what they say of themselves.
inline constexpr std::array<std::string_view, 4> kUnified = {"Inbox", "Drafts", "Sent", "Outbox"};
inline constexpr std::string_view kEveryAccount = "every account";
// The mailbox a message goes to when deleted, made under this name where the account has none.
inline constexpr std::string_view kTrash = "Trash";

// What Mail's script refuses with, said the same way here.
inline constexpr std::string_view kNoMailboxNamed =
    "There is no mailbox \u201c{}\u201d in their Mail. List mail: names them.";
inline constexpr std::string_view kMessageGone = "That message is not in Mail any more.";
inline constexpr std::string_view kNoAttachments = "That message has no attachments.";
inline constexpr std::string_view kNoAttachmentNamed =
    "That message has no attachment named \u201c{}\u201d; a Read names them.";
inline constexpr std::string_view kTooManyNamed = "There are too many files named {} in that folder.";
// A file to attach that could not be opened: its name and the system's words.
inline constexpr std::string_view kFileUnreadable = "{} could not be read to be attached ({}).";
inline constexpr std::string_view kSentToSomeone = "A message is sent to someone: `to` names them.";
// What a saved attachment is called when it has no name; the most names tried for one ("report 999.pdf").
inline constexpr std::string_view kUnnamed = "attachment";
inline constexpr int kMostNames = 999;

// This computer's own: no account to write from, and a sender that is none of the member's.
inline constexpr std::string_view kNoMailAccount =
    "There is no mail account on this computer: they set one up in their mail app, and List mail: then "
    "names its mailboxes.";
inline constexpr std::string_view kNotTheirAddress =
    "{} is not the address of one of their mail accounts; List mail: names each account's addresses.";

// The text of a message read by its header alone, and the refusal to save its files: the most its parts may
// lie inside one another, the most parts it may have.
inline constexpr std::string_view kHeaderOnly =
    "(Its body is not read: its parts lie more than {} deep inside one another, or number more than {}, "
    "as no mail app writes a message. Only its header was read.)";
inline constexpr std::string_view kNoFilesOfHeaderOnly =
    "That message's body is not read (its parts lie too deep inside one another, or are too many), so "
    "none of its files is saved.";

// What an answer or a passed-on message starts with, and the line above the words it answers.
inline constexpr std::string_view kReplySubject = "Re: {}";
inline constexpr std::string_view kForwardSubject = "Fwd: {}";
inline constexpr std::string_view kWrote = "On {}, {} wrote:";

class StoredMail final : public MailSide {
public:
    explicit StoredMail(::mac::MailStore& store) : store_(store) {}

    std::expected<std::vector<Shelf>, std::string> shelves() override;
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& shelf, const Span& span,
                                                        std::string_view query, std::size_t most) override;
    std::expected<std::optional<Item>, std::string> item(std::string_view mailbox,
                                                         std::string_view id) override;
    std::expected<Item, std::string> change(const Item& message, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(const Item& message,
                                                                  const Shelf& mailbox) override;
    std::expected<void, std::string> remove(const Item& message) override;
    // From the account `from` names, else the one of the message answered or passed on, else the member's
    // preferred one.
    std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) override;
    // Written into the folder held, each under a free name there, never through a link at that name.
    std::expected<std::vector<std::filesystem::path>, NotAllSaved> attachments(
        const Item& message, const acts::Held& folder, std::string_view name) override;

    // One look at the store: its accounts and their mailboxes.
    struct Known {
        std::vector<::mac::MailStore::Account> accounts;
        std::vector<::mac::MailStore::Mailbox> mailboxes;
    };

private:
    // The store's accounts and mailboxes, looked at once (this side lives for one act).
    std::expected<const Known*, std::string> known();
    // The mailbox the message lies in; none when it is not there.
    std::expected<std::optional<::mac::MailStore::Mailbox>, std::string> holding(const Known& known,
                                                                                 std::string_view mailbox,
                                                                                 std::string_view id);
    // The message where it lies, whole.
    struct Held {
        ::mac::MailStore::Mailbox mailbox;
        ::mac::MailStore::Message message;
    };
    std::expected<Held, std::string> held(const Known& known, const Item& message);

    ::mac::MailStore& store_;
    std::optional<Known> known_;
};

}  // namespace computer::records::mac
