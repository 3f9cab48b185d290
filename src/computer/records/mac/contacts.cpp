#include "computer/records/mac/contacts.hpp"

#include <algorithm>

#include "computer/records/mac/named.hpp"

namespace computer::records::mac {
namespace {

using Contact = ContactStore::Contact;
using By = ContactStore::Match::By;

// More digits than this make a query a phone number.
constexpr std::size_t kDigitsOfANumber = 3;

bool phone_like(std::string_view query) {
    return static_cast<std::size_t>(
               std::ranges::count_if(query, [](char c) { return c >= '0' && c <= '9'; })) > kDigitsOfANumber;
}

}  // namespace

std::expected<std::vector<Shelf>, std::string> Contacts::shelves() {
    auto groups = cn_.groups();
    if (!groups) return std::unexpected(std::move(groups.error()));
    std::vector<Shelf> shelves;
    for (const ContactStore::Group& group : *groups)
        shelves.push_back({.name = group.name, .id = group.id});
    return shelves;
}

std::expected<std::vector<Item>, std::string> Contacts::items(const std::optional<Shelf>& shelf,
                                                              std::string_view query, std::size_t most) {
    const bool by_mail = query.find('@') != std::string_view::npos;
    const bool by_number = phone_like(query);
    ContactStore::Match match{.by = By::name, .text = std::string(query)};
    if (shelf) {
        match = {.by = By::group, .text = shelf->id};
    } else if (by_mail) {
        match.by = By::email;
    } else if (by_number) {
        if (auto number = store_.phone(query)) match = {.by = By::phone, .text = std::move(*number)};
    }
    auto people = cn_.matching(match);
    if (!people) return std::unexpected(std::move(people.error()));

    std::vector<Item> items;
    for (const Contact& person : *people) {
        if (items.size() >= most) break;
        items.push_back(cn_.item(person, false));
    }
    // A company's name finds the people working there after the people so named.
    if (query.empty() || shelf || by_mail || by_number || items.size() >= most) return items;
    const std::size_t named_so = items.size();
    // The walk's own failure leaves the name matches standing.
    (void)store_.walk([&](const Contact& person) {
        if (has(person.organisation, query) &&
            std::ranges::none_of(items, [&](const Item& found) { return found.id == person.id; }))
            items.push_back(cn_.item(person, false));
        return items.size() - named_so < most - named_so;
    });
    return items;
}

std::optional<Item> Contacts::item(std::string_view id) {
    const auto person = cn_.contact(id);
    if (!person) return std::nullopt;
    return cn_.item(*person, true);
}

std::expected<Item, std::string> Contacts::create(const Fields& fields) {
    Contact person;
    cn_.set(person, fields);
    auto id = store_.add(person);
    if (!id) return std::unexpected(std::move(id.error()));
    // Saved but not to be read back: the change stands, with nothing to show of it.
    const auto saved = cn_.contact(*id);
    return saved ? cn_.item(*saved, false) : Item{};
}

std::expected<Item, std::string> Contacts::change(const Item& item, const Fields& fields) {
    auto person = cn_.contact(item.id);
    if (!person) return std::unexpected(std::string(kPersonGone));
    cn_.set(*person, fields);
    if (auto saved = store_.update(*person); !saved) return std::unexpected(std::move(saved.error()));
    const auto again = cn_.contact(item.id);
    return again ? cn_.item(*again, true) : Item{};
}

std::expected<void, std::string> Contacts::put_in(const Item& item, const Shelf& group) {
    if (!cn_.contact(item.id)) return std::unexpected(std::string(kPersonGone));
    auto found = cn_.group(group.id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(std::string(kGroupGone));
    return store_.add_member(item.id, (*found)->id);
}

std::expected<void, std::string> Contacts::remove(const Item& item) {
    if (!cn_.contact(item.id)) return std::unexpected(std::string(kPersonGone));
    return store_.remove(item.id);
}

std::expected<Shelf, std::string> Contacts::make_shelf(std::string_view name) {
    auto id = store_.add_group(name);
    if (!id) return std::unexpected(std::move(id.error()));
    return Shelf{.name = std::string(name), .id = std::move(*id)};
}

}  // namespace computer::records::mac
