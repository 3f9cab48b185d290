#include "support/fake_records.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/files.hpp"
#include "computer/records/mac/named.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using computer::records::date_time_text;
namespace place = computer::records::place;

std::size_t index(computer::records::Place kind) {
    return static_cast<std::size_t>(kind);
}

// Whether the record's title or one of its values holds the words.
bool mentions(const computer::records::Item& item, std::string_view query) {
    using computer::records::mac::has;
    return has(item.title, query) ||
           std::ranges::any_of(item.fields, [&](const auto& pair) { return has(pair.second, query); });
}

}  // namespace

FakeRecords::FakeRecords() {
    access_now.fill(Access::Full);
    asked.fill(Access::Full);
}

void FakeRecords::let(Place kind, Access access) {
    access_now[index(kind)] = access;
    asked[index(kind)] = access;
}

std::optional<std::string> FakeRecords::called(std::string_view operation, std::string line) {
    calls.push_back(std::move(line));
    const auto error = errors.find(operation);
    if (error == errors.end()) return std::nullopt;
    return error->second;
}

FakeRecords::Item* FakeRecords::find(Place kind, std::string_view id) {
    auto& items = items_in(kind);
    const auto found = std::ranges::find(items, id, &Item::id);
    return found == items.end() ? nullptr : &*found;
}

FakeRecords::Access FakeRecords::access(Place kind) {
    calls.push_back(fmt::format("access {}", place::app(kind)));
    return access_now[index(kind)];
}

FakeRecords::Access FakeRecords::ask(Place kind) {
    calls.push_back(fmt::format("ask {}", place::app(kind)));
    return asked[index(kind)];
}

FakeRecords::Civil FakeRecords::now() {
    calls.push_back("now");
    return today;
}

std::expected<std::vector<FakeRecords::Shelf>, std::string> FakeRecords::shelves(Place kind) {
    if (auto error = called("shelves", fmt::format("shelves {}", place::app(kind))))
        return std::unexpected(*error);
    return shelves_in(kind);
}

std::expected<std::vector<FakeRecords::Item>, std::string> FakeRecords::items(
    Place kind, const std::optional<Shelf>& shelf, const std::optional<Span>& span, std::string_view query,
    std::size_t most) {
    const std::string window =
        span ? fmt::format("[{} to {}]", date_time_text(span->since), date_time_text(span->until)) : "[]";
    if (auto error = called("items", fmt::format("items {} {} {} '{}' {}", place::app(kind),
                                                 shelf ? shelf->name : "-", window, query, most)))
        return std::unexpected(*error);
    std::vector<Item> found;
    for (const Item& item : items_in(kind)) {
        if (found.size() >= most) break;
        if (shelf && item.shelf != shelf->name) continue;
        if (mentions(item, query)) found.push_back(item);
    }
    return found;
}

std::expected<std::optional<FakeRecords::Item>, std::string> FakeRecords::item(
    Place kind, std::string_view shelf, std::string_view id, const std::optional<std::string>& occurrence) {
    if (auto error = called("item", fmt::format("item {} {} {}{}", place::app(kind), shelf, id,
                                                occurrence ? "@" + *occurrence : "")))
        return std::unexpected(*error);
    const Item* found = find(kind, id);
    if (!found) return std::nullopt;
    Item answer = *found;
    if (occurrence) answer.occurrence = occurrence;
    return answer;
}

std::expected<FakeRecords::Item, std::string> FakeRecords::create(Place kind,
                                                                  const std::optional<Shelf>& shelf,
                                                                  const Fields& fields) {
    if (auto error =
            called("create", fmt::format("create {} {}", place::app(kind), shelf ? shelf->name : "-")))
        return std::unexpected(*error);
    Item made{.id = fmt::format("new-{}", ++made_), .shelf = shelf ? shelf->name : "", .fields = fields};
    made.title = fields.empty() ? "" : fields.front().second;
    items_in(kind).push_back(made);
    return made;
}

std::expected<FakeRecords::Item, std::string> FakeRecords::change(Place kind, const Item& item,
                                                                  const Fields& fields) {
    if (auto error = called("change", fmt::format("change {} {}", place::app(kind), item.id)))
        return std::unexpected(*error);
    Item* held = find(kind, item.id);
    if (!held) return std::unexpected(fmt::format("That {} is not there any more.", place::item(kind)));
    for (const auto& [name, value] : fields) {
        const auto same = std::ranges::find(held->fields, name, &std::pair<std::string, std::string>::first);
        if (same != held->fields.end())
            same->second = value;
        else
            held->fields.emplace_back(name, value);
        if (name == "title" || name == "subject") held->title = value;
    }
    return *held;
}

std::expected<std::optional<std::string>, std::string> FakeRecords::put_in(Place kind, const Item& item,
                                                                           const Shelf& shelf) {
    if (auto error = called("put_in", fmt::format("put_in {} {} {}", place::app(kind), item.id, shelf.name)))
        return std::unexpected(*error);
    Item* held = find(kind, item.id);
    if (held) held->shelf = shelf.name;
    if (held && moved_id) held->id = *moved_id;
    return moved_id;
}

std::expected<void, std::string> FakeRecords::remove(Place kind, const Item& item) {
    if (auto error = called("remove", fmt::format("remove {} {}{}", place::app(kind), item.id,
                                                  item.occurrence ? "@" + *item.occurrence : "")))
        return std::unexpected(*error);
    auto& items = items_in(kind);
    const auto gone = std::ranges::find(items, item.id, &Item::id);
    if (gone != items.end()) {
        removed_of[index(kind)].push_back(*gone);
        items.erase(gone);
    }
    return {};
}

std::expected<FakeRecords::Item, std::string> FakeRecords::put_back(Place kind, std::string_view id,
                                                                    const Shelf& shelf) {
    if (auto error = called("put_back", fmt::format("put_back {} {} {}", place::app(kind), id, shelf.name)))
        return std::unexpected(*error);
    auto& removed = removed_of[index(kind)];
    const auto back = std::ranges::find(removed, id, &Item::id);
    if (kind != Place::Notes || back == removed.end()) return std::unexpected("Only a note is put back.");
    Item item = *back;
    item.shelf = shelf.name;
    removed.erase(back);
    items_in(kind).push_back(item);
    return item;
}

std::expected<FakeRecords::Shelf, std::string> FakeRecords::make_shelf(Place kind, std::string_view name) {
    if (auto error = called("make_shelf", fmt::format("make_shelf {} {}", place::app(kind), name)))
        return std::unexpected(*error);
    Shelf made{.name = std::string(name), .id = std::string(name)};
    shelves_in(kind).push_back(made);
    return made;
}

std::expected<FakeRecords::Item, std::string> FakeRecords::import(const fs::path& file, const Shelf& album) {
    if (auto error = called("import", fmt::format("import {} {}", file.string(), album.name)))
        return std::unexpected(*error);
    imported.push_back(fs::is_regular_file(file) ? read_file(file) : std::string{});
    Item made{.id = fmt::format("new-{}", ++made_), .title = file.filename().string(), .shelf = album.name};
    items_in(Place::Photos).push_back(made);
    return made;
}

std::expected<fs::path, std::string> FakeRecords::export_(const Item& photo,
                                                          const computer::acts::Held& folder) {
    if (auto error = called("export", fmt::format("export {} {}", photo.id, folder.path().string())))
        return std::unexpected(*error);
    write_file(folder.at() / photo.title, picture_bytes);
    return folder.path() / photo.title;
}

std::expected<base::Json, std::string> FakeRecords::compose(const Outgoing& message, bool send) {
    if (auto error = called("compose", fmt::format("compose {}", send ? "send" : "draft")))
        return std::unexpected(*error);
    outgoing = message;
    for (const computer::acts::Handed& file : message.attach) {
        auto opened = file.open();
        auto bytes =
            opened ? base::read_up_to(opened->fd, std::size_t{1} << 20) : std::unexpected(opened.error());
        attached.push_back(bytes.value_or(std::string{}));
    }
    return composed;
}

std::expected<std::vector<fs::path>, computer::records::NotAllSaved> FakeRecords::attachments(
    const Item& message, const computer::acts::Held& folder, std::string_view name) {
    if (auto error = called("attachments",
                            fmt::format("attachments {} {} '{}'", message.id, folder.path().string(), name)))
        return std::unexpected(computer::records::NotAllSaved{.why = *error, .saved = {}});
    std::vector<fs::path> saved;
    for (const std::string& one : attachment_names)
        if (name.empty() || one == name) {
            write_file(folder.at() / one, one);
            saved.push_back(folder.path() / one);
        }
    return saved;
}

std::expected<void, std::string> FakeRecords::picture(const Item& photo, const fs::path& file) {
    if (auto error = called("picture", fmt::format("picture {}", photo.id))) return std::unexpected(*error);
    write_file(file, picture_bytes);
    if (on_picture) on_picture(file);
    return {};
}

}  // namespace test_support
