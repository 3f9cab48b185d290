// Records the test fills in, in place of the Mac's stores: each kind's shelves and records, the permission
// `access` and `ask` answer, today's date, operations that fail with a text, and a log of every call.
// Changes act on the records held, so a test reads back what a change left. For one thread at a time.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/records/outgoing.hpp"
#include "computer/records/records.hpp"

namespace test_support {

class FakeRecords final : public computer::records::Records {
public:
    using Access = computer::records::Access;
    using Civil = computer::records::Civil;
    using Fields = computer::records::Fields;
    using Item = computer::records::Item;
    using Outgoing = computer::records::Outgoing;
    using Place = computer::records::Place;
    using Shelf = computer::records::Shelf;
    using Span = computer::records::Span;

    // What `access` answers for each kind, and what `ask` answers (by the kind's value).
    std::array<Access, 6> access_now;
    std::array<Access, 6> asked;
    // What `now` answers: 2026-11-18 10:00 unless the test says otherwise.
    Civil today{.year = 2026, .month = 11, .day = 18, .hour = 10, .minute = 0};
    // Each kind's shelves in order, and its records; a record lies in the shelf its `shelf` names.
    std::array<std::vector<Shelf>, 6> shelves_of;
    std::array<std::vector<Item>, 6> items_of;
    // The records `remove` took away, by kind.
    std::array<std::vector<Item>, 6> removed_of;
    // Operations (by name: "shelves", "items", "remove", …) that answer this error text instead.
    std::map<std::string, std::string, std::less<>> errors;
    // What `picture` and `export_` write, `compose` answers and `attachments` saves (by name).
    std::string picture_bytes = "picture";
    base::Json composed = base::Json::object();
    std::vector<std::string> attachment_names;
    // The message `compose` was last handed; its files are the act's, held only while the act runs.
    std::optional<Outgoing> outgoing;
    // The bytes of every file `compose` was handed to attach, read through it as a store reads it, and of
    // every file `import` was handed, in order.
    std::vector<std::string> attached;
    std::vector<std::string> imported;
    // The id `put_in` gives the record it moves (as Mail files a message anew), when set.
    std::optional<std::string> moved_id;
    // Called with the file `picture` has just written, while the caller still holds it.
    std::function<void(const std::filesystem::path& file)> on_picture;
    // Every call in order: its operation, the kind's app and what it was given, as "items Calendar Work
    // [2026-11-18 00:00 to 2026-12-02 23:59] 'query' 101".
    std::vector<std::string> calls;

    FakeRecords();

    std::vector<Shelf>& shelves_in(Place kind) { return shelves_of[static_cast<std::size_t>(kind)]; }
    std::vector<Item>& items_in(Place kind) { return items_of[static_cast<std::size_t>(kind)]; }
    // Sets the permission of a kind, both as it stands and after asking.
    void let(Place kind, Access access);

    Access access(Place kind) override;
    Access ask(Place kind) override;
    Civil now() override;
    std::expected<std::vector<Shelf>, std::string> shelves(Place kind) override;
    std::expected<std::vector<Item>, std::string> items(Place kind, const std::optional<Shelf>& shelf,
                                                        const std::optional<Span>& span,
                                                        std::string_view query, std::size_t most) override;
    std::expected<std::optional<Item>, std::string> item(
        Place kind, std::string_view shelf, std::string_view id,
        const std::optional<std::string>& occurrence) override;
    std::expected<Item, std::string> create(Place kind, const std::optional<Shelf>& shelf,
                                            const Fields& fields) override;
    std::expected<Item, std::string> change(Place kind, const Item& item, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(Place kind, const Item& item,
                                                                  const Shelf& shelf) override;
    std::expected<void, std::string> remove(Place kind, const Item& item) override;
    std::expected<Item, std::string> put_back(Place kind, std::string_view id, const Shelf& shelf) override;
    std::expected<Shelf, std::string> make_shelf(Place kind, std::string_view name) override;
    std::expected<Item, std::string> import(const std::filesystem::path& file, const Shelf& album) override;
    std::expected<std::filesystem::path, std::string> export_(const Item& photo,
                                                              const computer::acts::Held& folder) override;
    std::expected<base::Json, std::string> compose(const Outgoing& message, bool send) override;
    std::expected<std::vector<std::filesystem::path>, computer::records::NotAllSaved> attachments(
        const Item& message, const computer::acts::Held& folder, std::string_view name) override;
    std::expected<void, std::string> picture(const Item& photo, const std::filesystem::path& file) override;

private:
    // Logs the call; the error text the test set for the operation, if any.
    std::optional<std::string> called(std::string_view operation, std::string line);
    Item* find(Place kind, std::string_view id);
    int made_ = 0;
};

}  // namespace test_support
