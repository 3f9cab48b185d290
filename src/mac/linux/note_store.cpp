// The note store, from the records module (mac/linux/records/module.hpp): the memo lists of the desktop's
// shared store, Evolution Data Server, through the module's own sources when this program links them, else
// `kNotesModule` beside the executable, loaded the first time the store is asked for. Without the module there is
// no note store, and notes are reached through their app, as on a Mac.
#include <memory>

#include "mac/linux/modules.hpp"
#include "mac/linux/records/module.hpp"
#include "mac/note_store.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::NoteStore* wenlox_records_note_store();
}

namespace mac {
namespace {

constexpr std::string_view kNotesModule = "wenlox-records.so";
constexpr std::string_view kNoNoteStore = "This computer has no note store.";

template <class T = void>
std::expected<T, std::string> no_note_store() {
    return std::unexpected(std::string(kNoNoteStore));
}

struct AbsentNoteStore final : NoteStore {
    bool present() override { return false; }
    std::expected<std::vector<List>, std::string> lists() override {
        return no_note_store<std::vector<List>>();
    }
    std::expected<std::optional<List>, std::string> default_list() override {
        return no_note_store<std::optional<List>>();
    }
    std::expected<std::vector<Note>, std::string> notes(const std::vector<List>&) override {
        return no_note_store<std::vector<Note>>();
    }
    std::expected<std::optional<Note>, std::string> note(std::string_view) override {
        return no_note_store<std::optional<Note>>();
    }
    std::expected<Note, std::string> save(const Note&) override { return no_note_store<Note>(); }
    std::expected<Note, std::string> move(const Note&, std::string_view) override {
        return no_note_store<Note>();
    }
    std::expected<void, std::string> remove(const Note&) override { return no_note_store(); }
    std::expected<Note, std::string> put_back(std::string_view, std::string_view) override {
        return no_note_store<Note>();
    }
};

}  // namespace

template <>
std::unique_ptr<NoteStore> built_in<NoteStore>() {
    auto made = modules::made<NoteStore>(wenlox_records_note_store, kNotesModule, "wenlox_records_note_store");
    if (!made) return std::make_unique<AbsentNoteStore>();
    return std::unique_ptr<NoteStore>(*made);
}

}  // namespace mac
