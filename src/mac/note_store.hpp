// The note store: lists of notes kept in a store this program reaches directly, each note a title and a
// plain text. Where there is no such store (a Mac, whose notes are Notes' own), `present` says so and notes
// are reached through their app instead.
//
// A note the store removes is kept aside, out of every listing and reading, until it is put back: the store's
// own Recently Deleted. Each call answers the store's own words when it fails.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "mac/installed.hpp"

namespace mac {

struct NoteStore {
    struct List {
        std::string id;
        std::string title;
        // The title of the account it belongs to; empty when it has none.
        std::string source;
        bool operator==(const List&) const = default;
    };

    struct Note {
        // Empty for a note the store has not saved yet.
        std::string id;
        std::string title;
        std::string text;
        // The identifier of the list it is in.
        std::string list;
        std::optional<base::WallTime> created, modified;
        // How many pictures or files it holds.
        std::size_t attachments = 0;
        bool operator==(const Note&) const = default;
    };

    virtual ~NoteStore() = default;
    // Whether this computer keeps its notes in the store; when not, every other call fails.
    virtual bool present() = 0;
    // Every list, in the store's order.
    virtual std::expected<std::vector<List>, std::string> lists() = 0;
    // Where the store puts a new note when nobody says; none when it has no list.
    virtual std::expected<std::optional<List>, std::string> default_list() = 0;
    // The notes of those lists, in the store's order.
    virtual std::expected<std::vector<Note>, std::string> notes(const std::vector<List>& lists) = 0;
    // The note of that identifier; none when there is none, or it was removed.
    virtual std::expected<std::optional<Note>, std::string> note(std::string_view id) = 0;
    // Saves the note's title and text (a new note in its list when it has no identifier); the note as the
    // store holds it afterwards.
    virtual std::expected<Note, std::string> save(const Note& note) = 0;
    // Files the note into the list; the note as it is there, under the identifier it has there.
    virtual std::expected<Note, std::string> move(const Note& note, std::string_view list) = 0;
    // Keeps the note aside.
    virtual std::expected<void, std::string> remove(const Note& note) = 0;
    // Brings a note kept aside back, into the list.
    virtual std::expected<Note, std::string> put_back(std::string_view id, std::string_view list) = 0;
};

template <>
std::unique_ptr<NoteStore> built_in<NoteStore>();

inline NoteStore& note_store() {
    return Slot<NoteStore>::get();
}

}  // namespace mac
