#include "computer/records/mac/stored_mail.hpp"

#include <errno.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/named.hpp"
#include "computer/records/mac/scripted.hpp"
#include "computer/records/outgoing.hpp"

namespace computer::records::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Store = ::mac::MailStore;
using Mailbox = Store::Mailbox;
using Person = Store::Person;
using Role = Store::Role;

// A refusal as Mail's script words its own: "Nothing was done: " and the sentence, framed `no_means`.
std::string mail_refusal(std::string_view text) {
    return acts::why("no_means", fmt::format(fmt::runtime(kNothingDone), text));
}

template <class T = void>
std::expected<T, std::string> mail_refused(std::string_view text) {
    return std::unexpected(mail_refusal(text));
}

// A text as Mail's script hands texts on: every line break one line feed.
std::string one_break(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r') {
            if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
            out += '\n';
        } else if (text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029") {
            out += '\n';
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// People as one text: "Name <address>" where the name is another than the address, else the address.
std::string people_text(const std::vector<Person>& people) {
    std::string text;
    for (const Person& person : people) {
        if (!text.empty()) text += "; ";
        text += !person.name.empty() && person.name != person.address
                    ? fmt::format("{} <{}>", person.name, person.address)
                    : person.address;
    }
    return one_break(text);
}

std::string when_text(const std::optional<base::WallTime>& at) {
    return at ? date_time_text(civil_of(*at)) : std::string{};
}

std::string_view yes_no(bool yes) {
    return yes ? "yes" : "no";
}

bool same_address(std::string_view a, std::string_view b) {
    return base::text::ascii_iequal(base::text::trim(a), base::text::trim(b));
}

// A mailbox's name in addresses: its account's name, then its path.
std::string mailbox_name(const StoredMail::Known& known, const Mailbox& mailbox) {
    const auto account = std::ranges::find(known.accounts, mailbox.account, &Store::Account::id);
    std::string name = account == known.accounts.end() ? std::string{} : account->name;
    for (const std::string& part : mailbox.path)
        name += "/" + part;
    return name;
}

const Store::Account* account_of(const StoredMail::Known& known, std::string_view id) {
    const auto found = std::ranges::find(known.accounts, id, &Store::Account::id);
    return found == known.accounts.end() ? nullptr : &*found;
}

// The unified mailbox a name says (in any case): its place among `kUnified`.
std::optional<std::size_t> unified_at(std::string_view name) {
    for (std::size_t at = 0; at < kUnified.size(); ++at)
        if (base::text::lower(name) == base::text::lower(kUnified[at])) return at;
    return std::nullopt;
}

constexpr std::array<Role, 4> kUnifiedRoles = {Role::inbox, Role::drafts, Role::sent, Role::outbox};

// The mailboxes a name says: the account mailboxes of a unified one's role, else the account mailbox of
// exactly that name, else one of that name in any case; none for a name nobody bears.
std::vector<Mailbox> mailboxes_named(const StoredMail::Known& known, std::string_view name) {
    std::vector<Mailbox> found;
    if (const auto unified = unified_at(name)) {
        for (const Mailbox& mailbox : known.mailboxes)
            if (mailbox.role == kUnifiedRoles[*unified]) found.push_back(mailbox);
        return found;
    }
    for (const Mailbox& mailbox : known.mailboxes)
        if (mailbox_name(known, mailbox) == name) return {mailbox};
    const std::string lower = base::text::lower(name);
    for (const Mailbox& mailbox : known.mailboxes)
        if (base::text::lower(mailbox_name(known, mailbox)) == lower) return {mailbox};
    return found;
}

// The message as Mail's script answers `read`, for its readers.
Json read_answer_of(const StoredMail::Known& known, const Mailbox& mailbox, const Store::Message& message) {
    Json attachments = Json::array();
    for (const Store::Attachment& one : message.attachments)
        attachments.push_back({{"name", one_break(one.name)}, {"size", one.size}});
    return Json{{"id", message.id},
                {"mailbox", mailbox_name(known, mailbox)},
                {"subject", one_break(message.subject)},
                {"from", people_text(message.from)},
                {"to", people_text(message.to)},
                {"cc", people_text(message.cc)},
                {"date", when_text(message.received)},
                {"read", yes_no(message.read)},
                {"flagged", yes_no(message.flagged)},
                {"attachments", std::move(attachments)},
                {"text", message.header_only
                             ? fmt::format(fmt::runtime(kHeaderOnly), Store::kMostNesting, Store::kMostParts)
                             : std::string(base::text::trim_end(one_break(message.text)))}};
}

// A field's yes or no; none when the field is not given.
std::optional<bool> mark_of(const Fields& fields, std::string_view name) {
    const std::string_view value = field(fields, name);
    if (value.empty()) return std::nullopt;
    return value == "yes";
}

// An address as the agent wrote it, "Name <address>" or the address alone.
Person person_of(std::string_view written) {
    const std::string_view text = base::text::trim(written);
    const std::size_t open = text.rfind('<');
    if (open != std::string_view::npos && text.ends_with('>')) {
        std::string_view name = base::text::trim(text.substr(0, open));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        return Person{
            .name = std::string(name),
            .address = std::string(base::text::trim(text.substr(open + 1, text.size() - open - 2)))};
    }
    return Person{.name = {}, .address = std::string(text)};
}

// People added once each by address, never the account's own. They come from a message someone sent, whose
// header may hold a control character: a name goes on one line, and an address that holds one is none.
void add_people(std::vector<Person>& into, const std::vector<Person>& more, const Store::Account& account) {
    for (const Person& written : more) {
        if (written.address.empty() || base::text::has_control(written.address)) continue;
        const Person person{.name = base::text::single_spaced(written.name), .address = written.address};
        const auto mine = [&](const std::string& own) { return same_address(own, person.address); };
        const auto there = [&](const Person& one) { return same_address(one.address, person.address); };
        if (std::ranges::any_of(account.addresses, mine) || std::ranges::any_of(into, there)) continue;
        into.push_back(person);
    }
}

// The subject with the form's word in front, unless it begins so already.
std::string prefixed(std::string_view form, std::string_view subject) {
    const std::string made = fmt::format(fmt::runtime(form), "");
    if (base::text::lower(subject).starts_with(base::text::lower(made))) return std::string(subject);
    return fmt::format(fmt::runtime(form), subject);
}

// The words answered, under the line that says whose they were.
std::string answered_words(const Store::Message& message) {
    std::string text =
        fmt::format(fmt::runtime(kWrote), when_text(message.received), people_text(message.from));
    const std::string words = one_break(message.text);
    for (const std::string_view line : base::text::lines(words))
        text += line.empty() ? "\n>" : fmt::format("\n> {}", line);
    return text;
}

// An attachment's name as a file's name in the folder it is saved into: no folder part ("/" becomes "-"), and
// no leading dot or blank, so it never leaves the folder nor hides there.
std::string file_leaf(std::string_view name) {
    std::string plain = one_break(name);
    std::ranges::replace(plain, '/', '-');
    const std::size_t start = plain.find_first_not_of(". \t\n\r\f\v");
    plain = start == std::string::npos ? std::string{} : plain.substr(start);
    return plain.empty() ? std::string(kUnnamed) : plain;
}

// The n-th name tried for a file: the name itself, then "report 2.pdf" and on.
std::string nth_name(const std::string& name, int number) {
    if (number == 1) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return fmt::format("{} {}", name, number);
    return fmt::format("{} {}{}", name.substr(0, dot), number, name.substr(dot));
}

}  // namespace

std::expected<const StoredMail::Known*, std::string> StoredMail::known() {
    if (known_) return &*known_;
    auto accounts = store_.accounts();
    if (!accounts) return std::unexpected(std::move(accounts.error()));
    if (accounts->empty()) return &known_.emplace();
    auto mailboxes = store_.mailboxes();
    if (!mailboxes) return std::unexpected(std::move(mailboxes.error()));
    return &known_.emplace(Known{.accounts = std::move(*accounts), .mailboxes = std::move(*mailboxes)});
}

std::expected<std::optional<Mailbox>, std::string> StoredMail::holding(const Known& known,
                                                                       std::string_view mailbox,
                                                                       std::string_view id) {
    const std::vector<Mailbox> named = mailboxes_named(known, mailbox);
    if (named.size() == 1 && !unified_at(mailbox)) return named.front();
    for (const Mailbox& one : named) {
        auto message = store_.message(one, id);
        if (!message) return std::unexpected(std::move(message.error()));
        if (*message) return one;
    }
    return std::nullopt;
}

std::expected<StoredMail::Held, std::string> StoredMail::held(const Known& known, const Item& message) {
    auto mailbox = holding(known, message.shelf, message.id);
    if (!mailbox) return std::unexpected(std::move(mailbox.error()));
    if (!*mailbox) return mail_refused<Held>(kMessageGone);
    auto whole = store_.message(**mailbox, message.id);
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (!*whole) return mail_refused<Held>(kMessageGone);
    return Held{.mailbox = std::move(**mailbox), .message = std::move(**whole)};
}

std::expected<std::vector<Shelf>, std::string> StoredMail::shelves() {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    Json rows = Json::array();
    for (const std::string_view name : kUnified)
        rows.push_back({{"name", name}, {"account", kEveryAccount}, {"unread", 0}});
    for (const Mailbox& mailbox : (*known)->mailboxes) {
        const Store::Account* account = account_of(**known, mailbox.account);
        rows.push_back({{"name", mailbox_name(**known, mailbox)},
                        {"account", account ? account->name : std::string{}},
                        {"unread", mailbox.unread},
                        {"addresses", account ? account->addresses : std::vector<std::string>{}}});
    }
    return mail_shelves(rows);
}

std::expected<std::vector<Item>, std::string> StoredMail::items(const std::optional<Shelf>& shelf,
                                                                const Span& span, std::string_view query,
                                                                std::size_t most) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    const std::vector<Mailbox> searched = shelf ? mailboxes_named(**known, shelf->name) : (*known)->mailboxes;
    struct Row {
        Json row;
        std::optional<base::WallTime> received;
        std::string key;
    };
    std::vector<Row> rows;
    std::set<std::string> seen;
    // A mailbox that does not answer is passed over.
    auto listed = store_.messages(searched, date_of(span.since), date_of(span.until));
    if (!listed) return std::unexpected(std::move(listed.error()));
    for (std::size_t at = 0; at < searched.size() && at < listed->size(); ++at) {
        const std::string name = mailbox_name(**known, searched[at]);
        for (const Store::Message& message : (*listed)[at]) {
            const std::string subject = one_break(message.subject);
            const std::string from = people_text(message.from);
            if (!has(subject, query) && !has(from, query)) continue;
            // A message in two mailboxes (a label and All Mail) is listed once, where it was met first.
            std::string key = message.key != 0 ? fmt::format("id {}", message.key)
                                               : fmt::format("at {}\x1f{}", name, message.id);
            if (!seen.insert(key).second) continue;
            rows.push_back({.row = Json{{"id", message.id},
                                        {"mailbox", name},
                                        {"subject", subject},
                                        {"from", from},
                                        {"date", when_text(message.received)},
                                        {"read", yes_no(message.read)}},
                            .received = message.received,
                            .key = std::move(key)});
        }
    }
    std::ranges::stable_sort(rows, std::ranges::greater{}, &Row::received);
    if (rows.size() > most) rows.resize(most);
    std::vector<Item> items;
    for (const Row& row : rows)
        items.push_back(mail_row(row.row));
    return items;
}

std::expected<std::optional<Item>, std::string> StoredMail::item(std::string_view mailbox,
                                                                 std::string_view id) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    for (const Mailbox& one : mailboxes_named(**known, mailbox)) {
        auto message = store_.message(one, id);
        if (!message) return std::unexpected(std::move(message.error()));
        if (*message) return mail_item(read_answer_of(**known, one, **message));
    }
    return std::nullopt;
}

std::expected<Item, std::string> StoredMail::change(const Item& message, const Fields& fields) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    auto mailbox = holding(**known, message.shelf, message.id);
    if (!mailbox) return std::unexpected(std::move(mailbox.error()));
    if (!*mailbox) return mail_refused<Item>(kMessageGone);
    if (auto marked = store_.mark(**mailbox, message.id, mark_of(fields, "read"), mark_of(fields, "flagged"));
        !marked)
        return std::unexpected(std::move(marked.error()));
    auto changed = store_.message(**mailbox, message.id);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (!*changed) return mail_refused<Item>(kMessageGone);
    return mail_item(read_answer_of(**known, **mailbox, **changed));
}

std::expected<std::optional<std::string>, std::string> StoredMail::put_in(const Item& message,
                                                                          const Shelf& mailbox) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    auto from = holding(**known, message.shelf, message.id);
    if (!from) return std::unexpected(std::move(from.error()));
    if (!*from) return mail_refused<std::optional<std::string>>(kMessageGone);
    const std::vector<Mailbox> targets = mailboxes_named(**known, mailbox.name);
    // A unified mailbox is the message's own account's of that kind.
    const auto target = std::ranges::find(targets, (*from)->account, &Mailbox::account);
    if (target == targets.end() && (targets.empty() || unified_at(mailbox.name)))
        return mail_refused<std::optional<std::string>>(
            fmt::format(fmt::runtime(kNoMailboxNamed), mailbox.name));
    return store_.move(**from, message.id, target == targets.end() ? targets.front() : *target);
}

std::expected<void, std::string> StoredMail::remove(const Item& message) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    auto from = holding(**known, message.shelf, message.id);
    if (!from) return std::unexpected(std::move(from.error()));
    if (!*from) return mail_refused(kMessageGone);
    const std::string& account = (*from)->account;
    std::optional<Mailbox> trash;
    for (const Mailbox& one : (*known)->mailboxes)
        if (one.account == account && one.role == Role::trash && !trash) trash = one;
    for (const Mailbox& one : (*known)->mailboxes)
        if (!trash && one.account == account && one.path.size() == 1 &&
            base::text::lower(one.path.front()) == base::text::lower(kTrash))
            trash = one;
    if (!trash) {
        const Store::Account* owner = account_of(**known, account);
        if (!owner) return mail_refused(kMessageGone);
        auto made = store_.make_mailbox(*owner, kTrash);
        if (!made) return std::unexpected(std::move(made.error()));
        trash = std::move(*made);
        known_->mailboxes.push_back(*trash);
    }
    // Already in the Trash, it stays there.
    if (trash->account == account && trash->id == (*from)->id) return {};
    auto moved = store_.move(**from, message.id, *trash);
    if (!moved) return std::unexpected(std::move(moved.error()));
    return {};
}

std::expected<Json, std::string> StoredMail::compose(const Outgoing& message, bool send) {
    auto known = this->known();
    if (!known) return std::unexpected(std::move(known.error()));
    if ((*known)->accounts.empty()) return mail_refused<Json>(kNoMailAccount);

    std::optional<Held> answered, passed;
    if (message.reply) {
        auto found = held(**known, *message.reply);
        if (!found) return std::unexpected(std::move(found.error()));
        answered = std::move(*found);
    }
    if (message.forward) {
        auto found = held(**known, *message.forward);
        if (!found) return std::unexpected(std::move(found.error()));
        passed = std::move(*found);
    }

    // The account it goes from.
    const std::string_view from = field(message.fields, "from");
    const Store::Account* account = nullptr;
    if (!from.empty()) {
        for (const Store::Account& one : (*known)->accounts)
            if (!account && std::ranges::any_of(one.addresses, [&](const std::string& own) {
                    return same_address(own, from);
                }))
                account = &one;
        if (!account) return mail_refused<Json>(fmt::format(fmt::runtime(kNotTheirAddress), from));
    }
    const Held* original = answered ? &*answered : passed ? &*passed : nullptr;
    if (!account && original) account = account_of(**known, original->mailbox.account);
    if (!account) {
        const auto preferred = std::ranges::find_if((*known)->accounts, &Store::Account::preferred);
        account = preferred == (*known)->accounts.end() ? &(*known)->accounts.front() : &*preferred;
    }
    if (account->addresses.empty()) return mail_refused<Json>(kNoMailAccount);

    Store::Draft draft{
        .account = account->id,
        .from = Person{.name = account->sender,
                       .address = from.empty() ? account->addresses.front() : std::string(from)}};
    const auto written = [&message](std::string_view name) {
        std::vector<Person> people;
        for (const std::string& one : message.people(name))
            people.push_back(person_of(one));
        return people;
    };
    if (answered) {
        const Store::Message& it = answered->message;
        add_people(draft.to, it.reply_to.empty() ? it.from : it.reply_to, *account);
        if (message.reply_all) {
            add_people(draft.to, it.to, *account);
            add_people(draft.cc, it.cc, *account);
        }
    }
    for (const Person& one : written("to"))
        draft.to.push_back(one);
    for (const Person& one : written("cc"))
        draft.cc.push_back(one);
    draft.bcc = written("bcc");
    draft.subject = std::string(field(message.fields, "subject"));
    draft.text = std::string(field(message.fields, "text"));
    if (answered) {
        // The subject of a message someone sent, on one line: a control character in it would end the
        // header's line.
        if (draft.subject.empty())
            draft.subject = prefixed(kReplySubject, base::text::single_spaced(answered->message.subject));
        if (draft.text.empty()) draft.text = answered_words(answered->message);
        draft.answers = Store::At{.mailbox = answered->mailbox, .id = answered->message.id};
    }
    if (passed) {
        if (draft.subject.empty())
            draft.subject = prefixed(kForwardSubject, base::text::single_spaced(passed->message.subject));
        draft.forwards = Store::At{.mailbox = passed->mailbox, .id = passed->message.id};
    }
    // The store reads each file through what the act holds, once it is free to: never its path again.
    std::vector<base::RegularFile> opened;
    opened.reserve(message.attach.size());
    for (const acts::Handed& file : message.attach) {
        auto one = file.open();
        if (!one)
            return mail_refused<Json>(fmt::format(fmt::runtime(kFileUnreadable), acts::leaf_of(file.path()),
                                                  base::error_text(one.error())));
        draft.files.push_back(
            {.name = base::text::lossy(file.path().filename().native()), .fd = one->fd.get()});
        opened.push_back(std::move(*one));
    }

    Json to = Json::array();
    for (const Person& one : draft.to)
        to.push_back(one.address);
    if (send) {
        if (draft.to.empty()) return mail_refused<Json>(kSentToSomeone);
        if (auto sent = store_.send(draft); !sent) return std::unexpected(std::move(sent.error()));
    } else if (auto kept = store_.keep(draft); !kept) {
        return std::unexpected(std::move(kept.error()));
    }
    return Json{{"from", people_text({draft.from})}, {"subject", draft.subject}, {"to", std::move(to)}};
}

std::expected<std::vector<fs::path>, NotAllSaved> StoredMail::attachments(const Item& message,
                                                                          const acts::Held& folder,
                                                                          std::string_view name) {
    const auto refused = [](std::string why, std::vector<fs::path> saved = {}) {
        return std::unexpected(NotAllSaved{.why = std::move(why), .saved = std::move(saved)});
    };
    auto known = this->known();
    if (!known) return refused(std::move(known.error()));
    auto found = held(**known, message);
    if (!found) return refused(std::move(found.error()));
    if (found->message.header_only) return refused(mail_refusal(kNoFilesOfHeaderOnly));
    const auto& files = found->message.attachments;
    if (files.empty()) return refused(mail_refusal(kNoAttachments));
    std::vector<std::size_t> chosen;
    for (std::size_t at = 0; at < files.size(); ++at)
        if (name.empty() || one_break(files[at].name) == name) chosen.push_back(at);
    if (chosen.empty()) return refused(mail_refusal(fmt::format(fmt::runtime(kNoAttachmentNamed), name)));

    // Each is written into the folder the path guard held, through its descriptor, wherever the folder's
    // path leads once the store has given the bytes; the name is taken only where nothing stands, a link
    // included. What is saved stays saved when a later one is refused, and is told with the refusal.
    const fs::path into = folder.at();
    std::vector<fs::path> saved;
    for (const std::size_t at : chosen) {
        auto bytes = store_.attachment(found->mailbox, found->message.id, at);
        if (!bytes) return refused(std::move(bytes.error()), std::move(saved));
        const std::string wanted = file_leaf(files[at].name);
        std::optional<fs::path> written;
        for (int number = 1; number <= kMostNames && !written; ++number) {
            const std::string leaf = nth_name(wanted, number);
            auto made = base::write_new(into / leaf, *bytes);
            if (made) {
                written = folder.path() / leaf;
            } else if (made.error() != EEXIST) {
                return refused(base::error_text(made.error()), std::move(saved));
            }
        }
        if (!written)
            return refused(mail_refusal(fmt::format(fmt::runtime(kTooManyNamed), wanted)), std::move(saved));
        saved.push_back(std::move(*written));
    }
    return saved;
}

}  // namespace computer::records::mac
