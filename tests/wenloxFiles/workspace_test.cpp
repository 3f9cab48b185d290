// A workspace's state against the loopback workspace service, with the clock and the queue it goes on
// moved by the test: held listings and their revalidation, folder moves racing listings, entries found by
// identifier, reports and their differences, and the errors reads report.
#include "wenloxFiles/workspace.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/files_world.hpp"
#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

using namespace std::chrono_literals;
using test_support::Caught;
using test_support::FilesWorld;
using test_support::Reply;
using Service = test_support::WorkspaceService;
namespace provider = mac::provider;

using Answer = std::expected<Workspace::Held, ApiError>;

// Asks for a listing, runs the queue, and waits for the answer.
Answer current(FilesWorld& world, Workspace& workspace, base::Duration within) {
    Caught<Answer> caught;
    workspace.current(within, caught.hand());
    EXPECT_TRUE(world.step());
    auto answer = caught.wait();
    EXPECT_TRUE(answer.has_value()) << "no answer came";
    return answer.value_or(std::unexpected(ApiError{ApiError::unreachable}));
}

std::optional<std::string> if_none_match(const test_support::Recorded& request) {
    return request.header("If-None-Match");
}

TEST(Workspace, HandsOutAHeldListingWhileItIsYoungEnough) {
    FilesWorld world;
    world.service.folder("A");
    world.service.file("A/f.txt", "one");
    auto workspace = world.workspace();

    const auto first = current(world, *workspace, 5s);
    ASSERT_TRUE(first) << text(first.error());
    EXPECT_EQ((*first)->tag, world.service.tag());
    ASSERT_EQ(world.listings().size(), 1u);
    EXPECT_EQ(if_none_match(world.listings()[0]), std::nullopt);

    world.clock.advance(10s);
    const auto held = current(world, *workspace, 30s);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->get(), first->get());
    EXPECT_EQ(world.listings().size(), 1u);

    // 0 s: always asked, conditionally; the unchanged workspace answers 304 and the same listing comes back.
    const auto asked = current(world, *workspace, 0s);
    ASSERT_TRUE(asked);
    EXPECT_EQ(**asked, **first);
    ASSERT_EQ(world.listings().size(), 2u);
    EXPECT_EQ(if_none_match(world.listings()[1]), "\"" + (*first)->tag + "\"");

    // The same age exactly is too old: younger means strictly younger.
    world.clock.advance(30s);
    ASSERT_TRUE(current(world, *workspace, 30s));
    EXPECT_EQ(world.listings().size(), 3u);
}

TEST(Workspace, AfterAWriteAsksAtOnceAndANotModifiedAnswerIsFreshAgain) {
    FilesWorld world;
    world.service.file("f.txt", "one");
    auto workspace = world.workspace();
    const auto first = current(world, *workspace, 5s);
    ASSERT_TRUE(first);

    workspace->wrote();
    const auto again = current(world, *workspace, 30s);
    ASSERT_TRUE(again);
    EXPECT_EQ(**again, **first);
    ASSERT_EQ(world.listings().size(), 2u);
    EXPECT_TRUE(if_none_match(world.listings()[1]));

    world.clock.advance(10s);
    ASSERT_TRUE(current(world, *workspace, 30s));
    EXPECT_EQ(world.listings().size(), 2u);
}

// A change told while a listing is on its way: the listing may have been made before the change, so it answers
// the one who asked but is not held as current; the next caller, whatever age it takes, asks again.
TEST(Workspace, AListingOnItsWayWhenAWriteIsToldIsNotHeldAsCurrent) {
    FilesWorld world;
    world.service.file("f.txt", "one");
    auto workspace = world.workspace();

    world.executor.hold(std::string(Service::kFiles));
    Caught<Answer> asked;
    workspace->current(5s, asked.hand());
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(world.executor.await_held(1));
    workspace->wrote();
    world.executor.release();
    const auto before = asked.wait();
    ASSERT_TRUE(before && *before);

    const auto after = current(world, *workspace, 30s);
    ASSERT_TRUE(after);
    EXPECT_EQ(world.listings().size(), 2u);
}

TEST(Workspace, AChangedWorkspaceIsListedAnew) {
    FilesWorld world;
    world.service.file("f.txt", "one");
    auto workspace = world.workspace();
    ASSERT_TRUE(current(world, *workspace, 5s));
    world.service.file("g.txt", "two");
    const auto now = current(world, *workspace, 0s);
    ASSERT_TRUE(now);
    EXPECT_EQ((*now)->tag, world.service.tag());
    EXPECT_EQ((*now)->items.size(), 2u);
}

TEST(Workspace, ListingFailuresReachTheCallerAndLeaveTheHeldListing) {
    FilesWorld world;
    world.service.file("f.txt", "one");
    auto workspace = world.workspace();
    const auto first = current(world, *workspace, 5s);
    ASSERT_TRUE(first);

    world.service.fail(std::string(Service::kFiles), 500);
    const auto failed = current(world, *workspace, 0s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (ApiError{ApiError::refused, 500}));
    world.service.heal();

    // Still held, and still asked for by its tag.
    ASSERT_TRUE(current(world, *workspace, 0s));
    EXPECT_EQ(if_none_match(world.listings().back()), "\"" + (*first)->tag + "\"");
}

TEST(Workspace, NotModifiedWithNothingHeldIsUnreachable) {
    FilesWorld world;
    world.executor.answer("GET", std::string(Service::kFiles), Reply{.status = 304, .body = ""});
    auto workspace = world.workspace();
    const auto answer = current(world, *workspace, 5s);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), ApiError{ApiError::unreachable});
    // Nothing was stored: the next ask is again unconditional.
    (void)current(world, *workspace, 30s);
    EXPECT_EQ(if_none_match(world.listings().back()), std::nullopt);
}

TEST(Workspace, AListingThatDoesNotDecodeIsRefused) {
    FilesWorld world;
    world.executor.answer("GET", std::string(Service::kFiles),
                          Reply{.body = R"({"tag": "t", "items": {"path": "a"}})"});
    auto workspace = world.workspace();
    const auto answer = current(world, *workspace, 5s);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), (ApiError{ApiError::refused, 200}));
}

// A folder move or trash answered while a listing is on its way: the listing's answer is dropped and the
// listing asked again once the move's bookkeeping is done; the folder map follows only a move that succeeded.
TEST(Workspace, AFolderMoveAnsweredWhileAListingIsOnItsWayDropsTheListing) {
    const struct {
        std::string_view name;
        bool trash;
        int status;  // 0: the service's own answer
    } cases[] = {
        {"a move", false, 0},
        {"a failed move", false, 500},
        {"a trash", true, 0},
    };
    for (const auto& [name, trash, status] : cases) {
        SCOPED_TRACE(name);
        FilesWorld world;
        world.service.folder("A");
        world.service.folder("A/In");
        world.service.file("A/In/f.txt", "one");
        auto workspace = world.workspace();
        ASSERT_TRUE(current(world, *workspace, 5s));

        world.executor.hold(std::string(Service::kFiles));
        Caught<Answer> listed;
        workspace->current(0s, listed.hand());
        ASSERT_TRUE(world.step());
        ASSERT_TRUE(world.executor.await_held(1));

        if (status) world.service.fail(std::string(trash ? Service::kTrash : Service::kMove), status);
        Caught<std::string> moved;
        if (trash)
            workspace->trash("A", [&](std::expected<Trashed, ApiError> answer) {
                moved.hand()(answer ? "trashed" : text(answer.error()));
            });
        else
            workspace->move("A", "B", [&](std::expected<Entry, ApiError> answer) {
                moved.hand()(answer ? answer->path : text(answer.error()));
            });
        const auto said = moved.wait();
        ASSERT_TRUE(said);
        EXPECT_EQ(*said, status ? fmt::format("refused({})", status) : trash ? "trashed" : "B");
        world.service.heal();

        // The held answer comes now, while a move ended since it was asked: dropped, and asked again.
        world.executor.release();
        ASSERT_TRUE(world.queue.await());
        EXPECT_FALSE(listed.came());
        world.queue.run();
        const auto answer = listed.wait();
        ASSERT_TRUE(answer);
        ASSERT_TRUE(*answer);
        EXPECT_EQ(listed.count(), 1u);
        EXPECT_EQ((**answer)->tag, world.service.tag());

        const auto requests = world.executor.requests();
        std::vector<std::string> order;
        for (const auto& request : requests)
            order.push_back(request.path);
        ASSERT_GE(order.size(), 4u);
        EXPECT_EQ(order[order.size() - 2], trash ? Service::kTrash : Service::kMove);
        EXPECT_EQ(order.back(), Service::kFiles);

        if (!trash && !status) {
            EXPECT_EQ(workspace->folders().path("path:A"), "B");
            EXPECT_EQ(workspace->folders().path("path:A/In"), "B/In");
        } else {
            EXPECT_TRUE(workspace->folders().elsewhere().empty());
        }
    }
}

TEST(Workspace, AFailedFolderMoveLeavesTheListingStaleAndTheFolderMapAlone) {
    FilesWorld world;
    world.service.folder("A");
    auto workspace = world.workspace();
    ASSERT_TRUE(current(world, *workspace, 5s));

    world.service.fail(std::string(Service::kMove), 409);
    Caught<std::string> moved;
    workspace->move("A", "B", [&](std::expected<Entry, ApiError> answer) {
        moved.hand()(answer ? answer->path : text(answer.error()));
    });
    EXPECT_EQ(moved.wait(), "refused(409)");
    EXPECT_TRUE(workspace->folders().elsewhere().empty());
    EXPECT_EQ(workspace->folders().path("path:A"), "A");

    ASSERT_TRUE(current(world, *workspace, 30s));
    EXPECT_EQ(world.listings().size(), 2u);
}

// Asks for the workspace's listing while a move of A to B waits for its answer: the listing is parked until
// the move is answered, which is then let go; what the listing answered.
std::optional<Answer> listed_during_a_held_move(FilesWorld& world, Workspace& workspace, base::Duration within) {
    world.executor.hold(std::string(Service::kMove));
    Caught<bool> moved;
    workspace.move("A", "B", [&](auto answer) { moved.hand()(answer.has_value()); });
    EXPECT_TRUE(world.executor.await_held(1));
    Caught<Answer> listed;
    workspace.current(within, listed.hand());
    EXPECT_EQ(world.queue.waiting(), 0u);  // parked until the move has its answer
    world.executor.release();
    EXPECT_EQ(moved.wait(), true);
    EXPECT_TRUE(world.step());
    return listed.wait();
}

TEST(Workspace, AListingWaitsForAFolderMoveInFlight) {
    FilesWorld world;
    world.service.folder("A");
    auto workspace = world.workspace();

    const auto answer = listed_during_a_held_move(world, *workspace, 5s);
    ASSERT_TRUE(answer && *answer);
    const auto& items = (**answer)->items;
    EXPECT_TRUE(std::ranges::any_of(items, [](const Entry& entry) { return entry.path == "B"; }));
}

TEST(Workspace, DuringAFolderMoveALookupTakesTheHeldListingAndAWriteWaits) {
    FilesWorld world;
    world.service.folder("A");
    world.service.folder("C");
    auto workspace = world.workspace();
    ASSERT_TRUE(current(world, *workspace, 5s));
    world.clock.advance(60s);

    world.executor.hold(std::string(Service::kMove));
    Caught<bool> moved;
    workspace->move("A", "B", [&](auto answer) { moved.hand()(answer.has_value()); });
    ASSERT_TRUE(world.executor.await_held(1));

    // However old, the listing held before the move answers a lookup elsewhere at once.
    const auto looked = current(world, *workspace, 30s);
    ASSERT_TRUE(looked);
    EXPECT_TRUE(std::ranges::any_of((*looked)->items, [](const Entry& entry) { return entry.path == "A"; }));
    EXPECT_EQ(world.listings().size(), 1u);

    Caught<Answer> written;
    workspace->current(0s, written.hand());
    EXPECT_EQ(world.queue.waiting(), 0u);  // parked until the move has its answer
    world.executor.release();
    ASSERT_EQ(moved.wait(), true);
    ASSERT_TRUE(world.step());
    const auto answer = written.wait();
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE(std::ranges::any_of((**answer)->items, [](const Entry& entry) { return entry.path == "B"; }));
}

TEST(Workspace, CallersThatMayTakeAHeldListingShareTheRequestOnItsWay) {
    FilesWorld world;
    world.service.folder("A");
    auto workspace = world.workspace();
    ASSERT_TRUE(current(world, *workspace, 5s));
    workspace->wrote();

    world.executor.hold(std::string(Service::kFiles));
    Caught<Answer> first;
    Caught<Answer> second;
    workspace->current(30s, first.hand());
    workspace->current(5s, second.hand());
    ASSERT_TRUE(world.queue.await(2));
    world.queue.run();
    ASSERT_TRUE(world.executor.await_held(1));
    world.executor.release();
    const auto one = first.wait();
    const auto two = second.wait();
    ASSERT_TRUE(one && *one && two && *two);
    EXPECT_EQ(**one, **two);
    EXPECT_EQ(world.listings().size(), 2u);
}

// A change told while a request is on its way: a caller after it asks anew rather than share that request,
// which may not show the change; the one before it still has the first request's answer.
TEST(Workspace, ACallerAfterAWriteSharesNoRequestSentBeforeIt) {
    FilesWorld world;
    world.service.folder("A");
    auto workspace = world.workspace();

    world.executor.hold(std::string(Service::kFiles));
    Caught<Answer> before;
    workspace->current(5s, before.hand());
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(world.executor.await_held(1));
    workspace->wrote();
    Caught<Answer> after;
    workspace->current(5s, after.hand());
    ASSERT_TRUE(world.step());
    EXPECT_TRUE(world.executor.await_held(2));
    world.executor.release();
    const auto one = before.wait();
    const auto two = after.wait();
    ASSERT_TRUE(one && *one && two && *two);
    EXPECT_EQ(world.listings().size(), 2u);
}

// A write told after the listing held was made: during a folder move, a lookup no longer takes that listing
// at once (it may lack what was written), but waits for the move as a write does.
TEST(Workspace, DuringAFolderMoveALookupAfterAWriteWaits) {
    FilesWorld world;
    world.service.folder("A");
    auto workspace = world.workspace();
    ASSERT_TRUE(current(world, *workspace, 5s));
    world.service.folder("C");
    workspace->wrote();

    const auto answer = listed_during_a_held_move(world, *workspace, 30s);
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE(std::ranges::any_of((**answer)->items, [](const Entry& entry) { return entry.path == "C"; }));
}

TEST(Workspace, AnEntryPassedOverIsSaidOnce) {
    FilesWorld world;
    world.executor.answer("GET", std::string(Service::kFiles),
                          Reply{.body = R"({"tag":"t","items":[{"path":"A","folder":true},{"path":"A/../B",)"
                                        R"("folder":false}]})"});
    auto workspace = world.workspace();
    const auto listed = current(world, *workspace, 0s);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)->items.size(), 1u);
    const std::string said = world.logged();
    EXPECT_NE(said.find(fmt::format(fmt::runtime(kPassedOver), R"("A/../B")")), std::string::npos) << said;
    world.extension->logged.clear();
    ASSERT_TRUE(current(world, *workspace, 0s));
    EXPECT_EQ(world.logged(), "");
}

TEST(Workspace, EntriesAreFoundByIdentifier) {
    FilesWorld world;
    auto workspace = world.workspace();
    const Listing listing{"t",
                          {{.id = "x", .path = "A", .folder = true},
                           {.id = "x", .path = "A/x.txt"},
                           {.id = "x", .path = "A/x copy.txt"},
                           {.path = "A/plain"},
                           {.id = "g", .path = "g.txt"}}};
    const struct {
        std::string_view identifier;
        std::optional<std::string_view> path;
    } cases[] = {
        {provider::kRootContainer, std::nullopt},
        {"dir:UNKNOWN", std::nullopt},
        {"id:x", "A/x.txt"},  // the first file with the id, never the folder
        {"id:nothing", std::nullopt},
        {"path:A", "A"},
        {"path:A/plain", "A/plain"},   // a file without id is known by its path
        {"path:g.txt", std::nullopt},  // a file with an id is not
        {"path:B", std::nullopt},
    };
    for (const auto& [identifier, path] : cases) {
        SCOPED_TRACE(identifier);
        const auto found = workspace->entry(identifier, listing);
        ASSERT_EQ(found.has_value(), path.has_value());
        if (found) {
            EXPECT_EQ(found->path, *path);
        }
    }
}

Told told_of(std::vector<Entry> entries, Workspace& workspace) {
    return workspace.told(Listing{"t", std::move(entries)});
}

std::vector<std::string> paths(const Difference& found) {
    std::vector<std::string> out;
    for (const auto& entry : found.changed)
        out.push_back(entry.path);
    return out;
}

TEST(Difference, FindsWhatChangedAndWhatWent) {
    FilesWorld world;
    auto workspace = world.workspace();
    const std::vector<Entry> base = {
        {.path = "A", .folder = true},
        {.id = "1", .path = "A/b.txt", .head = "h1"},
        {.id = "2", .path = "B.txt", .head = "h1"},
        {.id = "3", .path = "C.txt", .head = "h1"},
    };
    const Told old = told_of(base, *workspace);

    EXPECT_TRUE(paths(difference(old, old)).empty());
    EXPECT_TRUE(difference(old, old).gone.empty());

    auto changed = base;
    changed[1].head = "h2";
    EXPECT_EQ(paths(difference(old, told_of(changed, *workspace))), std::vector<std::string>{"A/b.txt"});

    // A rename in its folder keeps the identifier: changed, with the new path, not gone.
    auto renamed = base;
    renamed[2].path = "B2.txt";
    const auto rename = difference(old, told_of(renamed, *workspace));
    EXPECT_EQ(paths(rename), std::vector<std::string>{"B2.txt"});
    EXPECT_TRUE(rename.gone.empty());

    // Moved into A: the parent changed, nothing else.
    auto moved = base;
    moved[3].path = "A/C.txt";
    EXPECT_EQ(paths(difference(old, told_of(moved, *workspace))), std::vector<std::string>{"A/C.txt"});

    auto fewer = base;
    fewer.erase(fewer.begin() + 3);
    const auto went = difference(old, told_of(fewer, *workspace));
    EXPECT_TRUE(went.changed.empty());
    EXPECT_EQ(went.gone, std::vector<std::string>{"id:3"});

    // Everything new comes folder first: A before A/b before B.
    const auto all = difference(Told{}, old);
    EXPECT_EQ(paths(all), (std::vector<std::string>{"A", "A/b.txt", "B.txt", "C.txt"}));
}

TEST(Difference, SortsCanonicallyEquivalentPathsAsOne) {
    FilesWorld world;
    auto workspace = world.workspace();
    const std::string nfc = "\xc3\xa9";   // é
    const std::string nfd = "e\xcc\x81";  // e and a combining acute
    ASSERT_TRUE(base::text::canonically_equal(nfc, nfd));
    // In bytes "e…/x" would come before "é"; as text the folder comes first, then what lies in it, then f.
    const Told now = told_of({{.id = "1", .path = nfd + "/x"},
                              {.id = "2", .path = "f"},
                              {.path = nfc, .folder = true},
                              {.id = "3", .path = "A b"},
                              {.id = "4", .path = "A/b"},
                              {.path = "A", .folder = true}},
                             *workspace);
    EXPECT_EQ(paths(difference(Told{}, now)),
              (std::vector<std::string>{"A", "A b", "A/b", "f", nfc, nfd + "/x"}));
}

TEST(Reported, IsKeptInItsFileWholeAndRemovedWhenEmpty) {
    FilesWorld world;
    auto workspace = world.workspace();
    const auto file = world.support / "locations" / "w1.json";
    EXPECT_EQ(workspace->reported(), std::nullopt);

    const Told told = workspace->told(Listing{
        "5f2e", {{.path = "A", .folder = true}, {.id = "1", .path = "A/b.txt", .bytes = "b", .size = 3}}});
    workspace->setReported(told);
    EXPECT_EQ(workspace->reported(), told);
    EXPECT_EQ(told.anchor(), "by-id:5f2e");
    const auto json = base::json::parse(test_support::read_file(file));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, base::Json::parse(R"({"tag": "5f2e", "items": {
        "id:1": {"entry": {"id": "1", "path": "A/b.txt", "folder": false, "bytes": "b", "size": 3},
                 "parent": "path:A"},
        "path:A": {"entry": {"path": "A", "folder": true},
                   "parent": "NSFileProviderRootContainerItemIdentifier"}}})"));

    // Read afresh at every access: another process's write is seen.
    test_support::write_file(file, "{not json");
    EXPECT_EQ(workspace->reported(), std::nullopt);
    test_support::write_file(file,
                             R"({"tag": "t", "items": {"id:1": {"entry": {"path": 7}, "parent": ""}}})");
    EXPECT_EQ(workspace->reported(), std::nullopt);

    workspace->setReported(told);
    workspace->setReported(std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(workspace->reported(), std::nullopt);
}

// The id comes from the service: one that is no plain leaf name writes nothing into `locations`, and its
// state lives in memory, as where that folder cannot be written.
TEST(Reported, AnIdThatIsNoLeafNameKeepsItsStateInMemory) {
    for (const std::string& id :
         std::vector<std::string>{"", ".", "..", "../w1", "a/b", std::string("w\0x", 3)}) {
        SCOPED_TRACE(id);
        FilesWorld world;
        auto workspace = world.workspace(id);
        const Told told = workspace->told(Listing{"t", {{.path = "A", .folder = true}}});
        workspace->setReported(told);
        workspace->folders().moved("A", "B", {"A"});
        EXPECT_EQ(workspace->reported(), told);
        EXPECT_EQ(workspace->folders().path("path:A"), "B");
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(world.root.path()))
            if (entry.is_regular_file() && entry.path().filename() != "computer.json")
                files.push_back(entry.path().string());
        EXPECT_TRUE(files.empty()) << files.front();
    }
}

TEST(ProviderError, TranslatesAndLogsTheFailure) {
    FilesWorld world;
    const struct {
        ApiError error;
        provider::Error reported;
        std::string_view logged;
    } cases[] = {
        {{ApiError::refused, 409}, provider::kCannotSynchronize, "wenlox answered: refused(409)"},
        {{ApiError::refused, 0}, provider::kCannotSynchronize, "wenlox answered: refused(0)"},
        {{ApiError::signedOut}, provider::kNotAuthenticated, "wenlox answered: signedOut"},
        {{ApiError::unreachable}, provider::kServerUnreachable, "wenlox answered: unreachable"},
        {{ApiError::notFound}, provider::kNoSuchItem, "wenlox answered: notFound"},
        {{ApiError::forbidden}, provider::kNoSuchItem, "wenlox answered: forbidden"},
        {{ApiError::cancelled}, provider::kUserCancelled, "wenlox answered: cancelled"},
    };
    for (const auto& [error, reported, logged] : cases) {
        SCOPED_TRACE(logged);
        EXPECT_EQ(providerError(error), reported);
        EXPECT_EQ(world.logged(), fmt::format("com.wenlox.desktop.files:location {}", logged));
    }
    EXPECT_EQ(provider::kCannotSynchronize.code, -2005);
    EXPECT_EQ(provider::kNoSuchItem.code, -1005);
    EXPECT_EQ(provider::kUserCancelled, (provider::Error{provider::Error::Domain::cocoa, 3072}));
}

}  // namespace
}  // namespace wenloxFiles
