#include "computer/records/mac/cn.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/mac/named.hpp"

namespace computer::records::mac {
namespace {

using Contact = ContactStore::Contact;
using Labelled = ContactStore::Labelled;

// How the store wraps the labels it knows.
constexpr std::string_view kOpen = "_$!<";
constexpr std::string_view kClose = ">!$_";
constexpr std::array<std::string_view, 6> kOwnLabels = {"home", "work", "main", "other", "mobile", "school"};

bool hangul(std::string_view text) {
    for (std::string_view character : base::text::characters(text)) {
        const auto scalar = base::text::first(character);
        if (scalar && *scalar >= 0xAC00 && *scalar <= 0xD7AF) return true;
    }
    return false;
}

// "{value} ({label})", or the value alone when it has no label.
std::string said(std::string_view value, std::string_view label) {
    const std::string heard = label_said(label);
    return heard.empty() ? std::string(value) : fmt::format("{} ({})", value, heard);
}

std::string labelled(const std::vector<Labelled>& kept) {
    std::vector<std::string> parts;
    for (const Labelled& one : kept)
        parts.push_back(said(one.value, one.label));
    return joined(parts);
}

// A postal address's formatted lines, trimmed, on one line.
std::string one_line(std::string_view address) {
    std::vector<std::string> lines;
    for (std::string_view line : base::text::lines(address))
        if (auto trimmed = base::text::trim(line); !trimmed.empty()) lines.emplace_back(trimmed);
    return fmt::format("{}", fmt::join(lines, ", "));
}

std::string birthday_text(const std::optional<::mac::DateParts>& birthday) {
    if (!birthday || !birthday->month || !birthday->day) return {};
    if (birthday->year && *birthday->year != 0)
        return fmt::format("{:04}-{:02}-{:02}", *birthday->year, *birthday->month, *birthday->day);
    return fmt::format("--{:02}-{:02}", *birthday->month, *birthday->day);
}

// A birthday without a year is checked as a day of 2000, so that 29 February is one.
std::optional<::mac::DateParts> birthday_of(std::string_view text) {
    if (text.starts_with("--")) {
        const auto day = Civil::parse(fmt::format("2000-{}", text.substr(2)));
        if (!day) return std::nullopt;
        return ::mac::DateParts{.month = static_cast<int>(day->month), .day = static_cast<int>(day->day)};
    }
    const auto day = Civil::parse(text);
    if (!day) return std::nullopt;
    return ::mac::DateParts{
        .year = day->year, .month = static_cast<int>(day->month), .day = static_cast<int>(day->day)};
}

std::vector<Labelled> kept_values(std::string_view text) {
    std::vector<Labelled> kept;
    for (auto& [value, label] : values(text))
        kept.push_back({.value = std::move(value), .label = label_kept(label)});
    return kept;
}

// Whether two numbers have the same digits, however they are written.
bool same_digits(std::string_view a, std::string_view b) {
    const auto digits = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            if (c >= '0' && c <= '9') out += c;
        return out;
    };
    const std::string left = digits(a);
    return !left.empty() && left == digits(b);
}

}  // namespace

std::string label_said(std::string_view label) {
    while (label.starts_with(kOpen))
        label.remove_prefix(kOpen.size());
    while (label.ends_with(kClose))
        label.remove_suffix(kClose.size());
    return base::text::lower(label);
}

std::string label_kept(std::string_view label) {
    const std::string lower = base::text::lower(base::text::trim(label));
    if (lower.empty()) return {};
    if (std::ranges::find(kOwnLabels, lower) != kOwnLabels.end()) {
        std::string word = lower;
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
        return fmt::format("{}{}{}", kOpen, word, kClose);
    }
    if (lower == "iphone") return "iPhone";
    return lower;
}

std::vector<std::pair<std::string, std::string>> values(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> found;
    for (std::string_view piece : pieces(text)) {
        const std::size_t open = piece.rfind('(');
        if (open != std::string_view::npos && open + 1 < piece.size() && piece.ends_with(')')) {
            std::string_view label = piece.substr(open + 1);
            while (label.ends_with(')'))
                label.remove_suffix(1);
            found.emplace_back(std::string(base::text::trim(piece.substr(0, open))),
                               std::string(base::text::trim(label)));
        } else {
            found.emplace_back(std::string(piece), std::string{});
        }
    }
    return found;
}

std::string composed_name(std::string_view given, std::string_view family) {
    if (given.empty() || family.empty()) return std::string(given.empty() ? family : given);
    if (hangul(given) || hangul(family)) return fmt::format("{}{}", family, given);
    return fmt::format("{} {}", given, family);
}

std::expected<std::vector<Contact>, std::string> Cn::matching(const ContactStore::Match& match) {
    return store_.matching(match);
}

std::optional<Contact> Cn::contact(std::string_view id) {
    return store_.contact(id);
}

std::expected<std::vector<ContactStore::Group>, std::string> Cn::groups() {
    return store_.groups();
}

std::expected<std::optional<ContactStore::Group>, std::string> Cn::group(std::string_view id) {
    auto all = groups();
    if (!all) return std::unexpected(std::move(all.error()));
    const auto found = std::ranges::find(*all, id, &ContactStore::Group::id);
    if (found == all->end()) return std::nullopt;
    return *found;
}

std::string Cn::groups_of(std::string_view id) {
    auto all = groups();
    if (!all) return {};
    std::vector<std::string> names;
    for (const ContactStore::Group& group : *all) {
        // A group whose members cannot be fetched counts as not holding the person.
        const auto members = matching({.by = ContactStore::Match::By::group, .text = group.id});
        if (members && std::ranges::find(*members, id, &Contact::id) != members->end())
            names.push_back(group.name);
    }
    return joined(names);
}

Item Cn::item(const Contact& contact, bool with_groups) {
    // The card's own full name keeps what the two names cannot say: a title, a name written as its
    // language writes it.
    const std::string name =
        contact.full.empty() ? composed_name(contact.given, contact.family) : contact.full;
    Item item{.id = contact.id, .title = name.empty() ? contact.organisation : name};
    std::vector<std::string> addresses;
    for (const Labelled& address : contact.addresses)
        addresses.push_back(said(one_line(address.value), address.label));
    const std::pair<std::string_view, std::string> fields[] = {
        {"name", name},
        {"given", contact.given},
        {"family", contact.family},
        {"nickname", contact.nickname},
        {"organisation", contact.organisation},
        {"job title", contact.job_title},
        {"email", labelled(contact.emails)},
        {"phone", labelled(contact.phones)},
        {"address", joined(addresses)},
        {"birthday", birthday_text(contact.birthday)},
        {"groups", with_groups ? groups_of(contact.id) : std::string{}},
    };
    for (const auto& [field, value] : fields)
        if (!value.empty()) item.fields.emplace_back(field, value);
    return item;
}

void Cn::set(Contact& contact, const Fields& fields) {
    for (const auto& [field, value] : fields) {
        if (field == "given" || field == "family") {
            (field == "given" ? contact.given : contact.family) = value;
            // The card is shown under its new names from now on.
            contact.full.clear();
        } else if (field == "nickname")
            contact.nickname = value;
        else if (field == "organisation")
            contact.organisation = value;
        else if (field == "job title")
            contact.job_title = value;
        else if (field == "email")
            contact.emails = kept_values(value);
        else if (field == "phone") {
            const std::vector<Labelled> before = std::exchange(contact.phones, {});
            for (Labelled& number : kept_values(value)) {
                auto made = store_.phone(number.value);
                if (!made) continue;
                // A number the person had, given again without a label, keeps the label it had.
                if (number.label.empty())
                    if (const auto had = std::ranges::find_if(
                            before, [&](const Labelled& old) { return same_digits(old.value, *made); });
                        had != before.end())
                        number.label = had->label;
                contact.phones.push_back({.value = std::move(*made), .label = std::move(number.label)});
            }
        } else if (field == "birthday")
            contact.birthday = birthday_of(value);
    }
}

}  // namespace computer::records::mac
