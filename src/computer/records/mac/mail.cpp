#include "computer/records/mac/mail.hpp"

#include <chrono>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/scripted.hpp"
#include "computer/records/outgoing.hpp"
#include "computer/scripts/mail.hpp"

namespace computer::records::mac {
namespace {

namespace fs = std::filesystem;
using base::Json;
using base::json::text_at;

// The attachments of a message as one text: each by its name, with its size when Mail gave one.
std::string attachments_text(const Json& answer) {
    const Json* list = base::json::member(answer, "attachments");
    if (!list || !list->is_array()) return {};
    std::string text;
    for (const Json& one : *list) {
        const Json* name = base::json::member(one, "name");
        std::string shown = name && name->is_string() ? name->get<std::string>() : std::string{"attachment"};
        const Json* size = base::json::member(one, "size");
        if (const auto bytes = size ? base::json::as_u64(*size) : std::nullopt; bytes && *bytes > 0)
            shown = fmt::format(fmt::runtime(kKilobytes), shown, (*bytes + 1023) / 1024);
        if (!text.empty()) text += "; ";
        text += shown;
    }
    return text;
}

std::string title_of(const Json& answer) {
    std::string subject = text_at(answer, "subject");
    return subject.empty() ? std::string{kNoSubject} : subject;
}

// Where a message is named as the script finds it: by its mailbox, then its id.
std::vector<std::string> at(const Item& message, std::vector<std::string> more = {}) {
    more.insert(more.begin(), {message.shelf, message.id});
    return more;
}

bool a_number(std::string_view id) {
    return !id.empty() && id.find_first_not_of("0123456789") == std::string_view::npos;
}

bool gone(std::string_view error) {
    return error.find(kNotInMail) != std::string_view::npos ||
           error.find(kNoMailbox) != std::string_view::npos;
}

template <class Make>
auto rows_of(const Json& answer, Make make) {
    std::vector<decltype(make(answer))> made;
    if (answer.is_array())
        for (const Json& row : answer)
            made.push_back(make(row));
    return made;
}

}  // namespace

std::expected<Json, std::string> mail(std::string_view verb, std::vector<std::string> arguments) {
    return scripted("Mail", scripts::mail, verb_and_quit(verb, std::move(arguments)));
}

Item mail_item(const Json& answer) {
    Item item{.id = text_at(answer, "id"), .title = title_of(answer), .shelf = text_at(answer, "mailbox")};
    for (const std::string_view name :
         {"subject", "from", "to", "cc", "date", "mailbox", "read", "flagged"}) {
        if (std::string value = text_at(answer, name); !value.empty())
            item.fields.emplace_back(name, std::move(value));
    }
    if (std::string files = attachments_text(answer); !files.empty())
        item.fields.emplace_back("attachments", std::move(files));
    if (std::string text = text_at(answer, "text"); !text.empty())
        item.fields.emplace_back("text", std::move(text));
    return item;
}

Item mail_row(const Json& row) {
    return Item{
        .id = text_at(row, "id"),
        .title = title_of(row),
        .shelf = text_at(row, "mailbox"),
        .fields = {
            {"from", text_at(row, "from")}, {"date", text_at(row, "date")}, {"read", text_at(row, "read")}}};
}

std::vector<Shelf> mail_shelves(const Json& answer) {
    // An account's addresses are said once, on its first mailbox.
    std::set<std::string> shown;
    return rows_of(answer, [&shown](const Json& row) {
        const std::string account = text_at(row, "account");
        std::string about = account;
        const Json* listed = base::json::member(row, "addresses");
        std::vector<std::string> addresses;
        if (listed && listed->is_array())
            for (const Json& one : *listed)
                if (one.is_string()) addresses.push_back(one.get<std::string>());
        if (!addresses.empty() && shown.insert(account).second)
            about = fmt::format("{}{}{}", about, kAboutBetween, fmt::join(addresses, ", "));
        const Json* unread = base::json::member(row, "unread");
        if (const auto count = unread ? base::json::as_u64(*unread) : std::nullopt; count && *count > 0)
            about += fmt::format("{}{}", kAboutBetween, fmt::format(fmt::runtime(kUnread), *count));
        const std::string name = text_at(row, "name");
        return Shelf{.name = name, .id = name, .about = std::move(about), .writable = true};
    });
}

Json mail_message(const Outgoing& message) {
    const auto named = [](const std::optional<Item>& item) -> Json {
        if (!item) return nullptr;
        return Json{{"mailbox", item->shelf}, {"id", item->id}};
    };
    Json attach = Json::array();
    for (const acts::Handed& file : message.attach)
        attach.push_back(file.path().string());
    const auto text = [&message](std::string_view name) { return std::string{field(message.fields, name)}; };
    return Json{
        {"from", text("from")},          {"subject", text("subject")},    {"text", text("text")},
        {"to", message.people("to")},    {"cc", message.people("cc")},    {"bcc", message.people("bcc")},
        {"reply", named(message.reply)}, {"replyAll", message.reply_all}, {"forward", named(message.forward)},
        {"attach", std::move(attach)}};
}

std::string mail_instant(const Civil& civil) {
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(date_of(civil).time_since_epoch()).count());
}

std::expected<std::vector<Shelf>, std::string> MailApp::shelves() {
    return read_answer(mail("mailboxes", {}), mail_shelves);
}

std::expected<std::vector<Item>, std::string> MailApp::items(const std::optional<Shelf>& shelf,
                                                             const Span& span, std::string_view query,
                                                             std::size_t most) {
    return read_answer(mail("list", {shelf ? shelf->name : std::string{}, mail_instant(span.since),
                                     mail_instant(span.until), std::string{query}, std::to_string(most)}),
                       [](const Json& answer) { return rows_of(answer, mail_row); });
}

std::expected<std::optional<Item>, std::string> MailApp::item(std::string_view mailbox, std::string_view id) {
    if (!a_number(id)) return std::nullopt;
    auto answer = mail("read", {std::string{mailbox}, std::string{id}});
    if (!answer) {
        if (gone(answer.error())) return std::nullopt;
        return std::unexpected(std::move(answer.error()));
    }
    return mail_item(*answer);
}

std::expected<Item, std::string> MailApp::change(const Item& message, const Fields& fields) {
    return read_answer(mail("mark", at(message, {std::string{field(fields, "read")},
                                                 std::string{field(fields, "flagged")}})),
                       mail_item);
}

std::expected<std::optional<std::string>, std::string> MailApp::put_in(const Item& message,
                                                                       const Shelf& mailbox) {
    return read_answer(mail("move", at(message, {mailbox.name})), [](const Json& answer) {
        std::string id = text_at(answer, "id");
        return id.empty() ? std::nullopt : std::optional<std::string>{std::move(id)};
    });
}

std::expected<void, std::string> MailApp::remove(const Item& message) {
    return read_answer(mail("delete", at(message)), [](const Json&) {});
}

std::expected<Json, std::string> MailApp::compose(const Outgoing& message, bool send) {
    // Mail attaches each file by its name, handed on now, right before the script runs.
    for (const acts::Handed& file : message.attach)
        if (auto named = acts::by_name(file); !named) return std::unexpected(std::move(named.error()));
    auto text = base::json::compact(mail_message(message));
    if (!text) return std::unexpected(std::move(text.error()));
    return mail("compose", {send ? "send" : "draft", std::move(*text)});
}

std::expected<std::vector<fs::path>, NotAllSaved> MailApp::attachments(const Item& message,
                                                                       const acts::Held& folder,
                                                                       std::string_view name) {
    // Mail saves into the folder by its name, handed on right before the script runs.
    auto given = acts::by_name(folder);
    if (!given) return std::unexpected(NotAllSaved{.why = std::move(given.error()), .saved = {}});
    auto saved =
        read_answer(mail("save", at(message, {given->string(), std::string{name}})), [](const Json& answer) {
            std::vector<fs::path> saved;
            if (answer.is_array())
                for (const Json& one : answer)
                    if (one.is_string()) saved.emplace_back(one.get<std::string>());
            return saved;
        });
    if (!saved) return std::unexpected(NotAllSaved{.why = std::move(saved.error()), .saved = {}});
    return std::move(*saved);
}

}  // namespace computer::records::mac
