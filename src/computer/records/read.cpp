#include "computer/records/read.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/dates.hpp"

namespace computer::records {
namespace {

using base::Json;

// How far a Find looks back (and, in Calendar, forward) from today.
constexpr std::int64_t kCalendarFindDays = 365;
constexpr std::int64_t kMailFindDays = 90;

constexpr std::string_view kCalendarColumns[] = {"starts", "ends", "all-day", "repeats"};
constexpr std::string_view kRemindersColumns[] = {"done", "due"};
constexpr std::string_view kContactsColumns[] = {"organisation", "email", "phone"};
constexpr std::string_view kNotesColumns[] = {"modified"};
constexpr std::string_view kPhotosColumns[] = {"taken", "kind", "favourite"};
constexpr std::string_view kMailColumns[] = {"from", "date", "read"};

// The fields a list shows of each record, beside its address and title.
const std::array<std::span<const std::string_view>, 6> kColumns = {
    kCalendarColumns, kRemindersColumns, kContactsColumns, kNotesColumns, kPhotosColumns, kMailColumns};

Json read_record(std::string_view subject) {
    return acts::record("read", subject, false);
}

// A Find narrows by the query's words, at most `kFindMost` records.
std::uint64_t find_limit(const Json& arguments) {
    const Json* limit = base::json::member(arguments, "limit");
    const auto given = limit ? base::json::as_u64(*limit) : std::nullopt;
    if (!given) return kFindDefault;
    return std::clamp<std::uint64_t>(*given, 1, kFindMost);
}

// The window a Find looks in, and the words its receipt gives it.
struct FindWindow {
    std::optional<Span> span;
    std::string words;
};

std::expected<FindWindow, std::string> find_window(Records& records, Place kind, const Json& arguments) {
    if (kind == Place::Calendar) {
        const Civil today = records.now();
        return FindWindow{Span{with_time(days_after(today, -kCalendarFindDays), 0, 0),
                               with_time(days_after(today, kCalendarFindDays), 23, 59)},
                          std::string(kFoundInCalendar)};
    }
    if (kind != Place::Mail) return FindWindow{};
    std::optional<Span> span;
    if (base::json::member(arguments, "since") || base::json::member(arguments, "until")) {
        auto given = span_of(records, kind, arguments);
        if (!given) return std::unexpected(std::move(given.error()));
        span = *given;
    } else {
        const Civil today = records.now();
        span = Span{with_time(days_after(today, -kMailFindDays), 0, 0), with_time(today, 23, 59)};
    }
    return FindWindow{span, fmt::format(fmt::runtime(kFoundInMail), span_words(span))};
}

Answer find(Records& records, Place kind, std::string_view address, const Json& arguments) {
    const std::string query{base::text::trim(base::json::text_at(arguments, "query"))};
    if (query.empty()) return std::unexpected(no_means(kNoQuery));
    const std::uint64_t limit = find_limit(arguments);
    auto window = find_window(records, kind, arguments);
    if (!window) return std::unexpected(std::move(window.error()));

    auto where = located(records, kind, address);
    if (!where) return std::unexpected(std::move(where.error()));
    std::optional<Shelf> shelf;
    if (where->at.names == At::Names::item)
        return std::unexpected(no_means(kFindWhere, place::prefix(kind), place::prefix(kind)));
    if (where->at.names == At::Names::shelf) {
        auto named = shelf_named(records, kind, where->at.shelf);
        if (!named) return std::unexpected(std::move(named.error()));
        if (!*named) return std::unexpected(no_shelf(kind, where->at.shelf));
        shelf = std::move(*named);
    }

    auto found = records.items(kind, shelf, window->span, query, limit);
    if (!found) return std::unexpected(std::move(found.error()));

    Json answer = Json::object();
    answer["success"] = true;
    answer["items"] = listed(kind, shelf ? std::string_view{shelf->name} : std::string_view{}, *found);
    answer["receipt"] = fmt::format(fmt::runtime(kFound), found->size(), place::items(kind), query,
                                    shelf ? " in " + shelf->name : std::string{}, window->words);
    answer["record"] = read_record(fmt::format("\u201c{}\u201d", query));
    return answer;
}

std::string_view shelves_hint(Place kind) {
    switch (kind) {
        case Place::Contacts:
            return kContactsHint;
        case Place::Photos:
            return kPhotosHint;
        case Place::Mail:
            return kMailHint;
        default:
            return {};
    }
}

Answer list_shelves(Records& records, Place kind) {
    auto shelves = records.shelves(kind);
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    Json entries = Json::array();
    for (const Shelf& shelf : *shelves)
        entries.push_back(shelf_json(kind, shelf));
    Json answer = Json::object();
    answer["success"] = true;
    answer["items"] = std::move(entries);
    answer["receipt"] = fmt::format(fmt::runtime(kListedShelves), shelves->size(),
                                    shelves->size() == 1 ? place::shelf(kind) : place::shelves(kind),
                                    place::app(kind), shelves_hint(kind));
    answer["record"] = read_record(place::app(kind));
    return answer;
}

Answer list_shelf(Records& records, Place kind, std::string_view name, const Json& arguments) {
    // A window that does not read is refused before the store is asked anything.
    auto window = span_of(records, kind, arguments);
    if (!window) return std::unexpected(std::move(window.error()));
    auto named = shelf_named(records, kind, name);
    if (!named) return std::unexpected(std::move(named.error()));
    if (!*named) return std::unexpected(no_shelf(kind, name));
    const Shelf& shelf = **named;
    auto items = records.items(kind, shelf, *window, "", kMostListed + 1);
    if (!items) return std::unexpected(std::move(items.error()));
    std::string head = shelf.name;
    if (*window) head += ", " + span_words(*window);
    return list_answer(kind, shelf.name, *items, head);
}

Answer read_one(Place kind, const At& at, const Item& item) {
    const std::string address = address_of(kind, at.shelf, item);
    std::string hint;
    if (kind == Place::Mail) {
        hint = fmt::format(fmt::runtime(kMessageHint), address,
                           item.field("attachments").empty() ? std::string_view{} : kAttachmentsHint);
    } else {
        std::string edits;
        for (const std::string_view name : place::edits(kind))
            edits += (edits.empty() ? "" : ", ") + std::string(name);
        hint = fmt::format(fmt::runtime(kEditHint), edits);
    }
    if (!item.remark.empty()) hint += " " + item.remark;

    Json answer = Json::object();
    answer["success"] = true;
    answer["address"] = address;
    answer["text"] = printed(kind, item.fields);
    answer["receipt"] = fmt::format(fmt::runtime(kRead), item.title);
    answer["record"] = read_record(item.title);
    answer["note"] = std::move(hint);
    return answer;
}

Answer read_what(Records& records, Place kind, std::string_view verb, std::string_view address,
                 const Json& arguments) {
    if (verb == "Find") return find(records, kind, address, arguments);

    auto where = located(records, kind, address);
    if (!where) return std::unexpected(std::move(where.error()));
    switch (where->at.names) {
        case At::Names::all: {
            if (kind == Place::Photos) {
                auto window = span_of(records, kind, arguments);
                if (!window) return std::unexpected(std::move(window.error()));
                if (*window) {
                    auto items = records.items(kind, std::nullopt, *window, "", kMostListed + 1);
                    if (!items) return std::unexpected(std::move(items.error()));
                    return list_answer(kind, "", *items,
                                       fmt::format(fmt::runtime(kLibrary), span_words(*window)));
                }
            }
            return list_shelves(records, kind);
        }
        case At::Names::shelf:
            return list_shelf(records, kind, where->at.shelf, arguments);
        case At::Names::item:
            break;
    }
    if (!where->item)
        return std::unexpected(
            no_means(kNoItem, place::item(kind), base::text::trim(address), place::shelf(kind)));
    return read_one(kind, where->at, *where->item);
}

}  // namespace

std::string no_means(std::string_view text) {
    return acts::why("no_means", text);
}

Answer read(Records& records, Place kind, std::string_view verb, std::string_view address,
            const Json& arguments, Access access) {
    auto answer = read_what(records, kind, verb, address, arguments);
    if (answer && access == Access::Limited) {
        const std::string note = base::json::text_at(*answer, "note") + std::string(kLimitedLibrary);
        (*answer)["note"] = std::string(base::text::trim(note));
    }
    return answer;
}

Json list_answer(Place kind, std::string_view shelf, const std::vector<Item>& items, std::string_view head) {
    const bool more = items.size() > kMostListed;
    const std::vector<Item> kept(items.begin(), more ? items.begin() + kMostListed : items.end());

    Json answer = Json::object();
    answer["success"] = true;
    answer["items"] = listed(kind, shelf, kept);
    answer["receipt"] = fmt::format(fmt::runtime(kListed), kept.size(),
                                    kept.size() == 1 ? place::item(kind) : place::items(kind), head);
    answer["record"] = read_record(shelf.empty() ? place::app(kind) : shelf);
    if (more) {
        const bool by_words = kind == Place::Reminders || kind == Place::Contacts || kind == Place::Notes;
        answer["note"] = fmt::format(fmt::runtime(by_words ? kMoreByWords : kMoreByWindow), kMostListed);
    }
    return answer;
}

Json listed(Place kind, std::string_view shelf, const std::vector<Item>& items) {
    Json list = Json::array();
    for (const Item& item : items) {
        const bool own_mailbox = kind == Place::Mail && !item.shelf.empty();
        Json entry = Json::object();
        entry["address"] = address_of(kind, own_mailbox ? std::string_view{item.shelf} : shelf, item);
        entry["title"] = item.title;
        for (const std::string_view column : kColumns[static_cast<std::size_t>(kind)]) {
            const std::string_view value = item.field(column);
            if (!value.empty()) entry[std::string(column)] = value;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

std::string printed(Place kind, const Fields& fields) {
    std::string text;
    for (const std::string_view name : place::fields(kind)) {
        const std::string_view value = field(fields, name);
        if (value.empty()) continue;
        if (!text.empty()) text += '\n';
        fmt::format_to(std::back_inserter(text), "{}: {}", name, value);
    }
    if (text.size() > kMostPrinted) text.resize(base::text::first_bytes(text, kMostPrinted).size());
    return text;
}

std::expected<Located, std::string> located(Records& records, Place kind, std::string_view text) {
    auto at = records::at(kind, text);
    if (!at) return std::unexpected(std::move(at.error()));
    if (at->names != At::Names::item) return Located{std::move(*at), std::nullopt};

    auto found = records.item(kind, at->shelf, at->id, at->occurrence);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) return Located{std::move(*at), std::move(*found)};

    // A shelf whose name holds "/" reads as a record in the shelf before it.
    auto rest = rest_of(kind, text);
    if (!rest) return std::unexpected(std::move(rest.error()));
    auto shelf = shelf_named(records, kind, *rest);
    if (!shelf) return std::unexpected(std::move(shelf.error()));
    if (*shelf) return Located{At{.names = At::Names::shelf, .shelf = std::move(*rest)}, std::nullopt};
    return Located{std::move(*at), std::nullopt};
}

std::expected<Addressed, std::string> item_at(Records& records, Place kind, std::string_view text) {
    auto at = records::at(kind, text);
    if (!at) return std::unexpected(std::move(at.error()));
    const std::string_view trimmed = base::text::trim(text);
    if (at->names != At::Names::item)
        return std::unexpected(no_means(kNotOne, trimmed, place::item(kind), place::prefix(kind)));
    auto found = records.item(kind, at->shelf, at->id, at->occurrence);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(no_means(kNoItem, place::item(kind), trimmed, place::shelf(kind)));
    return Addressed{std::move(**found), std::move(at->shelf)};
}

std::expected<std::optional<Shelf>, std::string> shelf_named(Records& records, Place kind,
                                                             std::string_view name) {
    auto shelves = records.shelves(kind);
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    for (const Shelf& shelf : *shelves)
        if (shelf.name == name) return shelf;
    for (const Shelf& shelf : *shelves)
        if (base::text::ascii_iequal(shelf.name, name)) return shelf;
    return std::nullopt;
}

std::expected<Shelf, std::string> shelf_made(Records& records, Place kind, std::string_view name) {
    auto named = shelf_named(records, kind, name);
    if (!named) return std::unexpected(std::move(named.error()));
    if (*named) return std::move(**named);
    return records.make_shelf(kind, name);
}

std::string no_shelf(Place kind, std::string_view name) {
    return no_means(kNoShelf, place::shelf(kind), name, place::app(kind), place::prefix(kind));
}

void left(Place kind, std::uint64_t invited, Json& record, std::string& receipt) {
    if (kind != Place::Calendar || invited == 0) return;
    record["left"] = true;
    receipt += fmt::format(fmt::runtime(kToldByServer), invited == 1 ? kOneInvited : kAllInvited);
}

}  // namespace computer::records
