#include "computer/records/mac/stored_notes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/named.hpp"

namespace computer::records::mac {
namespace {

using Note = ::mac::NoteStore::Note;

std::string when(const std::optional<base::WallTime>& at) {
    return at ? date_time_text(civil_of(*at)) : std::string{};
}

std::string shelf_name(const std::vector<Shelf>& shelves, std::string_view list) {
    const auto found = std::ranges::find(shelves, list, &Shelf::id);
    return found == shelves.end() ? std::string{} : found->name;
}

}  // namespace

Item StoredNotes::item_of(const Note& note, const std::vector<Shelf>& shelves) {
    Item item{.id = note.id, .title = note.title, .shelf = shelf_name(shelves, note.list)};
    const std::pair<std::string_view, std::string> shown[] = {{"title", note.title},
                                                              {"folder", item.shelf},
                                                              {"created", when(note.created)},
                                                              {"modified", when(note.modified)},
                                                              {"text", note.text}};
    for (const auto& [name, value] : shown)
        if (!value.empty()) item.fields.emplace_back(name, value);
    if (note.attachments > 0) item.remark = fmt::format(fmt::runtime(kHoldsFiles), note.attachments);
    return item;
}

std::expected<std::vector<Shelf>, std::string> StoredNotes::shelves() {
    auto lists = store_.lists();
    if (!lists) return std::unexpected(std::move(lists.error()));
    std::vector<Shelf> shelves;
    for (const auto& list : *lists)
        shelves.push_back({.name = list.title, .id = list.id, .about = list.source});
    return named(std::move(shelves));
}

std::expected<std::vector<Item>, std::string> StoredNotes::items(const std::optional<Shelf>& folder,
                                                                 std::string_view query, std::size_t most) {
    auto shelves = this->shelves();
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    std::vector<::mac::NoteStore::List> lists;
    for (const Shelf& shelf : *shelves)
        if (!folder || shelf.id == folder->id) lists.push_back({.id = shelf.id, .title = shelf.name});
    auto notes = store_.notes(lists);
    if (!notes) return std::unexpected(std::move(notes.error()));
    std::erase_if(*notes,
                  [query](const Note& note) { return !has(note.title, query) && !has(note.text, query); });
    // The last changed first; a note the store never stamped last.
    std::ranges::stable_sort(*notes, std::ranges::greater{}, &Note::modified);
    if (notes->size() > most) notes->resize(most);
    std::vector<Item> items;
    for (const Note& note : *notes) {
        Item row = item_of(note, *shelves);
        row.fields = {{"title", note.title}, {"modified", when(note.modified)}};
        row.remark.clear();
        items.push_back(std::move(row));
    }
    return items;
}

std::expected<std::optional<Item>, std::string> StoredNotes::item(std::string_view id) {
    auto note = store_.note(id);
    if (!note) return std::unexpected(std::move(note.error()));
    if (!*note) return std::nullopt;
    auto shelves = this->shelves();
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    return item_of(**note, *shelves);
}

std::expected<Item, std::string> StoredNotes::create(const std::optional<Shelf>& folder,
                                                     const Fields& fields) {
    auto shelves = this->shelves();
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    std::string list;
    if (folder) {
        list = folder->id;
    } else {
        auto preferred = store_.default_list();
        if (!preferred) return std::unexpected(std::move(preferred.error()));
        if (*preferred)
            list = (*preferred)->id;
        else if (!shelves->empty())
            list = shelves->front().id;
        else
            return std::unexpected(std::string{kNoFolder});
    }
    auto made = store_.save(Note{.title = std::string{field(fields, "title")},
                                 .text = std::string{field(fields, "text")},
                                 .list = list});
    if (!made) return std::unexpected(std::move(made.error()));
    return item_of(*made, *shelves);
}

std::expected<Item, std::string> StoredNotes::change(const Item& note, const Fields& fields) {
    auto found = store_.note(note.id);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(std::string{kNoteGone});
    Note changed = **found;
    if (const auto title = field(fields, "title"); !title.empty()) changed.title = title;
    if (std::ranges::any_of(fields, [](const auto& pair) { return pair.first == "text"; }))
        changed.text = field(fields, "text");
    auto saved = store_.save(changed);
    if (!saved) return std::unexpected(std::move(saved.error()));
    auto shelves = this->shelves();
    if (!shelves) return std::unexpected(std::move(shelves.error()));
    return item_of(*saved, *shelves);
}

std::expected<std::optional<std::string>, std::string> StoredNotes::put_in(const Item& note,
                                                                           const Shelf& folder) {
    auto moved = store_.move(Note{.id = note.id}, folder.id);
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (moved->id == note.id) return std::nullopt;
    return moved->id;
}

std::expected<void, std::string> StoredNotes::remove(const Item& note) {
    return store_.remove(Note{.id = note.id});
}

std::expected<Item, std::string> StoredNotes::put_back(std::string_view id, const Shelf& folder) {
    auto note = store_.put_back(id, folder.id);
    if (!note) return std::unexpected(std::move(note.error()));
    Item item = item_of(*note, {folder});
    return item;
}

}  // namespace computer::records::mac
