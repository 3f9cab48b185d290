// The Mac's contact store: the member's people and groups, and the member's permission.
//
// Everything crosses as plain facts: a person as the ten things this program reads of one (never the whole
// contact, never its note), a group as its identifier and name. A postal address crosses as the lines the
// framework's own formatter makes of it, so the formatter stays inside the store. Each call answers the
// framework's own words when the store fails.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mac/date_parts.hpp"
#include "mac/installed.hpp"

namespace mac {

struct ContactStore {
    // One labelled value: an address, a number, a postal address (its formatted lines joined by "\n"). The
    // label as the store keeps it, empty when it has none.
    struct Labelled {
        std::string value;
        std::string label;
        bool operator==(const Labelled&) const = default;
    };

    struct Contact {
        // Empty for a person the store has not saved yet.
        std::string id;
        std::string given, family, nickname, organisation, job_title;
        std::vector<Labelled> emails, phones, addresses;
        // A day or month the store leaves undefined counts as no birthday.
        std::optional<DateParts> birthday;
        // The name the card is shown under as it carries it ("Dr. Jürgen Müller", "田中 由紀"), with what
        // the given and family names leave out; empty when it carries none. Written from the names.
        std::string full;
        bool operator==(const Contact&) const = default;
    };

    struct Group {
        std::string id;
        std::string name;
        bool operator==(const Group&) const = default;
    };

    // Which people a fetch asks for: the members of a group (`text` its identifier), those with an e-mail
    // address, a phone number (`text` as the store made it a number) or a name matching `text`.
    struct Match {
        enum class By { group, email, phone, name };
        By by = By::name;
        std::string text;
        bool operator==(const Match&) const = default;
    };

    virtual ~ContactStore() = default;
    // The member's permission for their contacts as the framework numbers it (0 not asked yet, 1 restricted,
    // 2 denied, 3 full access, 4 a part the member chose); never asks.
    virtual int status() = 0;
    // Shows the system's own question for the contacts. `done` is called on a thread of the system's with
    // whether access was granted, late, more than once or never; the permission itself is read again through
    // `status`.
    virtual void request(std::function<void(bool granted)> done) = 0;

    // The text as the store makes it a phone number; none when it makes none of it.
    virtual std::optional<std::string> phone(std::string_view text) = 0;
    // The people matching, in the store's order.
    virtual std::expected<std::vector<Contact>, std::string> matching(const Match& match) = 0;
    // The person of that identifier; none when the store answers an error.
    virtual std::optional<Contact> contact(std::string_view id) = 0;
    // Every group, in the store's order.
    virtual std::expected<std::vector<Group>, std::string> groups() = 0;
    // Hands every person to `each` in the store's order until it answers false.
    virtual std::expected<void, std::string> walk(const std::function<bool(const Contact&)>& each) = 0;

    // Save requests, each run at once. A new person or group answers its identifier.
    virtual std::expected<std::string, std::string> add(const Contact& contact) = 0;
    virtual std::expected<void, std::string> update(const Contact& contact) = 0;
    virtual std::expected<void, std::string> remove(std::string_view id) = 0;
    virtual std::expected<std::string, std::string> add_group(std::string_view name) = 0;
    virtual std::expected<void, std::string> add_member(std::string_view contact, std::string_view group) = 0;
};

template <>
std::unique_ptr<ContactStore> built_in<ContactStore>();

inline ContactStore& contact_store() {
    return Slot<ContactStore>::get();
}

}  // namespace mac
