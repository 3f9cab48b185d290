// People over the Mac's contact store: fetching them, their groups, a person as an item, and the checked
// fields written onto a person before the caller saves them; with the labels and labelled values that move
// between the agent's texts and the store.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "computer/records/item.hpp"
#include "mac/contact_store.hpp"

namespace computer::records::mac {

using ContactStore = ::mac::ContactStore;

// The label the agent reads: the store's own label code unwrapped, in lower case ("_$!<Home>!$_" → "home").
std::string label_said(std::string_view label);
// The label the store keeps for one the agent wrote: its own code for the labels it knows, "iPhone", or the
// text in lower case; empty for none.
std::string label_kept(std::string_view label);
// What the agent wrote for several labelled values ("a@x (work), b@y"): (value, label) pairs in order, the
// label empty when none was written.
std::vector<std::pair<std::string, std::string>> values(std::string_view text);
// A person's name: given and family with a space, or, when either is Hangul, family then given without one.
std::string composed_name(std::string_view given, std::string_view family);

class Cn {
public:
    explicit Cn(ContactStore& store) : store_(store) {}

    std::expected<std::vector<ContactStore::Contact>, std::string> matching(const ContactStore::Match& match);
    std::optional<ContactStore::Contact> contact(std::string_view id);
    std::expected<std::vector<ContactStore::Group>, std::string> groups();
    // The group of that identifier; none when no group has it.
    std::expected<std::optional<ContactStore::Group>, std::string> group(std::string_view id);

    // The person as an item; the groups holding them only when asked, which costs a fetch per group.
    Item item(const ContactStore::Contact& contact, bool with_groups);
    // The checked fields written onto the person in memory; saving is the caller's. A number the store does
    // not take as a phone number is left out; a birthday that does not read removes it.
    void set(ContactStore::Contact& contact, const Fields& fields);

private:
    std::string groups_of(std::string_view id);

    ContactStore& store_;
};

}  // namespace computer::records::mac
