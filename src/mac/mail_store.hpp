// The mail store: the mail accounts the member set up in a store this program reaches directly, their
// mailboxes and messages, and each account's own way of sending. Where there is no such store (a Mac, whose
// mail is Mail's own), `present` says so and mail is reached through its app instead.
//
// A mailbox is named within its account by the store's own name for it (`Mailbox::id`); a message within
// its mailbox by its id there, which filing it elsewhere changes. Each call answers the store's own words
// when it fails.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "mac/installed.hpp"

namespace mac {

struct MailStore {
    // What a mailbox is kept for in its account, as the account says.
    enum class Role : std::uint8_t { other, inbox, drafts, sent, outbox, trash };

    struct Account {
        std::string id;
        std::string name;
        // The member's own addresses in it; mail goes from the first.
        std::vector<std::string> addresses;
        // The name its mail is signed with; may be empty.
        std::string sender;
        // Whether the member made it the one mail goes from when nobody says.
        bool preferred = false;
        bool operator==(const Account&) const = default;
    };

    struct Mailbox {
        // The identifier of its account.
        std::string account;
        std::string id;
        // The names of the mailboxes it lies in, the outermost first, then its own.
        std::vector<std::string> path;
        Role role = Role::other;
        std::size_t unread = 0;
        bool operator==(const Mailbox&) const = default;
    };

    struct Person {
        std::string name, address;
        bool operator==(const Person&) const = default;
    };

    struct Attachment {
        std::string name;
        // Its size once decoded, in bytes.
        std::uint64_t size = 0;
        bool operator==(const Attachment&) const = default;
    };

    struct Message {
        std::string id;
        std::string subject;
        std::vector<Person> from;
        // When it came: when it was received, else when it was sent; none when it says neither.
        std::optional<base::WallTime> received;
        bool read = false, flagged = false;
        // The same for every copy of one message (a digest of its Message-ID); 0 when it has none.
        std::uint64_t key = 0;
        // Only a message read whole (`message`) carries the rest.
        std::vector<Person> to, cc, reply_to;
        // Its Message-ID and References headers as written, for an answer to it.
        std::string message_id, references;
        std::vector<Attachment> attachments;
        // Its words as plain text: its text part, else its page's text; never anything fetched from afar.
        std::string text;
        // Read by its header alone: its parts lie more than `kMostNesting` deep inside one another, or number
        // more than `kMostParts` (neither `text` nor `attachments` is known then).
        bool header_only = false;
        bool operator==(const Message&) const = default;
    };

    // What a message may cost to be read whole: how deep its parts may lie inside one another (a message
    // inside a message counts as a part), and how many parts it may have. No mail app writes anything near
    // them; past them, building the message would take time that grows with the square of its depth and
    // memory with its parts, and a message of a few megabytes from anyone would end the program.
    static constexpr int kMostNesting = 100;
    static constexpr std::size_t kMostParts = 10000;

    // A message in its mailbox.
    struct At {
        Mailbox mailbox;
        std::string id;
    };

    // A file to attach: its name in the message, and the file open for reading, which the caller keeps open
    // until the call returns. The store reads it through that descriptor alone (from its start, wherever the
    // descriptor stands), never by a path: whatever its path leads to by the time the store is free to send.
    struct File {
        std::string name;
        int fd = -1;
        bool operator==(const File&) const = default;
    };

    // A message to send or keep as a draft, from one account.
    struct Draft {
        std::string account;
        Person from;
        std::vector<Person> to, cc, bcc;
        std::string subject, text;
        // Files attached, in order, each under its own name.
        std::vector<File> files;
        // The message it answers: it takes its place in that one's thread, which is marked answered once
        // this is sent.
        std::optional<At> answers;
        // The message it passes on, attached whole (never one read by its header alone), without the names of
        // its blind copies.
        std::optional<At> forwards;
    };

    virtual ~MailStore() = default;
    // Whether this computer keeps its mail accounts in the store; when not, every other call fails.
    virtual bool present() = 0;
    // The member's accounts, in the store's order.
    virtual std::expected<std::vector<Account>, std::string> accounts() = 0;
    // The mailboxes of every account, in `accounts`' order, each account's in its own order (a mailbox
    // before those inside it). An account that cannot be reached is passed over, unless none can be.
    virtual std::expected<std::vector<Mailbox>, std::string> mailboxes() = 0;
    // The messages of each mailbox that came after `since` and before `until`, as a listing shows them
    // (without what only `message` carries), in the mailboxes' order; a mailbox that cannot be read gives
    // none. One look at the store for them all.
    virtual std::expected<std::vector<std::vector<Message>>, std::string> messages(
        const std::vector<Mailbox>& mailboxes, base::WallTime since, base::WallTime until) = 0;
    // The message of that id in the mailbox, whole (by its header alone where it costs more than a message
    // may: `Message::header_only`); none when it is not there.
    virtual std::expected<std::optional<Message>, std::string> message(const Mailbox& mailbox,
                                                                       std::string_view id) = 0;
    // The bytes of the message's attachment, by its place among `Message::attachments` (a message read by its
    // header alone has none).
    virtual std::expected<std::string, std::string> attachment(const Mailbox& mailbox, std::string_view id,
                                                               std::size_t index) = 0;
    // Sets the marks given, leaving the others as they are.
    virtual std::expected<void, std::string> mark(const Mailbox& mailbox, std::string_view id,
                                                  std::optional<bool> read, std::optional<bool> flagged) = 0;
    // Files the message into the other mailbox; its id there, none when the store cannot say.
    virtual std::expected<std::optional<std::string>, std::string> move(const Mailbox& from,
                                                                        std::string_view id,
                                                                        const Mailbox& to) = 0;
    // A new mailbox of that name at the top of the account.
    virtual std::expected<Mailbox, std::string> make_mailbox(const Account& account,
                                                             std::string_view name) = 0;
    // Sends it through its account's own way out, keeping a copy where the account keeps what it sent.
    virtual std::expected<void, std::string> send(const Draft& draft) = 0;
    // Keeps it where its account keeps drafts.
    virtual std::expected<void, std::string> keep(const Draft& draft) = 0;
};

template <>
std::unique_ptr<MailStore> built_in<MailStore>();

inline MailStore& mail_store() {
    return Slot<MailStore>::get();
}

}  // namespace mac
