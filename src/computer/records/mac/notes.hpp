// Notes on the Mac: folders and notes go through Notes' own scripting (the script computer::scripts::notes).
// A note locked with a password is never read, and a note holding pictures or files is never given new text.
// `NotesApp` is ThisMac's Notes side where there is no note store (`StoredNotes`, stored_notes.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "computer/records/item.hpp"

namespace computer::records::mac {

// A note's remark when it holds pictures or files; {} is how many.
inline constexpr std::string_view kHoldsFiles =
    "It holds {} pictures or files, which are not read; its text is changed in Notes itself.";
inline constexpr std::string_view kNoFolder = "Notes has no folder to put it in.";
inline constexpr std::string_view kNoteGone = "That note is not in Notes any more.";
inline constexpr std::string_view kOnlyANote = "Only a note is put back.";
// The script's refusal that means the note is gone, which a read answers as none.
inline constexpr std::string_view kNotInNotes = "not in Notes any more";

// One run of the Notes script: the verb, "quit", then the arguments. Gives Notes' answer or why there is
// none.
std::expected<base::Json, std::string> notes(std::string_view verb, std::vector<std::string> arguments);

// A note as `read`, `create`, `edit` and `restore` answer it.
Item note_item(const base::Json& answer);
// One row of a listing or a search; `shelf` is the name of the folder listed (empty for a search of all).
Item note_row(const base::Json& row, std::string_view shelf);
// Every folder, its name made distinct from the others' by its account where they share one.
std::expected<std::vector<Shelf>, std::string> note_shelves();

// ThisMac's Notes side: the folders and their notes.
struct NotesSide {
    virtual ~NotesSide() = default;
    // Every folder, its name made distinct from the others'.
    virtual std::expected<std::vector<Shelf>, std::string> shelves() = 0;
    // The folder's notes, the last changed first; a search by words (in the folder, or everywhere).
    virtual std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& folder,
                                                                std::string_view query, std::size_t most) = 0;
    // The note of that id; none when it is gone.
    virtual std::expected<std::optional<Item>, std::string> item(std::string_view id) = 0;
    // A new note with the `title` and `text` fields, in the folder (without one, the default).
    virtual std::expected<Item, std::string> create(const std::optional<Shelf>& folder,
                                                    const Fields& fields) = 0;
    // A new title, and a new text only when the fields hold `text`.
    virtual std::expected<Item, std::string> change(const Item& note, const Fields& fields) = 0;
    // The note's new id when filing it gave it one.
    virtual std::expected<std::optional<std::string>, std::string> put_in(const Item& note,
                                                                          const Shelf& folder) = 0;
    // To Recently Deleted.
    virtual std::expected<void, std::string> remove(const Item& note) = 0;
    // Back from Recently Deleted into the folder.
    virtual std::expected<Item, std::string> put_back(std::string_view id, const Shelf& folder) = 0;
};

// Each operation is one run of the script; a new note without a folder goes to the first Notes lists.
struct NotesApp final : NotesSide {
    std::expected<std::vector<Shelf>, std::string> shelves() override;
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& folder,
                                                        std::string_view query, std::size_t most) override;
    std::expected<std::optional<Item>, std::string> item(std::string_view id) override;
    std::expected<Item, std::string> create(const std::optional<Shelf>& folder,
                                            const Fields& fields) override;
    std::expected<Item, std::string> change(const Item& note, const Fields& fields) override;
    std::expected<std::optional<std::string>, std::string> put_in(const Item& note,
                                                                  const Shelf& folder) override;
    std::expected<void, std::string> remove(const Item& note) override;
    std::expected<Item, std::string> put_back(std::string_view id, const Shelf& folder) override;
};

}  // namespace computer::records::mac
