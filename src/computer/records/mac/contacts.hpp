// Contacts as `ThisMac` answers it, over the contact store: groups as shelves, finding and reading people,
// and making, changing, filing and removing them, each save run at once and read back as the store holds it
// afterwards.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/records/item.hpp"
#include "computer/records/mac/cn.hpp"

namespace computer::records::mac {

// A person or group that went between the front's read and the write.
inline constexpr std::string_view kPersonGone = "That person is not in Contacts any more.";
inline constexpr std::string_view kGroupGone = "That group is not in Contacts any more.";

class Contacts {
public:
    explicit Contacts(ContactStore& store) : store_(store), cn_(store) {}

    std::expected<std::vector<Shelf>, std::string> shelves();
    // A group's members whatever the query; else people by e-mail (a query with "@"), by phone (more than
    // three digits, when the store makes a number of it) or by name, then, for a name, those whose
    // organisation holds it and who are not listed yet; at most `most`.
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& shelf,
                                                        std::string_view query, std::size_t most);
    // The person with the groups holding them; nothing when they are not there.
    std::optional<Item> item(std::string_view id);
    std::expected<Item, std::string> create(const Fields& fields);
    std::expected<Item, std::string> change(const Item& item, const Fields& fields);
    std::expected<void, std::string> put_in(const Item& item, const Shelf& group);
    std::expected<void, std::string> remove(const Item& item);
    std::expected<Shelf, std::string> make_shelf(std::string_view name);

private:
    ContactStore& store_;
    Cn cn_;
};

}  // namespace computer::records::mac
