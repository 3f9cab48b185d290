#include "computer/records/mac/notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "computer/records/mac/named.hpp"
#include "computer/records/mac/scripted.hpp"
#include "computer/scripts/notes.hpp"

namespace computer::records::mac {
namespace {

using base::Json;
using base::json::text_at;

std::expected<Item, std::string> note_of(std::expected<Json, std::string> answer) {
    return read_answer(std::move(answer), note_item);
}

}  // namespace

std::expected<Json, std::string> notes(std::string_view verb, std::vector<std::string> arguments) {
    return scripted("Notes", scripts::notes, verb_and_quit(verb, std::move(arguments)));
}

Item note_item(const Json& answer) {
    Item item{
        .id = text_at(answer, "id"), .title = text_at(answer, "name"), .shelf = text_at(answer, "folder")};
    const std::pair<std::string_view, std::string_view> shown[] = {{"title", "name"},
                                                                   {"folder", "folder"},
                                                                   {"created", "created"},
                                                                   {"modified", "modified"},
                                                                   {"text", "text"}};
    for (const auto& [name, key] : shown) {
        if (std::string value = text_at(answer, key); !value.empty())
            item.fields.emplace_back(name, std::move(value));
    }
    const Json* attachments = base::json::member(answer, "attachments");
    if (const auto count = attachments ? base::json::as_u64(*attachments) : std::nullopt; count && *count > 0)
        item.remark = fmt::format(fmt::runtime(kHoldsFiles), *count);
    return item;
}

Item note_row(const Json& row, std::string_view shelf) {
    std::string folder = text_at(row, "folder");
    return Item{.id = text_at(row, "id"),
                .title = text_at(row, "name"),
                .shelf = folder.empty() ? std::string{shelf} : std::move(folder),
                .fields = {{"title", text_at(row, "name")}, {"modified", text_at(row, "modified")}}};
}

std::expected<std::vector<Shelf>, std::string> note_shelves() {
    return read_answer(notes("folders", {}), [](const Json& answer) {
        std::vector<Shelf> shelves;
        if (answer.is_array())
            for (const Json& row : answer)
                shelves.push_back({.name = text_at(row, "name"),
                                   .id = text_at(row, "id"),
                                   .about = text_at(row, "account")});
        return named(std::move(shelves));
    });
}

std::expected<std::vector<Shelf>, std::string> NotesApp::shelves() {
    return note_shelves();
}

std::expected<std::vector<Item>, std::string> NotesApp::items(const std::optional<Shelf>& folder,
                                                              std::string_view query, std::size_t most) {
    auto answer =
        folder && query.empty()
            ? notes("list", {folder->id, std::to_string(most)})
            : notes("find", {folder ? folder->id : std::string{}, std::string{query}, std::to_string(most)});
    const std::string shelf = folder ? folder->name : std::string{};
    return read_answer(std::move(answer), [&shelf](const Json& rows) {
        std::vector<Item> items;
        if (rows.is_array())
            for (const Json& row : rows)
                items.push_back(note_row(row, shelf));
        return items;
    });
}

std::expected<std::optional<Item>, std::string> NotesApp::item(std::string_view id) {
    auto answer = notes("read", {std::string{id}});
    if (!answer && answer.error().find(kNotInNotes) != std::string::npos) return std::nullopt;
    return note_of(std::move(answer));
}

std::expected<Item, std::string> NotesApp::create(const std::optional<Shelf>& folder, const Fields& fields) {
    std::string id;
    if (folder) {
        id = folder->id;
    } else {
        auto folders = note_shelves();
        if (!folders) return std::unexpected(std::move(folders.error()));
        if (folders->empty()) return std::unexpected(std::string{kNoFolder});
        id = folders->front().id;
    }
    return note_of(notes(
        "create", {std::move(id), std::string{field(fields, "title")}, std::string{field(fields, "text")}}));
}

std::expected<Item, std::string> NotesApp::change(const Item& note, const Fields& fields) {
    const bool has_text = std::ranges::any_of(fields, [](const auto& pair) { return pair.first == "text"; });
    return note_of(notes("edit", {note.id, std::string{field(fields, "title")},
                                  std::string{field(fields, "text")}, has_text ? "yes" : "no"}));
}

std::expected<std::optional<std::string>, std::string> NotesApp::put_in(const Item& note,
                                                                        const Shelf& folder) {
    // The note keeps its id in its new folder.
    return read_answer(notes("move", {note.id, folder.id}),
                       [](const Json&) { return std::optional<std::string>{}; });
}

std::expected<void, std::string> NotesApp::remove(const Item& note) {
    return read_answer(notes("delete", {note.id}), [](const Json&) {});
}

std::expected<Item, std::string> NotesApp::put_back(std::string_view id, const Shelf& folder) {
    auto item = note_of(notes("restore", {std::string{id}, folder.id}));
    // The folder as the agent knows it: its distinct name.
    if (item) item->shelf = folder.name;
    return item;
}

}  // namespace computer::records::mac
