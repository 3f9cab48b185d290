// Enumerators against the loopback workspace service: a container's items in batches, the working set's
// anchor, and the changes since an anchor, each ended by exactly one finishing message.
#include "wenloxFiles/enumerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/files_world.hpp"
#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

using namespace std::chrono_literals;
using test_support::Caught;
using test_support::ChangeRecorder;
using test_support::FilesWorld;
using test_support::ItemRecorder;
using test_support::Reply;
using Service = test_support::WorkspaceService;
namespace provider = mac::provider;

constexpr std::string_view kLogged = "com.wenlox.desktop.files:location ";

// Enumerates a container's items, running the queue as the workspace asks.
std::shared_ptr<ItemRecorder> items_of(FilesWorld& world, std::shared_ptr<Workspace> workspace,
                                       std::string_view container) {
    auto recorder = std::make_shared<ItemRecorder>();
    auto made = enumerator(std::move(workspace), container);
    EXPECT_TRUE(made);
    if (!made) return recorder;
    (*made)->enumerateItems(recorder, "a page");
    EXPECT_TRUE(world.step());
    EXPECT_TRUE(recorder->await());
    return recorder;
}

std::vector<std::string> names(const std::vector<provider::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.filename);
    return out;
}

std::optional<std::string> anchor_of(FilesWorld& world, std::shared_ptr<Workspace> workspace,
                                     bool runs = true) {
    Enumerator working{std::move(workspace), std::string(provider::kWorkingSet)};
    Caught<std::optional<std::string>> anchor;
    working.currentSyncAnchor(anchor.hand());
    if (runs) {
        EXPECT_TRUE(world.step());
    }
    return anchor.wait().value_or("no answer");
}

std::shared_ptr<ChangeRecorder> changes_since(FilesWorld& world, std::shared_ptr<Workspace> workspace,
                                              std::string anchor, bool runs = true) {
    auto recorder = std::make_shared<ChangeRecorder>();
    Enumerator working{std::move(workspace), std::string(provider::kWorkingSet)};
    working.enumerateChanges(recorder, std::move(anchor));
    if (runs) {
        EXPECT_TRUE(world.step());
    }
    EXPECT_TRUE(recorder->await());
    return recorder;
}

TEST(Enumerator, TheWorkingSetComesInBatchesOf500) {
    FilesWorld world;
    for (int i = 0; i < 1234; ++i)
        world.service.file(fmt::format("f{:04}.txt", i), "x");
    auto recorder = items_of(world, world.workspace(), provider::kWorkingSet);
    std::vector<std::size_t> sizes;
    for (const auto& batch : recorder->batches())
        sizes.push_back(batch.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 234}));
    EXPECT_EQ(recorder->endings(), 1u);
    EXPECT_EQ(recorder->error(), std::nullopt);
    EXPECT_EQ(recorder->items().front().filename, "f0000.txt");
    EXPECT_EQ(recorder->items().back().filename, "f1233.txt");
}

TEST(Enumerator, ContainersHoldTheirDirectChildren) {
    FilesWorld world;
    world.service.folder("Downloads", true);
    world.service.folder("Docs");
    world.service.folder("Docs/Plans");
    world.service.folder("Empty");
    world.service.file("top.txt", "t");
    world.service.file("Docs/a.txt", "a");
    world.service.file("Docs/Plans/deep.txt", "d");
    auto workspace = world.workspace();

    const auto root = items_of(world, workspace, provider::kRootContainer);
    auto top = names(root->items());
    std::ranges::sort(top);
    EXPECT_EQ(top, (std::vector<std::string>{"Docs", "Downloads", "Empty", "top.txt"}));
    for (const auto& item : root->items())
        EXPECT_EQ(item.parent, provider::kRootContainer);

    const auto docs = items_of(world, workspace, "path:Docs");
    auto inside = names(docs->items());
    std::ranges::sort(inside);
    EXPECT_EQ(inside, (std::vector<std::string>{"Plans", "a.txt"}));
    for (const auto& item : docs->items())
        EXPECT_EQ(item.parent, "path:Docs");

    const auto empty = items_of(world, workspace, "path:Empty");
    EXPECT_TRUE(empty->batches().empty());
    EXPECT_EQ(empty->endings(), 1u);
    EXPECT_EQ(empty->error(), std::nullopt);

    // All within 5 s of the first: one listing served them all.
    EXPECT_EQ(world.listings().size(), 1u);
}

TEST(Enumerator, AFileOrAForgottenFolderIsNoContainer) {
    FilesWorld world;
    const auto id = world.service.file("a.txt", "a");
    auto workspace = world.workspace();
    for (const std::string& container :
         {"id:" + id, std::string("dir:7D3C3F0E-0000-4000-8000-000000000000")}) {
        SCOPED_TRACE(container);
        const auto recorder = items_of(world, workspace, container);
        EXPECT_EQ(recorder->error(), provider::kNoSuchItem);
        EXPECT_EQ(recorder->endings(), 1u);
        EXPECT_TRUE(recorder->batches().empty());
    }
}

TEST(Enumerator, TheTrashHasNoEnumerator) {
    FilesWorld world;
    const auto made = enumerator(world.workspace(), provider::kTrashContainer);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), provider::kNoSuchItem);
}

TEST(Enumerator, AFailedListingEndsTheEnumerationWithItsError) {
    FilesWorld world;
    world.service.fail(std::string(Service::kFiles), 401);
    const auto recorder = items_of(world, world.workspace(), provider::kWorkingSet);
    EXPECT_EQ(recorder->error(), provider::kNotAuthenticated);
    EXPECT_EQ(recorder->endings(), 1u);
    EXPECT_EQ(world.logged(), std::string(kLogged) + "wenlox answered: signedOut");
}

TEST(Enumerator, TheWorkingSetsAnchorIsAskedOnceThenReported) {
    FilesWorld world;
    world.service.file("a.txt", "a");
    auto workspace = world.workspace();
    const auto tag = world.service.tag();

    EXPECT_EQ(anchor_of(world, workspace), "by-id:" + tag);
    EXPECT_EQ(anchor_of(world, workspace, false), "by-id:" + tag);  // answered at once, no listing
    EXPECT_EQ(world.listings().size(), 1u);
    ASSERT_TRUE(workspace->reported());
    EXPECT_EQ(workspace->reported()->tag, tag);

    // Other containers have none, and ask nothing.
    for (const auto container : {provider::kRootContainer, std::string_view("path:A")}) {
        Enumerator other{workspace, std::string(container)};
        Caught<std::optional<std::string>> anchor;
        other.currentSyncAnchor(anchor.hand());
        EXPECT_EQ(anchor.wait(), std::make_optional(std::optional<std::string>{}));
    }
    EXPECT_EQ(world.queue.waiting(), 0u);
}

TEST(Enumerator, AFailedFirstAnchorIsNoneAndStoresNothing) {
    FilesWorld world;
    world.service.fail(std::string(Service::kFiles), 500);
    auto workspace = world.workspace();
    EXPECT_EQ(anchor_of(world, workspace), std::nullopt);
    EXPECT_EQ(workspace->reported(), std::nullopt);
}

TEST(Enumerator, AnotherContainersChangesEndAtOnceAtTheAnchorGiven) {
    FilesWorld world;
    auto recorder = std::make_shared<ChangeRecorder>();
    Enumerator root{world.workspace(), std::string(provider::kRootContainer)};
    root.enumerateChanges(recorder, "by-id:whatever");
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"finish by-id:whatever"});
    EXPECT_EQ(world.queue.waiting(), 0u);
    EXPECT_TRUE(world.listings().empty());
}

TEST(Enumerator, AnOlderAnchorExpiresAndTheNextAnchorListsAfresh) {
    FilesWorld world;
    world.service.file("a.txt", "a");
    auto workspace = world.workspace();
    const auto older = anchor_of(world, workspace);
    ASSERT_TRUE(older);
    world.service.file("b.txt", "b");
    // The report moves on (the system took the changes) …
    const auto moved_on = changes_since(world, workspace, *older);
    ASSERT_EQ(moved_on->messages().back(), "finish by-id:" + world.service.tag());

    // … and the older anchor no longer matches it.
    const auto recorder = changes_since(world, workspace, *older, false);
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"fail -1002"});
    EXPECT_EQ(world.logged(), std::string(kLogged) + "the anchor is not the listing held; listing afresh");
    EXPECT_EQ(workspace->reported(), std::nullopt);

    world.service.file("c.txt", "c");
    world.clock.advance(kEnumerationAge);
    const auto listings = world.listings().size();
    EXPECT_EQ(anchor_of(world, workspace), "by-id:" + world.service.tag());
    EXPECT_EQ(world.listings().size(), listings + 1);
}

TEST(Enumerator, ChangesWithoutAReportExpire) {
    FilesWorld world;
    const auto recorder = changes_since(world, world.workspace(), "by-id:t0", false);
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"fail -1002"});
}

TEST(Enumerator, NothingChangedReportsNothingAtTheSameAnchor) {
    FilesWorld world;
    world.service.folder("A");
    world.service.file("A/a.txt", "a");
    auto workspace = world.workspace();
    const auto anchor = anchor_of(world, workspace);
    ASSERT_TRUE(anchor);

    const auto recorder = changes_since(world, workspace, *anchor);
    EXPECT_EQ(recorder->messages(), std::vector<std::string>{"finish " + *anchor});
    EXPECT_EQ(world.logged(), std::string(kLogged) + "changed: 0, gone: 0");
    // Asked again, conditionally, even though the listing was young.
    EXPECT_EQ(world.listings().size(), 2u);
    EXPECT_TRUE(world.listings().back().header("If-None-Match"));
}

TEST(Enumerator, ChangesComeInPathOrderAndTheNewReportIsStored) {
    FilesWorld world;
    world.service.folder("B");
    const auto kept = world.service.file("B/kept.txt", "k");
    auto workspace = world.workspace();
    const auto anchor = anchor_of(world, workspace);
    ASSERT_TRUE(anchor);

    world.service.file("B/new.txt", "n");
    world.service.folder("A");
    world.service.file("A/z.txt", "z");
    const auto recorder = changes_since(world, workspace, *anchor);
    ASSERT_EQ(recorder->updates().size(), 1u);
    EXPECT_EQ(names(recorder->updates()[0]), (std::vector<std::string>{"A", "z.txt", "new.txt"}));
    EXPECT_TRUE(recorder->deletions().empty());
    EXPECT_EQ(recorder->messages().back(), "finish by-id:" + world.service.tag());
    ASSERT_TRUE(workspace->reported());
    EXPECT_EQ(workspace->reported()->tag, world.service.tag());
    EXPECT_TRUE(workspace->reported()->items.contains("id:" + kept));
    EXPECT_EQ(world.logged(), std::string(kLogged) + "changed: 3, gone: 0");
}

TEST(Enumerator, ManyChangesComeInBatchesOf500) {
    FilesWorld world;
    auto workspace = world.workspace();
    const auto anchor = anchor_of(world, workspace);
    ASSERT_TRUE(anchor);
    for (int i = 0; i < 1001; ++i)
        world.service.file(fmt::format("f{:04}.txt", i), "x");
    const auto recorder = changes_since(world, workspace, *anchor);
    EXPECT_EQ(recorder->messages(), (std::vector<std::string>{"updated 500", "updated 500", "updated 1",
                                                              "finish by-id:" + world.service.tag()}));
}

// A folder with two subfolders deleted on the service: their identifiers and their files' come in one
// deletion, after the updates, and the folder map forgets them.
TEST(Enumerator, AFolderDeletedOnTheServiceIsReportedGoneAndForgotten) {
    FilesWorld world;
    world.service.folder("Notes");
    world.service.folder("Notes/Plans");
    world.service.folder("Notes/Drafts");
    const auto a = world.service.file("Notes/a.txt", "a");
    const auto b = world.service.file("Notes/Plans/b.txt", "b");
    world.service.file("other.txt", "o");
    world.service.folder("Archive");
    auto workspace = world.workspace();
    const auto first = anchor_of(world, workspace);
    ASSERT_TRUE(first);

    // Moved first, so the map keeps their identifiers; the system takes the move as changes.
    Caught<bool> moved;
    workspace->move("Notes", "Archive/Notes", [&](auto answer) { moved.hand()(answer.has_value()); });
    ASSERT_EQ(moved.wait(), true);
    const auto plans = workspace->folders().identifier("Archive/Notes/Plans");
    const auto drafts = workspace->folders().identifier("Archive/Notes/Drafts");
    EXPECT_EQ(plans, "path:Notes/Plans");
    EXPECT_EQ(workspace->folders().elsewhere().size(), 3u);
    const auto took = changes_since(world, workspace, *first);
    EXPECT_TRUE(took->deletions().empty());
    const auto anchor = workspace->reported()->anchor();

    // Deleted on the service, not through the workspace.
    Caught<bool> trashed;
    workspace->api().trash("Archive/Notes", true, [&](auto answer) { trashed.hand()(answer.has_value()); });
    ASSERT_EQ(trashed.wait(), true);
    world.service.file("new.txt", "n");

    const auto recorder = changes_since(world, workspace, anchor);
    EXPECT_EQ(recorder->messages(),
              (std::vector<std::string>{"updated 1", "deleted 5", "finish by-id:" + world.service.tag()}));
    const auto deletions = recorder->deletions();
    ASSERT_EQ(deletions.size(), 1u);
    const std::set<std::string> gone(deletions[0].begin(), deletions[0].end());
    EXPECT_EQ(gone, (std::set<std::string>{"path:Notes", plans, drafts, "id:" + a, "id:" + b}));
    EXPECT_TRUE(workspace->folders().elsewhere().empty());
    EXPECT_EQ(world.logged(), std::string(kLogged) + "changed: 1, gone: 5");
}

TEST(Enumerator, AFailedChangeListingKeepsTheReportForTheNextAttempt) {
    FilesWorld world;
    world.service.file("a.txt", "a");
    auto workspace = world.workspace();
    const auto anchor = anchor_of(world, workspace);
    ASSERT_TRUE(anchor);
    const auto before = workspace->reported();
    const auto map_before = workspace->folders().elsewhere();

    world.service.file("b.txt", "b");
    const struct {
        std::string_view name;
        Reply reply;
        std::string_view message;
    } failures[] = {
        {"an error", Reply{.status = 503}, "fail -2005"},
        {"a listing that does not decode", Reply{.body = R"({"tag": "t9", "items": {"path": "x"}})"},
         "fail -2005"},
        {"signed out", Reply{.status = 401}, "fail -1000"},
    };
    for (const auto& [name, reply, message] : failures) {
        SCOPED_TRACE(name);
        world.executor.answer("GET", std::string(Service::kFiles), reply);
        const auto recorder = changes_since(world, workspace, *anchor);
        EXPECT_EQ(recorder->messages(), std::vector<std::string>{std::string(message)});
        EXPECT_EQ(workspace->reported(), before);
        EXPECT_EQ(workspace->folders().elsewhere(), map_before);
    }

    // The service's own answers again: the same anchor is answered normally.
    world.executor.answer("GET", std::string(Service::kFiles), [&](const test_support::Recorded&) {
        return Reply{.body = world.service.listing().dump()};
    });
    const auto recorder = changes_since(world, workspace, *anchor);
    EXPECT_EQ(recorder->messages(),
              (std::vector<std::string>{"updated 1", "finish by-id:" + world.service.tag()}));
}

}  // namespace
}  // namespace wenloxFiles
