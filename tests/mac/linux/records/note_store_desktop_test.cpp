// This build's note store over the memo lists of the desktop's shared store (Evolution Data Server), started
// on demand on the test's own session bus (tests/support/desktop-session).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mac/note_store.hpp"
#include "support/shared_store.hpp"

namespace mac {
namespace {

using Note = NoteStore::Note;

class DesktopNoteStore : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = test_support::SharedStore::open();
        ASSERT_TRUE(opened) << opened.error();
        peer = std::move(*opened);
    }

    NoteStore::List personal() {
        auto found = store->default_list();
        EXPECT_TRUE(found && *found) << (found ? "none" : found.error());
        return found && *found ? **found : NoteStore::List{};
    }

    std::vector<std::string> titles() {
        auto found = store->notes({personal()});
        EXPECT_TRUE(found) << found.error();
        std::vector<std::string> out;
        for (const Note& note : found.value_or(std::vector<Note>{}))
            out.push_back(note.title);
        std::ranges::sort(out);
        return out;
    }

    std::unique_ptr<test_support::SharedStore> peer;
    std::unique_ptr<NoteStore> store = built_in<NoteStore>();
};

TEST_F(DesktopNoteStore, IsPresentWhileTheStoreAnswersAndListsItsMemoLists) {
    EXPECT_TRUE(store->present());
    const NoteStore::List list = personal();
    EXPECT_EQ(list.title, "Personal");
    EXPECT_EQ(list.source, "On This Computer");
    const auto lists = store->lists();
    ASSERT_TRUE(lists) << lists.error();
    EXPECT_EQ(*lists, std::vector<NoteStore::List>{list});
    EXPECT_EQ(titles(), std::vector<std::string>{});
}

TEST_F(DesktopNoteStore, MakesReadsChangesRemovesAndPutsBackANote) {
    const NoteStore::List list = personal();
    const auto made = store->save(Note{.title = "Groceries", .text = "Milk\nEggs", .list = list.id});
    ASSERT_TRUE(made) << made.error();
    EXPECT_FALSE(made->id.empty());
    EXPECT_EQ(made->title, "Groceries");
    EXPECT_EQ(made->text, "Milk\nEggs");
    EXPECT_EQ(made->list, list.id);
    EXPECT_TRUE(made->created && made->modified);
    ASSERT_TRUE(store->save(Note{.title = "Trip", .list = list.id}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Groceries", "Trip"}));

    Note changed = *made;
    changed.title = "Shopping";
    changed.text = "Bread";
    const auto saved = store->save(changed);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->id, made->id);
    EXPECT_EQ(store->note(made->id).value(), saved.value());
    EXPECT_EQ(saved->text, "Bread");

    // Filed into the list it is in, it stays as it is.
    EXPECT_EQ(store->move(*saved, list.id).value(), saved.value());

    ASSERT_TRUE(store->remove(*saved));
    EXPECT_EQ(store->note(made->id).value(), std::nullopt);
    EXPECT_EQ(titles(), std::vector<std::string>{"Trip"});
    EXPECT_EQ(store->save(*saved).error(), "That note is not in the note store.");

    const auto back = store->put_back(made->id, list.id);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->title, "Shopping");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Shopping", "Trip"}));
}

TEST_F(DesktopNoteStore, IdentifiersThatNameNothingFindNothingAndChangeNothing) {
    for (const std::string_view id : {"", "no-slash", "no-such-list/x", "system-memo-list/nobody"}) {
        EXPECT_EQ(store->note(id).value(), std::nullopt) << id;
        EXPECT_EQ(store->remove(Note{.id = std::string(id)}).error(), "That note is not in the note store.")
            << id;
        EXPECT_FALSE(store->put_back(id, personal().id)) << id;
    }
    EXPECT_EQ(store->save(Note{.title = "x", .list = "no-such-list"}).error(),
              "That list is not in the note store.");
}

}  // namespace
}  // namespace mac
