// This build's photo library and contact store where the records module is not beside the program (as beside
// this test): closed to the member's question, and past it stores that cannot be opened and write nothing.
// The contact store itself is tested against the desktop's shared store in
// records/contact_store_desktop_test.cpp, the photo library over a Shotwell library in
// records/photo_library_desktop_test.cpp.
#include "mac/contact_store.hpp"

#include <gtest/gtest.h>

#include "mac/photo_library.hpp"

namespace mac {
namespace {

TEST(ContactStoreWithoutItsModule, EveryCallAnswersThatThereIsNoStore) {
    const auto store = built_in<ContactStore>();
    const std::unexpected<std::string> refused{"This computer has no contact store."};
    EXPECT_EQ(store->status(), 2);
    std::optional<bool> granted;
    store->request([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, false);

    EXPECT_EQ(store->phone("555 1234"), std::nullopt);
    EXPECT_EQ(store->matching({.by = ContactStore::Match::By::name, .text = "Ada"}), refused);
    EXPECT_EQ(store->contact("C1"), std::nullopt);
    EXPECT_EQ(store->groups(), refused);
    int walked = 0;
    EXPECT_EQ(store->walk([&](const ContactStore::Contact&) { return ++walked > 0; }), refused);
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(store->add({.given = "Ada"}), refused);
    EXPECT_EQ(store->update({.id = "C1"}), refused);
    EXPECT_EQ(store->remove("C1"), refused);
    EXPECT_EQ(store->add_group("Club"), refused);
    EXPECT_EQ(store->add_member("C1", "G1"), refused);
}

TEST(PhotoLibraryWithoutItsModule, EveryCallAnswersThatThereIsNoLibraryAndNoWriteCompletes) {
    const auto library = built_in<PhotoLibrary>();
    const std::string missing = "This computer has no photo library.";
    EXPECT_EQ(library->status(), 2);
    std::optional<int> answered;
    library->request([&](int status) { answered = status; });
    EXPECT_EQ(answered, 2);

    EXPECT_EQ(library->assets({.limit = 10}).error(), missing);
    EXPECT_EQ(library->asset("P1"), std::nullopt);
    EXPECT_EQ(library->album("A1"), std::nullopt);
    EXPECT_EQ(library->albums().error(), missing);
    EXPECT_TRUE(library->albums_of("P1").empty());
    int written = 0;
    library->write("P1", {.type = PhotoLibrary::photo, .original_name = "x"}, "/nonexistent/x",
                   [&](auto) { ++written; });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(
        library->perform({.kind = PhotoLibrary::Change::Kind::make_album, .title = "Trips"}).error().text,
        missing);
    EXPECT_FALSE(library->changeable());
}

}  // namespace
}  // namespace mac
