#include "computer/records/fields.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/records/address.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/read.hpp"

namespace computer::records {
namespace {

using base::Json;

constexpr std::size_t kAllKinds = 6;

// The other names a kind takes for its fields; a row for some kinds is not applied for the others.
struct Alias {
    std::string_view written;
    std::string_view becomes;
    std::optional<Place> only;       // the one kind it is for, else every kind
    std::optional<Place> also = {};  // a second kind it is for
};

constexpr Alias kAliases[] = {
    {"end", "ends", {}},
    {"start", "starts", {}},
    {"allday", "all-day", {}},
    {"all day", "all-day", {}},
    {"job", "job title", {}},
    {"jobtitle", "job title", {}},
    {"company", "organisation", {}},
    {"organization", "organisation", {}},
    {"favorite", "favourite", {}},
    {"organizer", "organiser", {}},
    {"last name", "family", {}},
    {"first name", "given", {}},
    {"body", "text", Place::Notes, Place::Mail},
    {"file", "attach", Place::Mail},
    {"files", "attach", Place::Mail},
    {"attachment", "attach", Place::Mail},
    {"attachments", "attach", Place::Mail},
    {"flag", "flagged", Place::Mail},
    {"seen", "read", Place::Mail},
    {"unread", "read", Place::Mail},
    {"sender", "from", Place::Mail},
    {"reply to", "reply", Place::Mail},
    {"in reply to", "reply", Place::Mail},
    {"replying to", "reply", Place::Mail},
};

// Why a field the kind shows is not one the verb sets.
struct Why {
    Place kind;
    std::string_view field;  // empty: every other field of the kind
    std::string_view why;
};

constexpr Why kWhy[] = {
    {Place::Calendar, "calendar", "an event stays in its calendar"},
    {Place::Calendar, "organiser", "people are invited in Calendar itself; wenlox invites no one"},
    {Place::Calendar, "people", "people are invited in Calendar itself; wenlox invites no one"},
    {Place::Calendar, "repeats", "how an event repeats is set in Calendar itself"},
    {Place::Reminders, "list", "a reminder stays in its list"},
    {Place::Reminders, "completed", "it is when `done` was set"},
    {Place::Contacts, "groups", "a person is added to a group by Copy to contacts:Group"},
    {Place::Contacts, "address", "an address is changed in Contacts itself"},
    {Place::Contacts, "name", "a name is its `given` and `family`"},
    {Place::Notes, "folder", "a note goes to another folder by Move"},
    {Place::Notes, "created", "Notes keeps those itself"},
    {Place::Notes, "modified", "Notes keeps those itself"},
    {Place::Photos, "file", "those are the photo's own"},
    {Place::Photos, "taken", "those are the photo's own"},
    {Place::Photos, "place", "those are the photo's own"},
    {Place::Photos, "kind", "those are the photo's own"},
    {Place::Photos, "size", "those are the photo's own"},
    {Place::Photos, "albums", "a photo is added to an album by Copy to photos:Album"},
    {Place::Mail, "mailbox", "a message goes to another mailbox by Move"},
    {Place::Mail, "",
     "a message that came is not rewritten; a new one is Written at mail:Drafts or mail:Outbox"},
};

// The long field of each kind, by its value: it takes every line after it in a `content` text.
constexpr std::array<std::string_view, kAllKinds> kLongField = {"notes", "notes", "", "text", "", "text"};

constexpr std::array<std::string_view, 6> kNoWords = {"", "0", "n", "no", "off", "false"};
constexpr std::array<std::string_view, 6> kYesWords = {"1", "y", "yes", "on", "true", "done"};
constexpr std::array<std::string_view, 4> kPriorities = {"high", "medium", "low", "none"};
constexpr std::array<std::string_view, 3> kWebStarts = {"https://", "http://", "mailto:"};

std::string joined(std::span<const std::string_view> names) {
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string_view long_field(Place kind) {
    return kLongField[static_cast<std::size_t>(kind)];
}

bool has(std::span<const std::string_view> list, std::string_view name) {
    return std::ranges::find(list, name) != list.end();
}

bool is_yes_no_field(std::string_view name) {
    return name == "all-day" || name == "done" || name == "read" || name == "flagged" ||
           name == "favourite" || name == "reply all";
}

std::string_view why_not_set(Place kind, std::string_view name) {
    for (const Why& row : kWhy)
        if (row.kind == kind && (row.field == name || row.field.empty())) return row.why;
    return {};
}

std::string date_normal(const Civil& civil) {
    return civil.date_only ? date_text(civil) : date_time_text(civil);
}

// A value tested and written in its normal form, or the refusal.
std::expected<std::string, std::string> normal(Place kind, std::string_view name, std::string_view given) {
    const std::string value{base::text::trim(given)};
    const auto expected = [&](std::string_view what) {
        return std::unexpected(no_means(kValueIs, name, what));
    };

    const bool dated = (kind == Place::Calendar && (name == "starts" || name == "ends")) ||
                       (kind == Place::Reminders && name == "due");
    if (dated) {
        if (kind == Place::Reminders && value.empty()) return value;
        const auto civil = Civil::parse(value);
        if (!civil) return expected(kADate);
        return date_normal(*civil);
    }
    if (is_yes_no_field(name)) {
        const std::string word = base::text::ascii_lower(value);
        if (has(kNoWords, word)) return std::string("no");
        if (has(kYesWords, word)) return std::string("yes");
        return expected(kYesOrNo);
    }
    if (kind == Place::Reminders && name == "priority") {
        const std::string word = base::text::ascii_lower(value);
        if (word.empty()) return std::string("none");
        if (has(kPriorities, word)) return word;
        return expected(kAPriority);
    }
    if (kind == Place::Contacts && name == "birthday") {
        if (value.empty()) return value;
        if (const auto civil = Civil::parse(value)) return date_text(*civil);
        if (value.starts_with("--"))
            if (const auto civil = Civil::parse("2000-" + value.substr(2)))
                return fmt::format("--{:02}-{:02}", civil->month, civil->day);
        return expected(kADay);
    }
    if ((kind == Place::Calendar || kind == Place::Reminders) && name == "url") {
        if (value.empty()) return value;
        // The store writes an address into the record as it is: a line break in it would end the address's
        // line there and make the rest a line of the record's own (a rule, a guest).
        if (std::ranges::any_of(kWebStarts, [&](auto start) { return value.starts_with(start); }) &&
            !base::text::has_control(value))
            return value;
        return expected(kAWebAddress);
    }
    // What goes into a message's header is refused whole when it holds a control character, before any store
    // is asked: the name and the address of each recipient, the subject, the sender and each file's name.
    if (kind == Place::Mail && base::text::has_control(value)) {
        if (name == "subject") return expected(kALine);
        if (name == "to" || name == "cc" || name == "bcc") return expected(kAddressesOnALine);
        if (name == "from") return expected(kAnAccount);
        if (name == "attach") return expected(kFilesOnALine);
    }
    if (kind == Place::Mail && (name == "to" || name == "cc" || name == "bcc")) {
        std::vector<std::string_view> pieces;
        std::string_view rest = value;
        while (true) {
            const std::size_t cut = rest.find_first_of(",;");
            const std::string_view piece = base::text::trim(rest.substr(0, cut));
            if (!piece.empty()) {
                if (piece.find('@') == std::string_view::npos)
                    return std::unexpected(no_means(kNotAnAddress, name, piece));
                pieces.push_back(piece);
            }
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
        return fmt::format("{}", fmt::join(pieces, "; "));
    }
    if (kind == Place::Mail && name == "from") {
        if (!value.empty() && value.find('@') == std::string::npos) return expected(kAnAccount);
        return value;
    }
    if (kind == Place::Mail && (name == "reply" || name == "forward")) {
        const auto address = at(Place::Mail, value);
        if (!address || address->names != At::Names::item) return expected(kAMessage);
        return value;
    }
    return value;
}

// Whether the first time comes before the second: field by field, and a time before the same minute given as
// a day alone.
bool before(const Civil& a, const Civil& b) {
    return std::tuple(a.year, a.month, a.day, a.hour, a.minute, a.date_only) <
           std::tuple(b.year, b.month, b.day, b.hour, b.minute, b.date_only);
}

std::optional<std::string> what_is_missing(Place kind, const Fields& fields) {
    const auto given = [&](std::string_view name) { return !field(fields, name).empty(); };
    const auto needs = [&](std::string_view name) -> std::optional<std::string> {
        if (given(name)) return std::nullopt;
        return no_means(kNeeds, place::item(kind), name);
    };
    switch (kind) {
        case Place::Calendar:
            if (auto missing = needs("title")) return missing;
            return needs("starts");
        case Place::Reminders:
        case Place::Notes:
            return needs("title");
        case Place::Contacts:
            if (given("given") || given("family") || given("organisation")) return std::nullopt;
            return no_means(kPersonNeeds);
        case Place::Photos:
        case Place::Mail:
            return std::nullopt;
    }
    return std::nullopt;
}

void set_field(Fields& fields, std::string_view name, std::string value) {
    std::erase_if(fields, [&](const auto& pair) { return pair.first == name; });
    fields.emplace_back(std::string(name), std::move(value));
}

bool names(const Fields& fields, std::string_view name) {
    return std::ranges::any_of(fields, [&](const auto& pair) { return pair.first == name; });
}

}  // namespace

std::optional<std::string_view> known(Place kind, std::string_view name) {
    std::string wanted = base::text::lower(base::text::trim(name));
    std::ranges::replace(wanted, '_', ' ');
    for (const Alias& alias : kAliases) {
        if (alias.written != wanted) continue;
        if (!alias.only || alias.only == kind || alias.also == kind) wanted = alias.becomes;
        break;
    }
    for (const std::string_view field : place::fields(kind))
        if (field == wanted) return field;
    return std::nullopt;
}

std::string unknown(Place kind, std::string_view name) {
    const std::string takes =
        kind == Place::Mail
            ? fmt::format(fmt::runtime(kMailTakes), joined(place::writes(kind)), joined(place::edits(kind)))
            : joined(place::edits(kind));
    return no_means(kNoSuchField, a(place::item(kind)), name, takes);
}

std::expected<Fields, std::string> fields_of_set(Place kind, const Json& set) {
    const auto text_of = [](const Json& value) -> std::string {
        if (value.is_string()) return value.get<std::string>();
        if (value.is_null()) return {};
        if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
        return base::json::compact(value).value_or(std::string{});
    };
    Fields fields;
    for (const auto& [key, value] : set.items()) {
        const auto name = known(kind, key);
        if (!name) return std::unexpected(unknown(kind, key));
        std::string text;
        if (value.is_array()) {
            std::vector<std::string> elements;
            for (const Json& element : value)
                elements.push_back(element.is_string()
                                       ? element.get<std::string>()
                                       : base::json::compact(element).value_or(std::string{}));
            text = fmt::format("{}", fmt::join(elements, "; "));
        } else {
            text = text_of(value);
        }
        fields.emplace_back(std::string(*name), std::move(text));
    }
    return fields;
}

std::expected<Fields, std::string> fields_of(Place kind, std::string_view text) {
    const std::string_view long_one = long_field(kind);
    Fields fields;
    bool in_long_field = false;
    for (std::string_view line : base::text::lines(text)) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        if (in_long_field) {
            // A message's files are named before its text, which takes every line after it.
            if (kind == Place::Mail && colon != std::string_view::npos &&
                known(kind, line.substr(0, colon)) == "attach" && !names(fields, "attach"))
                return std::unexpected(no_means(kAttachAfterText));
            fields.back().second += '\n';
            fields.back().second += line;
            continue;
        }
        if (base::text::trim(line).empty()) continue;
        if (colon != std::string_view::npos) {
            const std::string_view written = line.substr(0, colon);
            const auto name = known(kind, written);
            if (!name) return std::unexpected(unknown(kind, base::text::trim(written)));
            fields.emplace_back(std::string(*name), std::string(base::text::trim(line.substr(colon + 1))));
            in_long_field = !long_one.empty() && *name == long_one;
            continue;
        }
        // A line without a colon goes on with the field before it.
        if (fields.empty()) return std::unexpected(unknown(kind, base::text::trim(line)));
        fields.back().second += ' ';
        fields.back().second += base::text::trim(line);
    }
    if (in_long_field) fields.back().second = std::string(base::text::trim_end(fields.back().second));
    return fields;
}

std::expected<Fields, std::string> checked(Place kind, const Fields& fields, bool write) {
    const auto allowed = write ? place::writes(kind) : place::edits(kind);
    Fields out;
    for (const auto& [name, value] : fields) {
        if (!has(allowed, name))
            return std::unexpected(
                no_means(kNotSet, name, why_not_set(kind, name), a(place::item(kind)), joined(allowed)));
        auto normalised = normal(kind, name, value);
        if (!normalised) return std::unexpected(std::move(normalised.error()));
        set_field(out, name, std::move(*normalised));
    }
    if (write)
        if (auto missing = what_is_missing(kind, out)) return std::unexpected(std::move(*missing));
    if (kind == Place::Calendar) {
        const auto starts = Civil::parse(field(out, "starts"));
        const auto ends = Civil::parse(field(out, "ends"));
        if (names(out, "starts") && names(out, "ends") && starts && ends && before(*ends, *starts))
            return std::unexpected(no_means(kEndsBeforeStarts));
    }
    return out;
}

Fields with_ends(Place kind, Fields fields) {
    if (kind != Place::Calendar) return fields;
    const auto starts = Civil::parse(field(fields, "starts"));
    if (!names(fields, "starts") || !starts) return fields;
    const bool all_day = field(fields, "all-day") == "yes" || starts->date_only;
    if (!names(fields, "all-day")) fields.emplace_back("all-day", all_day ? "yes" : "no");
    if (names(fields, "ends")) return fields;
    fields.emplace_back("ends", all_day ? date_text(*starts)
                                        : date_time_text(Civil::from_minutes(Civil::minutes(*starts) + 60)));
    return fields;
}

Fields with_ends_kept(Place kind, const Fields& item_fields, Fields changes) {
    if (kind != Place::Calendar || names(changes, "ends") || !names(changes, "starts")) return changes;
    const auto starts = Civil::parse(field(changes, "starts"));
    const auto was_starts = Civil::parse(field(item_fields, "starts"));
    const auto was_ends = Civil::parse(field(item_fields, "ends"));
    if (!starts || !was_starts || !was_ends) return changes;
    const Civil ends = Civil::from_minutes(Civil::minutes(*starts) + Civil::minutes(*was_ends) -
                                           Civil::minutes(*was_starts));
    changes.emplace_back("ends", starts->date_only ? date_text(ends) : date_time_text(ends));
    return changes;
}

}  // namespace computer::records
