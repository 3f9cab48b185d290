// This build's contact store: the member's address books in the desktop's shared store, Evolution Data
// Server, on the session bus. There is no permission on Linux: the store is open to this program exactly when
// it answers, and closed, as to a Mac where the member said no, when it does not.
//
// A person is a vCard of an address book, named by the book's identifier and their own (records::record_id);
// a group is one of the store's contact lists, a vCard that names its members by their identifiers, and may
// take people from any book. The labels of addresses and numbers are the vCard's types, which the framework's
// own label codes ("_$!<Home>!$_") and custom labels cross to and from here. Every call opens what it needs
// and lets it go (records::Session).
#include <libebook/libebook.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "mac/linux/records/eds.hpp"
#include "mac/linux/records/module.hpp"

namespace mac {
namespace {

using records::Kind;
using records::refused;
using records::Session;
using Contact = ContactStore::Contact;
using Group = ContactStore::Group;
using Labelled = ContactStore::Labelled;

constexpr std::string_view kMissing = "This computer has no contact store.";
constexpr std::string_view kNoBook = "The contact store has no address book to put it in.";
constexpr std::string_view kPersonGone = "That person is not in the contact store.";
constexpr std::string_view kGroupGone = "That group is not in the contact store.";
constexpr std::string_view kLate = "The contact store did not answer in time.";

// The parameters by which a contact list names a member, as the store's own lists write them.
constexpr const char* kMemberUid = "X-EVOLUTION-DEST-CONTACT-UID";
constexpr const char* kMemberBook = "X-EVOLUTION-DEST-SOURCE-UID";
constexpr const char* kMemberName = "X-EVOLUTION-DEST-NAME";
constexpr const char* kMemberEmail = "X-EVOLUTION-DEST-EMAIL";
constexpr const char* kMemberEmailNumber = "X-EVOLUTION-DEST-EMAIL-NUM";
constexpr const char* kMemberHtml = "X-EVOLUTION-DEST-HTML-MAIL";

// How the framework wraps the labels it knows.
constexpr std::string_view kOpen = "_$!<";
constexpr std::string_view kClose = ">!$_";

struct Failure {
    GError* error = nullptr;
    ~Failure() { g_clear_error(&error); }
    GError** out() { return &error; }
    std::string words() const {
        if (records::cancelled(error)) return std::string(kLate);
        return records::said(error, "The contact store did not answer.");
    }
};

struct ContactUnref {
    void operator()(EContact* contact) const { g_object_unref(contact); }
};
using Card = std::unique_ptr<EContact, ContactUnref>;

struct QueryUnref {
    void operator()(EBookQuery* query) const { e_book_query_unref(query); }
};
using Query = std::unique_ptr<EBookQuery, QueryUnref>;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string code(std::string_view word) {
    return std::string(kOpen) + std::string(word) + std::string(kClose);
}

// ---- labels: the vCard's types and the framework's labels ----

enum class Field { email, phone, address };

// Types that say how a value is used, not what it is to the member.
bool qualifier(std::string_view type) {
    return type == "INTERNET" || type == "PREF" || type == "VOICE" || type == "X400" || type == "MSG" ||
           type == "POSTAL" || type == "PARCEL" || type == "DOM" || type == "INTL";
}

std::string label_of(EVCardAttribute* attribute, Field field) {
    std::vector<std::string> types;
    for (GList* one = e_vcard_attribute_get_param(attribute, EVC_TYPE); one; one = one->next) {
        const std::string_view type = static_cast<const char*>(one->data);
        if (!qualifier(upper(type))) types.emplace_back(type);
    }
    const auto has = [&](std::string_view wanted) {
        return std::ranges::any_of(types, [&](const std::string& type) { return upper(type) == wanted; });
    };
    if (field == Field::phone) {
        if (has("IPHONE")) return "iPhone";
        if (has("CELL")) return code("Mobile");
        if (has("FAX")) return code(has("HOME") ? "HomeFAX" : has("WORK") ? "WorkFAX" : "OtherFAX");
        if (has("PAGER")) return code("Pager");
        if (has("MAIN")) return code("Main");
    }
    for (const std::string_view own : {"Home", "Work", "Other", "School"})
        if (has(upper(own))) return code(own);
    if (types.empty()) return {};
    // A label of the member's own, or one of the store's ("X-EVOLUTION-CALLBACK") by its word.
    std::string_view own = types.front();
    if (upper(own).starts_with("X-EVOLUTION-")) own.remove_prefix(12);
    return std::string(own);
}

// The vCard types that keep a label the framework gave.
std::vector<std::string> types_for(std::string_view label, Field field) {
    if (label.empty()) return {};
    if (label.starts_with(kOpen) && label.ends_with(kClose) && label.size() > kOpen.size() + kClose.size()) {
        const std::string_view word = label.substr(kOpen.size(), label.size() - kOpen.size() - kClose.size());
        if (field == Field::phone) {
            if (word == "Mobile") return {"CELL"};
            if (word == "HomeFAX") return {"HOME", "FAX"};
            if (word == "WorkFAX") return {"WORK", "FAX"};
            if (word == "OtherFAX") return {"FAX"};
        }
        return {upper(word)};
    }
    if (field == Field::phone && label == "iPhone") return {"CELL", "IPHONE"};
    // A vCard type cannot carry a quote, and is written as it is: a line break in it would end the number's
    // line and make the rest a line of the card's own. The rest of the member's label stands.
    std::string own(label);
    std::erase_if(own, [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (own.empty()) return {};
    return {own};
}

std::vector<Labelled> labelled(EContact* contact, const char* name, Field field) {
    std::vector<Labelled> found;
    for (GList* one = e_vcard_get_attributes(E_VCARD(contact)); one; one = one->next) {
        auto* attribute = static_cast<EVCardAttribute*>(one->data);
        if (g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), name) != 0) continue;
        std::string value;
        if (field == Field::address) {
            // The postal address's parts, as lines: the box and the street, the town with its region and
            // code, the country.
            std::vector<std::string> parts;
            for (GList* part = e_vcard_attribute_get_values(attribute); part; part = part->next)
                parts.emplace_back(part->data ? static_cast<const char*>(part->data) : "");
            parts.resize(7);
            const auto joined = [](std::initializer_list<std::string> pieces, std::string_view between) {
                std::string out;
                for (const std::string& piece : pieces) {
                    if (piece.empty()) continue;
                    if (!out.empty()) out += between;
                    out += piece;
                }
                return out;
            };
            value = joined(
                {parts[0], parts[1], parts[2], joined({parts[3], parts[4], parts[5]}, " "), parts[6]}, "\n");
        } else {
            value = records::taken(e_vcard_attribute_get_value(attribute));
        }
        if (value.empty()) continue;
        found.push_back({.value = std::move(value), .label = label_of(attribute, field)});
    }
    return found;
}

void write_labelled(EContact* contact, const char* name, Field field, const std::vector<Labelled>& values) {
    e_vcard_remove_attributes(E_VCARD(contact), nullptr, name);
    for (const Labelled& one : values) {
        EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, name);
        const std::vector<std::string> types = types_for(one.label, field);
        if (!types.empty()) {
            EVCardAttributeParam* param = e_vcard_attribute_param_new(EVC_TYPE);
            for (const std::string& type : types)
                e_vcard_attribute_param_add_value(param, type.c_str());
            e_vcard_attribute_add_param(attribute, param);
        }
        e_vcard_attribute_add_value(attribute, one.value.c_str());
        e_vcard_append_attribute(E_VCARD(contact), attribute);
    }
}

// ---- birthdays ----

std::optional<DateParts> birthday_of(EContact* contact) {
    EVCardAttribute* attribute = e_vcard_get_attribute(E_VCARD(contact), EVC_BDAY);
    if (!attribute) return std::nullopt;
    std::string text = records::taken(e_vcard_attribute_get_value(attribute));
    if (const auto time = text.find('T'); time != std::string::npos) text.resize(time);
    std::erase(text, '-');
    const bool yearless = text.size() == 4;
    if (!yearless && text.size() != 8) return std::nullopt;
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        return std::stoi(text.substr(at, length));
    };
    DateParts parts;
    if (!yearless && number(0, 4) != 0) parts.year = number(0, 4);
    parts.month = number(yearless ? 0 : 4, 2);
    parts.day = number(yearless ? 2 : 6, 2);
    if (*parts.month < 1 || *parts.month > 12 || *parts.day < 1 || *parts.day > 31) return std::nullopt;
    return parts;
}

void write_birthday(EContact* contact, const std::optional<DateParts>& birthday) {
    e_vcard_remove_attributes(E_VCARD(contact), nullptr, EVC_BDAY);
    if (!birthday || !birthday->month || !birthday->day) return;
    char text[16];
    if (birthday->year && *birthday->year != 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", *birthday->year, *birthday->month, *birthday->day);
    else
        // A day with no year, as vCards write one.
        std::snprintf(text, sizeof text, "--%02d%02d", *birthday->month, *birthday->day);
    EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_BDAY);
    e_vcard_attribute_add_value(attribute, text);
    e_vcard_append_attribute(E_VCARD(contact), attribute);
}

// ---- people ----

std::string text_of(EContact* contact, EContactField field) {
    const auto* value = static_cast<const char*>(e_contact_get_const(contact, field));
    return value ? value : "";
}

bool is_list(EContact* contact) {
    return GPOINTER_TO_INT(e_contact_get(contact, E_CONTACT_IS_LIST)) != 0;
}

Contact contact_of(std::string_view book, EContact* contact) {
    Contact person{.id = records::record_id(book, text_of(contact, E_CONTACT_UID))};
    if (auto* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME))) {
        person.given = name->given ? name->given : "";
        person.family = name->family ? name->family : "";
        e_contact_name_free(name);
    }
    person.nickname = text_of(contact, E_CONTACT_NICKNAME);
    person.organisation = text_of(contact, E_CONTACT_ORG);
    person.job_title = text_of(contact, E_CONTACT_TITLE);
    person.emails = labelled(contact, EVC_EMAIL, Field::email);
    person.phones = labelled(contact, EVC_TEL, Field::phone);
    person.addresses = labelled(contact, EVC_ADR, Field::address);
    person.birthday = birthday_of(contact);
    person.full = text_of(contact, E_CONTACT_FULL_NAME);
    return person;
}

void set_text(EContact* contact, EContactField field, const std::string& value) {
    e_contact_set(contact, field, value.empty() ? nullptr : value.c_str());
}

// Writes onto the vCard what `wanted` says differently from `was` (as read from it). The name it is filed and
// shown under follows the names.
void write_contact(EContact* contact, const Contact& was, const Contact& wanted) {
    // A card without a name of its own would be given one made of the name it is shown under.
    const bool renamed = wanted.given != was.given || wanted.family != was.family ||
                         !e_vcard_get_attribute(E_VCARD(contact), EVC_N);
    if (renamed) {
        EContactName* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME));
        if (!name) name = e_contact_name_new();
        g_free(name->given);
        g_free(name->family);
        name->given = g_strdup(wanted.given.c_str());
        name->family = g_strdup(wanted.family.c_str());
        e_contact_set(contact, E_CONTACT_NAME, name);
        e_contact_name_free(name);
    }
    if (wanted.nickname != was.nickname) set_text(contact, E_CONTACT_NICKNAME, wanted.nickname);
    if (wanted.organisation != was.organisation) set_text(contact, E_CONTACT_ORG, wanted.organisation);
    if (wanted.job_title != was.job_title) set_text(contact, E_CONTACT_TITLE, wanted.job_title);
    if (wanted.emails != was.emails) write_labelled(contact, EVC_EMAIL, Field::email, wanted.emails);
    if (wanted.phones != was.phones) write_labelled(contact, EVC_TEL, Field::phone, wanted.phones);
    if (wanted.birthday != was.birthday) write_birthday(contact, wanted.birthday);

    if (renamed || text_of(contact, E_CONTACT_FULL_NAME).empty()) {
        std::string shown = wanted.given;
        if (!wanted.family.empty()) shown += (shown.empty() ? "" : " ") + wanted.family;
        if (shown.empty()) shown = !wanted.organisation.empty() ? wanted.organisation : wanted.nickname;
        set_text(contact, E_CONTACT_FULL_NAME, shown);
        const std::string filed =
            !wanted.family.empty() && !wanted.given.empty() ? wanted.family + ", " + wanted.given : shown;
        set_text(contact, E_CONTACT_FILE_AS, filed);
    }
}

// ---- numbers ----

bool digits_match(std::string_view a, std::string_view b) {
    std::string da, db;
    for (const char c : a)
        if (c >= '0' && c <= '9') da += c;
    for (const char c : b)
        if (c >= '0' && c <= '9') db += c;
    return !da.empty() && da == db;
}

// Whether two numbers are one: the same number within its country at least, as the store's phone library
// tells it; the same digits where it has none.
bool same_number(const std::string& a, const std::string& b) {
    if (!e_phone_number_is_supported()) return digits_match(a, b);
    GError* error = nullptr;
    const EPhoneNumberMatch match = e_phone_number_compare_strings(a.c_str(), b.c_str(), &error);
    if (error) {
        g_clear_error(&error);
        return digits_match(a, b);
    }
    return match != E_PHONE_NUMBER_MATCH_NONE && match <= E_PHONE_NUMBER_MATCH_NATIONAL;
}

// ---- the books ----

Query people() {
    return Query{e_book_query_not(e_book_query_field_exists(E_CONTACT_IS_LIST), TRUE)};
}

Query lists() {
    return Query{e_book_query_field_exists(E_CONTACT_IS_LIST)};
}

Query both(Query a, EBookQuery* b) {
    return Query{e_book_query_andv(a.release(), b, nullptr)};
}

struct Book {
    std::string id;
    EBookClient* client = nullptr;
};

// The book of that identifier; none when it is gone.
std::expected<std::optional<Book>, std::string> book(Session& session, std::string_view id) {
    const gio::Object<ESource> source = session.source(id, Kind::contacts);
    if (!source) return std::nullopt;
    auto client = session.client(source.get(), Kind::contacts);
    if (!client) return std::unexpected(std::move(client.error()));
    return Book{.id = std::string(id), .client = E_BOOK_CLIENT(*client)};
}

// Every book that opens; the store's words when not one does.
std::expected<std::vector<Book>, std::string> books(Session& session) {
    std::vector<Book> opened;
    std::optional<std::string> failed;
    for (const auto& source : session.sources(Kind::contacts)) {
        auto client = session.client(source.get(), Kind::contacts);
        if (!client) {
            failed = std::move(client.error());
            continue;
        }
        opened.push_back({.id = e_source_get_uid(source.get()), .client = E_BOOK_CLIENT(*client)});
    }
    if (opened.empty() && failed) return std::unexpected(std::move(*failed));
    return opened;
}

std::expected<std::vector<Card>, std::string> cards(const Book& book, const Query& query) {
    const gio::Text sexp{e_book_query_to_string(query.get())};
    Failure failure;
    GSList* found = nullptr;
    if (!e_book_client_get_contacts_sync(book.client, sexp.get(), &found, records::cancellable(),
                                         failure.out()))
        return std::unexpected(failure.words());
    std::vector<Card> out;
    for (GSList* one = found; one; one = one->next)
        out.emplace_back(static_cast<EContact*>(one->data));
    g_slist_free(found);
    return out;
}

// The vCard of that identifier in the book; none when there is none.
Card card(const Book& book, const std::string& uid) {
    EContact* found = nullptr;
    Failure failure;
    if (!e_book_client_get_contact_sync(book.client, uid.c_str(), &found, records::cancellable(),
                                        failure.out()))
        return nullptr;
    return Card{found};
}

// Every vCard of every book the query finds, handed to `each` until it answers false.
std::expected<void, std::string> across(Session& session, const Query& query,
                                        const std::function<bool(const Book&, EContact*)>& each) {
    auto opened = books(session);
    if (!opened) return std::unexpected(std::move(opened.error()));
    std::optional<std::string> failed;
    bool read = false;
    for (const Book& one : *opened) {
        auto found = cards(one, query);
        if (!found) {
            failed = std::move(found.error());
            continue;
        }
        read = true;
        for (const Card& card : *found)
            if (!each(one, card.get())) return {};
    }
    if (!read && failed) return std::unexpected(std::move(*failed));
    return {};
}

// A list's members, by the book and identifier each is kept under.
std::vector<records::Named> members_of(const Book& book, EContact* list) {
    std::vector<records::Named> members;
    for (GList* one = e_vcard_get_attributes(E_VCARD(list)); one; one = one->next) {
        auto* attribute = static_cast<EVCardAttribute*>(one->data);
        if (g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), EVC_EMAIL) != 0) continue;
        GList* uid = e_vcard_attribute_get_param(attribute, kMemberUid);
        if (!uid || !uid->data) continue;
        GList* in = e_vcard_attribute_get_param(attribute, kMemberBook);
        members.push_back({.source = in && in->data ? static_cast<const char*>(in->data) : book.id,
                           .uid = static_cast<const char*>(uid->data)});
    }
    return members;
}

// A vCard found by its identifier, and the book it is in.
struct Kept {
    Book book;
    Card card;
};

// The group (a contact list) of that identifier, with its book; none when it is not there.
std::expected<std::optional<Kept>, std::string> list_at(Session& session, std::string_view id) {
    const auto named = records::named(id);
    if (!named) return std::nullopt;
    auto opened = book(session, named->source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return std::nullopt;
    Card found = card(**opened, named->uid);
    if (!found || !is_list(found.get())) return std::nullopt;
    return Kept{.book = **opened, .card = std::move(found)};
}

// The person of that identifier, with their book; `kPersonGone` when they are not there (a group is no
// person).
std::expected<Kept, std::string> person_at(Session& session, std::string_view id) {
    const auto named = records::named(id);
    if (!named) return refused<Kept>(kPersonGone);
    auto opened = book(session, named->source);
    if (!opened) return std::unexpected(std::move(opened.error()));
    if (!*opened) return refused<Kept>(kPersonGone);
    Card found = card(**opened, named->uid);
    if (!found || is_list(found.get())) return refused<Kept>(kPersonGone);
    return Kept{.book = **opened, .card = std::move(found)};
}

class EdsContactStore final : public ContactStore {
public:
    int status() override { return Session::open() ? records::kOpen : records::kClosed; }
    void request(std::function<void(bool)> done) override {
        if (done) done(status() == records::kOpen);
    }

    std::optional<std::string> phone(std::string_view text) override {
        const gio::Text trimmed{g_strstrip(g_strndup(text.data(), text.size()))};
        const std::string number = trimmed.get();
        if (number.empty()) return std::nullopt;
        if (!e_phone_number_is_supported())
            return std::ranges::any_of(number, [](char c) { return c >= '0' && c <= '9'; })
                       ? std::optional{number}
                       : std::nullopt;
        GError* error = nullptr;
        EPhoneNumber* parsed = e_phone_number_from_string(number.c_str(), nullptr, &error);
        g_clear_error(&error);
        if (!parsed) return std::nullopt;
        e_phone_number_free(parsed);
        return number;
    }

    std::expected<std::vector<Contact>, std::string> matching(const Match& match) override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Contact>>(records::unreached(session.error(), kMissing));
        if (match.by == Match::By::group) return members(**session, match.text);
        Query query = people();
        if (match.by == Match::By::email)
            query = both(std::move(query),
                         e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, match.text.c_str()));
        else if (match.by == Match::By::name && !match.text.empty())
            query = both(
                std::move(query),
                e_book_query_orv(
                    e_book_query_field_test(E_CONTACT_FULL_NAME, E_BOOK_QUERY_CONTAINS, match.text.c_str()),
                    e_book_query_field_test(E_CONTACT_GIVEN_NAME, E_BOOK_QUERY_CONTAINS, match.text.c_str()),
                    e_book_query_field_test(E_CONTACT_FAMILY_NAME, E_BOOK_QUERY_CONTAINS, match.text.c_str()),
                    e_book_query_field_test(E_CONTACT_NICKNAME, E_BOOK_QUERY_CONTAINS, match.text.c_str()),
                    nullptr));
        std::vector<Contact> found;
        auto walked = across(**session, query, [&](const Book& book, EContact* card) {
            Contact person = contact_of(book.id, card);
            // The store's own matching of numbers needs the member's region; it is told here instead.
            if (match.by == Match::By::phone &&
                std::ranges::none_of(person.phones, [&](const Labelled& number) {
                    return same_number(number.value, match.text);
                }))
                return true;
            found.push_back(std::move(person));
            return true;
        });
        if (!walked) return std::unexpected(std::move(walked.error()));
        return found;
    }

    std::optional<Contact> contact(std::string_view id) override {
        const auto named = records::named(id);
        if (!named) return std::nullopt;
        auto session = Session::open();
        if (!session) return std::nullopt;
        auto opened = book(**session, named->source);
        if (!opened || !*opened) return std::nullopt;
        const Card found = card(**opened, named->uid);
        if (!found || is_list(found.get())) return std::nullopt;
        return contact_of((*opened)->id, found.get());
    }

    std::expected<std::vector<Group>, std::string> groups() override {
        auto session = Session::open();
        if (!session) return refused<std::vector<Group>>(records::unreached(session.error(), kMissing));
        std::vector<Group> found;
        auto walked = across(**session, lists(), [&](const Book& book, EContact* list) {
            found.push_back({.id = records::record_id(book.id, text_of(list, E_CONTACT_UID)),
                             .name = text_of(list, E_CONTACT_FULL_NAME)});
            return true;
        });
        if (!walked) return std::unexpected(std::move(walked.error()));
        return found;
    }

    std::expected<void, std::string> walk(const std::function<bool(const Contact&)>& each) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        return across(**session, people(),
                      [&](const Book& book, EContact* card) { return each(contact_of(book.id, card)); });
    }

    std::expected<std::string, std::string> add(const Contact& contact) override {
        auto session = Session::open();
        if (!session) return refused<std::string>(records::unreached(session.error(), kMissing));
        Card made{e_contact_new()};
        write_contact(made.get(), Contact{}, contact);
        return added(**session, made.get());
    }

    std::expected<void, std::string> update(const Contact& contact) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto found = person_at(**session, contact.id);
        if (!found) return std::unexpected(std::move(found.error()));
        write_contact(found->card.get(), contact_of(found->book.id, found->card.get()), contact);
        Failure failure;
        if (!e_book_client_modify_contact_sync(found->book.client, found->card.get(),
                                               E_BOOK_OPERATION_FLAG_NONE, records::cancellable(),
                                               failure.out()))
            return std::unexpected(failure.words());
        return {};
    }

    std::expected<void, std::string> remove(std::string_view id) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto found = person_at(**session, id);
        if (!found) return std::unexpected(std::move(found.error()));
        const std::string uid = text_of(found->card.get(), E_CONTACT_UID);
        Failure failure;
        if (!e_book_client_remove_contact_by_uid_sync(found->book.client, uid.c_str(),
                                                      E_BOOK_OPERATION_FLAG_NONE, records::cancellable(),
                                                      failure.out()))
            return std::unexpected(failure.words());
        leave_lists(**session, {.source = found->book.id, .uid = uid});
        return {};
    }

    std::expected<std::string, std::string> add_group(std::string_view name) override {
        auto session = Session::open();
        if (!session) return refused<std::string>(records::unreached(session.error(), kMissing));
        Card made{e_contact_new()};
        const std::string title(name);
        e_contact_set(made.get(), E_CONTACT_IS_LIST, GINT_TO_POINTER(TRUE));
        e_contact_set(made.get(), E_CONTACT_LIST_SHOW_ADDRESSES, GINT_TO_POINTER(TRUE));
        set_text(made.get(), E_CONTACT_FULL_NAME, title);
        set_text(made.get(), E_CONTACT_FILE_AS, title);
        return added(**session, made.get());
    }

    std::expected<void, std::string> add_member(std::string_view contact, std::string_view group) override {
        auto session = Session::open();
        if (!session) return refused(records::unreached(session.error(), kMissing));
        auto list = list_at(**session, group);
        if (!list) return std::unexpected(std::move(list.error()));
        if (!*list) return refused(kGroupGone);
        const Book& in = (*list)->book;
        EContact* kept = (*list)->card.get();
        auto found = person_at(**session, contact);
        if (!found) return std::unexpected(std::move(found.error()));
        EContact* who = found->card.get();
        const records::Named person{.source = found->book.id, .uid = text_of(who, E_CONTACT_UID)};
        for (const records::Named& member : members_of(in, kept))
            if (member.source == person.source && member.uid == person.uid) return {};

        // The member as the store's own lists write one: by their identifier and book, with the name and the
        // first address it shows.
        const std::string name = text_of(who, E_CONTACT_FULL_NAME);
        const auto* first = static_cast<const char*>(e_contact_get_const(who, E_CONTACT_EMAIL_1));
        const std::string email = first ? first : "";
        EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_EMAIL);
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberUid),
                                               person.uid.c_str());
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberBook),
                                               person.source.c_str());
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberEmailNumber),
                                               "0");
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberHtml), "FALSE");
        if (!name.empty())
            e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberName),
                                                   name.c_str());
        if (!email.empty())
            e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(kMemberEmail),
                                                   email.c_str());
        const std::string shown = email.empty() ? name : name.empty() ? email : name + " <" + email + ">";
        e_vcard_attribute_add_value(attribute, shown.c_str());
        e_vcard_append_attribute(E_VCARD(kept), attribute);
        Failure failure;
        if (!e_book_client_modify_contact_sync(in.client, kept, E_BOOK_OPERATION_FLAG_NONE,
                                               records::cancellable(), failure.out()))
            return std::unexpected(failure.words());
        return {};
    }

private:
    // The members of the group, in the list's order; none for a group that is gone.
    static std::expected<std::vector<Contact>, std::string> members(Session& session,
                                                                    std::string_view group) {
        auto list = list_at(session, group);
        if (!list) return std::unexpected(std::move(list.error()));
        std::vector<Contact> found;
        if (!*list) return found;
        for (const records::Named& member : members_of((*list)->book, (*list)->card.get())) {
            auto in = book(session, member.source);
            if (!in || !*in) continue;
            const Card who = card(**in, member.uid);
            if (who && !is_list(who.get())) found.push_back(contact_of(member.source, who.get()));
        }
        return found;
    }

    // The new vCard added to the book new records go to; its identifier.
    static std::expected<std::string, std::string> added(Session& session, EContact* made) {
        const gio::Object<ESource> source = session.preferred(Kind::contacts);
        if (!source) return refused<std::string>(kNoBook);
        auto client = session.client(source.get(), Kind::contacts);
        if (!client) return std::unexpected(std::move(client.error()));
        Failure failure;
        gchar* uid = nullptr;
        if (!e_book_client_add_contact_sync(E_BOOK_CLIENT(*client), made, E_BOOK_OPERATION_FLAG_NONE, &uid,
                                            records::cancellable(), failure.out()))
            return std::unexpected(failure.words());
        return records::record_id(e_source_get_uid(source.get()), records::taken(uid));
    }

    // A person who is gone leaves the lists of their book that named them; a list that will not change keeps
    // a member it no longer finds, which reads as nobody.
    static void leave_lists(Session& session, const records::Named& person) {
        auto opened = books(session);
        if (!opened) return;
        for (const Book& one : *opened) {
            auto found = cards(one, lists());
            if (!found) continue;
            for (const Card& list : *found) {
                bool changed = false;
                GList* attributes = g_list_copy(e_vcard_get_attributes(E_VCARD(list.get())));
                for (GList* entry = attributes; entry; entry = entry->next) {
                    auto* attribute = static_cast<EVCardAttribute*>(entry->data);
                    if (g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), EVC_EMAIL) != 0) continue;
                    GList* uid = e_vcard_attribute_get_param(attribute, kMemberUid);
                    GList* in = e_vcard_attribute_get_param(attribute, kMemberBook);
                    const std::string_view book_id =
                        in && in->data ? static_cast<const char*>(in->data) : std::string_view{one.id};
                    if (!uid || !uid->data || person.uid != static_cast<const char*>(uid->data) ||
                        book_id != person.source)
                        continue;
                    e_vcard_remove_attribute(E_VCARD(list.get()), attribute);
                    changed = true;
                }
                g_list_free(attributes);
                if (!changed) continue;
                Failure failure;
                e_book_client_modify_contact_sync(one.client, list.get(), E_BOOK_OPERATION_FLAG_NONE,
                                                  records::cancellable(), failure.out());
            }
        }
    }
};

}  // namespace
}  // namespace mac

extern "C" mac::ContactStore* wenlox_records_contact_store() {
    return new mac::EdsContactStore();
}
