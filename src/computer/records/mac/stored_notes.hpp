// Notes as `ThisMac` answers them over the note store, where this computer has one: its lists are the
// folders, a note's title and text are the store's. A note removed is kept aside by the store, which is where
// Restore finds it again.
#pragma once

#include "computer/records/mac/notes.hpp"
#include "mac/note_store.hpp"

namespace computer::records::mac {

class StoredNotes final : public NotesSide {
public:
    explicit StoredNotes(::mac::NoteStore& store) : store_(store) {}

    std::expected<std::vector<Shelf>, std::string> shelves() override;
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& folder,
                                                        std::string_view query, std::size_t most) override;
    std::expected<std::optional<Item>, std::string> item(std::string_view id) override;
    // Without a folder, into the store's default list, else the first.
    std::expected<Item, std::string> create(const std::optional<Shelf>& folder,
                                            const Fields& fields) override;
    std::expected<Item, std::string> change(const Item& note, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(const Item& note,
                                                                  const Shelf& folder) override;
    std::expected<void, std::string> remove(const Item& note) override;
    std::expected<Item, std::string> put_back(std::string_view id, const Shelf& folder) override;

private:
    // The note as read, its folder named by `shelves`' name for its list.
    Item item_of(const ::mac::NoteStore::Note& note, const std::vector<Shelf>& shelves);

    ::mac::NoteStore& store_;
};

}  // namespace computer::records::mac
