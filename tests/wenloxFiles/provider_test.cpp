// The provider against the loopback workspace service, with fakes of the domain's manager and the type
// system: lookups, downloads, creations, modifications and deletions, the errors a write reports, and the
// system's call sequences of a first visit and the writes that follow it.
#include "wenloxFiles/provider.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "mac/installed.hpp"
#include "support/fake_workspace.hpp"
#include "support/files_world.hpp"
#include "wenloxFiles/host.hpp"
#include "wenloxFiles/item.hpp"

namespace wenloxFiles {
namespace {

using namespace std::chrono_literals;
using test_support::Caught;
using test_support::ChangeRecorder;
using test_support::FilesWorld;
using test_support::ItemRecorder;
using test_support::Recorded;
using test_support::Reply;
using Service = test_support::WorkspaceService;
namespace provider = mac::provider;
namespace fs = std::filesystem;

constexpr std::string_view kProviderLogged = "com.wenlox.desktop.files:location ";

// The domain's manager as the test sets it: whether there is one, its temporary folder, and the signals.
struct Managed {
    bool present = true;
    std::optional<fs::path> temporary;
    std::atomic<int> signals{0};
};

class FakeManager final : public provider::Manager {
public:
    explicit FakeManager(std::shared_ptr<Managed> managed) : managed_(std::move(managed)) {}
    std::expected<fs::path, provider::Error> temporary_folder() override {
        if (!managed_->temporary) return std::unexpected(provider::kCannotSynchronize);
        return *managed_->temporary;
    }
    void signal_working_set(std::function<void(std::optional<provider::Error>)> done) override {
        ++managed_->signals;
        done(std::nullopt);
    }

private:
    std::shared_ptr<Managed> managed_;
};

// A random UUID's standard text form in upper case: 8-4-4-4-12 hexadecimal digits.
bool upperUuid(std::string_view name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = name[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Runs the world's queue until the answer came (at most ten seconds of real time): answers come after
// listings on the queue and after requests on the blocking pool, in turns the test cannot foresee.
template <class T>
std::optional<T> settle(FilesWorld& world, Caught<T>& caught) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!caught.came() && std::chrono::steady_clock::now() < deadline) {
        if (world.queue.waiting() > 0)
            world.queue.run();
        else
            std::this_thread::sleep_for(1ms);
    }
    return caught.wait();
}

class Providing : public ::testing::Test {
protected:
    Providing() {
        fs::create_directories(temporary);
        managed->temporary = temporary;
        world.extension->managers = [managed = managed](const std::string& domain) {
            std::unique_ptr<provider::Manager> made;
            if (managed->present && domain == FilesWorld::kWorkspace)
                made = std::make_unique<FakeManager>(managed);
            return made;
        };
        auto types = std::make_unique<test_support::FakeWorkspace>();
        types->types = {{"txt", "public.plain-text"}, {"pdf", "com.adobe.pdf"}};
        types->conformances = {{"public.folder", std::string(kDirectoryType)},
                               {"public.plain-text", std::string(kDataType)},
                               {"com.adobe.pdf", std::string(kDataType)}};
        installed_ = std::make_unique<mac::Installed<mac::Workspace>>(std::move(types));
    }

    std::expected<provider::Item, provider::Error> lookup(std::string_view identifier) {
        Caught<std::expected<provider::Item, provider::Error>> answer;
        provider.item(identifier, answer.hand());
        return settle(world, answer).value_or(std::unexpected(provider::Error{}));
    }

    std::expected<Contents, provider::Error> fetch(std::string_view identifier) {
        Caught<std::expected<Contents, provider::Error>> answer;
        provider.fetchContents(identifier, answer.hand());
        return settle(world, answer).value_or(std::unexpected(provider::Error{}));
    }

    Written create(std::string parent, std::string name, std::string type,
                   std::optional<fs::path> contents = std::nullopt, std::uint32_t options = 0,
                   Provider::Progress* progress = nullptr) {
        Caught<Written> answer;
        auto made = provider.createItem({.identifier = "",
                                         .parent = std::move(parent),
                                         .filename = std::move(name),
                                         .content_type = std::move(type)},
                                        std::move(contents), options, answer.hand());
        if (progress) *progress = made;
        return settle(world, answer).value_or(Written{.error = provider::Error{}});
    }

    Written modify(const provider::Item& item, const provider::Version& base, std::uint32_t changed,
                   std::optional<fs::path> contents = std::nullopt) {
        Caught<Written> answer;
        provider.modifyItem(item, base, changed, std::move(contents), answer.hand());
        return settle(world, answer).value_or(Written{.error = provider::Error{}});
    }

    std::optional<provider::Error> remove(std::string_view identifier, std::uint32_t options = 0) {
        Caught<std::optional<provider::Error>> answer;
        provider.deleteItem(identifier, options, answer.hand());
        return settle(world, answer).value_or(provider::Error{});
    }

    // The requests other than listings, as "METHOD path".
    std::vector<std::string> writes() const {
        std::vector<std::string> found;
        for (const auto& request : world.executor.requests())
            if (request.path != Service::kFiles) found.push_back(request.method + " " + request.path);
        return found;
    }

    fs::path local(std::string_view name, std::string_view contents) {
        const auto file = world.root.path() / name;
        test_support::write_file(file, std::string(contents));
        return file;
    }

    void signOut() { fs::remove(world.root.path() / "config" / hostIdentifier() / "computer.json"); }

    FilesWorld world;
    std::shared_ptr<Managed> managed = std::make_shared<Managed>();
    fs::path temporary = world.root.path() / "temporary";
    Provider provider{{std::string(FilesWorld::kWorkspace), "Workspace"}, world.setup()};

private:
    std::unique_ptr<mac::Installed<mac::Workspace>> installed_;
};

// Lookup.

TEST_F(Providing, TheRootIsAnsweredAtOnceEvenSignedOut) {
    signOut();
    Caught<std::expected<provider::Item, provider::Error>> answer;
    provider.item(provider::kRootContainer, answer.hand());
    ASSERT_TRUE(answer.came());
    ASSERT_TRUE(answer.wait()->has_value());
    EXPECT_EQ((*answer.wait())->filename, "wenlox");
    EXPECT_EQ((*answer.wait())->identifier, provider::kRootContainer);
    EXPECT_TRUE(world.executor.requests().empty());
}

TEST_F(Providing, TheWorkingSetAndTheTrashAreNoItems) {
    for (const auto identifier : {provider::kWorkingSet, provider::kTrashContainer}) {
        Caught<std::expected<provider::Item, provider::Error>> answer;
        provider.item(identifier, answer.hand());
        ASSERT_TRUE(answer.came()) << identifier;
        EXPECT_EQ(*answer.wait(), std::unexpected(provider::kNoSuchItem)) << identifier;
    }
    EXPECT_TRUE(world.executor.requests().empty());
}

TEST_F(Providing, LookupsUseAListingUpTo30SecondsOld) {
    const auto id = world.service.file("a.txt", "a");
    Caught<std::expected<provider::Item, provider::Error>> first;
    provider.item("id:" + id, first.hand());
    // A lookup needs a listing: its answer comes later, never on the caller's thread.
    EXPECT_FALSE(first.came());
    ASSERT_TRUE(settle(world, first).value_or(std::unexpected(provider::Error{})).has_value());
    EXPECT_EQ(world.listings().size(), 1u);

    world.clock.advance(10s);
    EXPECT_EQ(lookup("id:" + id)->filename, "a.txt");
    EXPECT_EQ(world.listings().size(), 1u);

    world.clock.advance(30s);
    EXPECT_EQ(lookup("id:" + id)->filename, "a.txt");
    EXPECT_EQ(world.listings().size(), 2u);
}

TEST_F(Providing, AFileRenamedOnTheServiceIsFoundByItsOldIdentifier) {
    world.service.folder("Docs");
    const auto id = world.service.file("a.txt", "a");
    ASSERT_EQ(lookup("id:" + id)->parent, provider::kRootContainer);

    Caught<std::expected<Entry, ApiError>> moved;
    provider.workspace()->api().move("a.txt", "Docs/b.txt", false, moved.hand());
    ASSERT_TRUE(moved.wait().value_or(std::unexpected(ApiError{})).has_value());
    world.clock.advance(31s);

    const auto item = lookup("id:" + id);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->filename, "b.txt");
    EXPECT_EQ(item->parent, "path:Docs");
}

TEST_F(Providing, LookupFailures) {
    world.service.file("a.txt", "a");
    EXPECT_EQ(lookup("id:nothing"), std::unexpected(provider::kNoSuchItem));
    EXPECT_EQ(lookup("dir:forgotten"), std::unexpected(provider::kNoSuchItem));
    signOut();
    world.clock.advance(31s);
    EXPECT_EQ(lookup("id:nothing"), std::unexpected(provider::kNotAuthenticated));
}

// Download.

TEST_F(Providing, ADownloadAnswersTheFileAndItsItem) {
    const auto id = world.service.file("Notes.txt", "hello");
    const auto contents = fetch("id:" + id);
    ASSERT_TRUE(contents.has_value());
    EXPECT_EQ(contents->url.parent_path(), temporary);
    EXPECT_TRUE(upperUuid(contents->url.filename().string())) << contents->url;
    EXPECT_EQ(test_support::read_file(contents->url), "hello");
    EXPECT_EQ(contents->item.identifier, "id:" + id);
    EXPECT_EQ(contents->item.size, 5);
    const auto kept = world.service.at("Notes.txt");
    EXPECT_EQ(contents->item.version.content, kept->bytes);
}

TEST_F(Providing, AFolderOrAnUnknownIdentifierDownloadsNothing) {
    world.service.folder("Docs");
    EXPECT_EQ(fetch("path:Docs"), std::unexpected(provider::kNoSuchItem));
    EXPECT_EQ(fetch("id:nothing"), std::unexpected(provider::kNoSuchItem));
    EXPECT_TRUE(writes().empty());
}

TEST_F(Providing, WithoutAManagerOrTemporaryFolderNothingIsAsked) {
    const auto id = world.service.file("a.txt", "a");
    for (const bool present : {false, true}) {
        managed->present = present;
        managed->temporary.reset();
        Caught<std::expected<Contents, provider::Error>> answer;
        const auto progress = provider.fetchContents("id:" + id, answer.hand());
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->total(), 100);
        ASSERT_TRUE(answer.came());
        EXPECT_EQ(*answer.wait(), std::unexpected(provider::kCannotSynchronize));
    }
    EXPECT_TRUE(world.executor.requests().empty());
}

// A download's size is the file's; its versions are what a save of it is based on only where a listing asked
// after it names them too (the file changed since the listing held): one that names a version the service has
// left behind would make that save a copy beside the file.
TEST_F(Providing, TheDownloadsSizeAndItsVersionsWhereTheServiceListsThemWinOverTheListings) {
    const auto id = world.service.file("a.txt", std::string(1000, 'a'));
    const auto before = *world.service.at("a.txt");
    // The listing held from now on says `before`.
    ASSERT_TRUE(fetch("id:" + id).has_value());
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> headers;
        bool changed;  // on the service since the listing was held, to what the headers name
        std::string head;
        std::string content;
    };
    const Case cases[] = {
        {"no version headers", {}, false, before.head, before.bytes},
        {"headers naming a version no listing names",
         {{"X-Wenlox-Head", "h0"}, {"X-Wenlox-Bytes", "b0"}},
         false,
         before.head,
         before.bytes},
        {"headers naming the version the service lists now", {}, true, "", ""},
    };
    for (const auto& one : cases) {
        auto headers = one.headers;
        std::string head = one.head, content = one.content;
        if (one.changed) {
            world.service.change("a.txt", std::string(1024, 'b'));
            const auto now = *world.service.at("a.txt");
            headers = {{"X-Wenlox-Head", now.head}, {"X-Wenlox-Bytes", now.bytes}};
            head = now.head;
            content = now.bytes;
        }
        world.executor.answer("GET", std::string(Service::kFile),
                              Reply{.body = std::string(1024, 'b'),
                                    .content_type = "application/octet-stream",
                                    .headers = headers});
        const auto contents = fetch("id:" + id);
        ASSERT_TRUE(contents.has_value()) << one.name;
        EXPECT_EQ(contents->item.size, 1024) << one.name;
        EXPECT_EQ(contents->item.version.content, content) << one.name;
        EXPECT_EQ(contents->item.version.metadata, "a.txt\n" + head) << one.name;
    }
}

TEST_F(Providing, TwoDownloadsOfOneFileGetTwoNames) {
    const auto id = world.service.file("a.txt", "a");
    Caught<std::expected<Contents, provider::Error>> one, two;
    provider.fetchContents("id:" + id, one.hand());
    provider.fetchContents("id:" + id, two.hand());
    const auto first = settle(world, one);
    const auto second = settle(world, two);
    ASSERT_TRUE(first && first->has_value());
    ASSERT_TRUE(second && second->has_value());
    EXPECT_NE((*first)->url, (*second)->url);
    EXPECT_EQ(test_support::read_file((*first)->url), "a");
    EXPECT_EQ(test_support::read_file((*second)->url), "a");
}

TEST_F(Providing, CancellingTheProgressEndsTheDownload) {
    const auto id = world.service.file("a.txt", "a");
    world.executor.hold(std::string(Service::kFile));
    Caught<std::expected<Contents, provider::Error>> answer;
    const auto progress = provider.fetchContents("id:" + id, answer.hand());
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(world.executor.await_held(1));
    progress->cancel();
    EXPECT_EQ(settle(world, answer), std::unexpected(provider::kServerUnreachable));
    world.executor.release();
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(Providing, ADownloadSignedOutIsNotAuthenticated) {
    const auto id = world.service.file("a.txt", "a");
    signOut();
    EXPECT_EQ(fetch("id:" + id), std::unexpected(provider::kNotAuthenticated));
}

// Create.

TEST_F(Providing, ATakenFileNameIsNumbered) {
    world.service.folder("Docs");
    world.service.file("Docs/report.pdf", "old");
    const auto made = create("path:Docs", "report.pdf", "com.adobe.pdf", local("new.pdf", "new"));
    ASSERT_EQ(made.error, std::nullopt);
    ASSERT_TRUE(made.item);
    EXPECT_EQ(made.item->filename, "report 2.pdf");
    EXPECT_EQ(made.pending, 0u);
    EXPECT_FALSE(made.fetch);
    EXPECT_EQ(world.service.at("Docs/report 2.pdf")->contents, "new");
    EXPECT_EQ(world.service.at("Docs/report.pdf")->contents, "old");
    EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/executor/file", "POST /api/executor/file"}));
}

TEST_F(Providing, AFolderWhoseNameIsTaken) {
    world.service.folder("Docs");
    world.service.folder("Docs/Plans");
    const auto existing = create("path:Docs", "Plans", "public.folder");
    ASSERT_EQ(existing.error, std::nullopt);
    ASSERT_TRUE(existing.item);
    EXPECT_EQ(existing.item->identifier, "path:Docs/Plans");
    EXPECT_FALSE(world.service.at("Docs/Plans 2"));

    world.service.file("Docs/Notes", "a file");
    const auto numbered = create("path:Docs", "Notes", "public.folder");
    ASSERT_TRUE(numbered.item);
    EXPECT_EQ(numbered.item->filename, "Notes 2");
    EXPECT_TRUE(world.service.at("Docs/Notes 2")->folder);
}

TEST_F(Providing, NineTakenNamesAreNotKept) {
    world.service.fail(std::string(Service::kFile), 409);
    for (const int version : {14, 13, 12}) {
        world.extension->version = version;
        Provider::Progress progress;
        const auto made =
            create(std::string(provider::kRootContainer), "a.txt", "", local("a.txt", "a"), 0, &progress);
        EXPECT_EQ(made.item, std::nullopt);
        EXPECT_EQ(made.error, version >= 13 ? provider::kExcludedFromSync : provider::kCannotSynchronize);
        EXPECT_EQ(progress->total(), 900);
    }
    std::vector<std::string> names;
    for (const auto& request : world.executor.requests())
        if (request.path == Service::kFile && names.size() < 9) names.push_back(request.pairs().at(0).second);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "a 2.txt", "a 3.txt", "a 4.txt", "a 5.txt", "a 6.txt",
                                               "a 7.txt", "a 8.txt", "a 9.txt"}));
}

TEST_F(Providing, CreationsThatSendNothing) {
    world.service.file("link", "x");
    // A symbolic link is never kept, and a parent the folder map does not know is no item.
    EXPECT_EQ(create(std::string(provider::kRootContainer), "link", std::string(kSymbolicLinkType)).error,
              provider::kExcludedFromSync);
    EXPECT_EQ(create("dir:forgotten", "a.txt", "", local("a.txt", "a")).error, provider::kNoSuchItem);
    EXPECT_TRUE(world.executor.requests().empty());
}

TEST_F(Providing, AFileThatMayAlreadyExistIsLookedUp) {
    const auto id = world.service.file("a.txt", "listed");
    const auto root = std::string(provider::kRootContainer);
    const auto found = create(root, "a.txt", "", std::nullopt, provider::kMayAlreadyExist);
    ASSERT_TRUE(found.item);
    EXPECT_EQ(found.item->identifier, "id:" + id);
    EXPECT_EQ(found.error, std::nullopt);

    EXPECT_EQ(create(root, "b.txt", "", std::nullopt, provider::kMayAlreadyExist), Written{});
    EXPECT_TRUE(writes().empty());

    const auto empty = create(root, "b.txt", "", std::nullopt, 0);
    ASSERT_TRUE(empty.item);
    EXPECT_EQ(world.service.at("b.txt")->contents, "");
    EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/executor/file"}));
}

// Modify.

TEST_F(Providing, ARefusedRenameLeavesTheItemWithoutAnError) {
    world.service.file("a.txt", "a");
    auto item = *lookup("id:" + world.service.at("a.txt")->id);
    item.filename = "b.txt";
    for (const int status : {409, 422, 403}) {
        world.service.fail(std::string(Service::kMove), status);
        const auto written = modify(item, item.version, provider::kFilenameField);
        EXPECT_EQ(written.error, std::nullopt) << status;
        ASSERT_TRUE(written.item) << status;
        EXPECT_EQ(written.item->filename, "a.txt") << status;
    }
    world.service.fail(std::string(Service::kMove), 500);
    EXPECT_EQ(modify(item, item.version, provider::kFilenameField).error, provider::kCannotSynchronize);
    EXPECT_EQ(world.logged(), fmt::format("{}wenlox refused an act: refused(500)", kProviderLogged));
    world.service.heal();
    const auto renamed = modify(item, item.version, provider::kFilenameField);
    ASSERT_TRUE(renamed.item);
    EXPECT_EQ(renamed.item->filename, "b.txt");
    EXPECT_EQ(renamed.item->identifier, item.identifier);
}

TEST_F(Providing, AHomeFolderIsNeverRenamed) {
    world.service.folder("Downloads", true);
    auto item = *lookup("path:Downloads");
    item.filename = "Elsewhere";
    const auto written = modify(item, item.version, provider::kFilenameField | provider::kParentField);
    EXPECT_EQ(written.error, std::nullopt);
    ASSERT_TRUE(written.item);
    EXPECT_EQ(written.item->filename, "Downloads");
    EXPECT_TRUE(writes().empty());
}

TEST_F(Providing, ASaveKeptBesideAsksForAFetch) {
    const auto id = world.service.file("a.txt", "a");
    const auto item = *lookup("id:" + id);
    const auto ordinary = modify(item, item.version, provider::kContentsField, local("new", "new"));
    EXPECT_EQ(ordinary.error, std::nullopt);
    EXPECT_FALSE(ordinary.fetch);
    EXPECT_EQ(managed->signals, 0);
    EXPECT_EQ(world.service.at("a.txt")->contents, "new");

    // Based on the contents before that save: someone else's change came first.
    const auto beside = modify(item, item.version, provider::kContentsField, local("newer", "newer"));
    EXPECT_EQ(beside.error, std::nullopt);
    EXPECT_TRUE(beside.fetch);
    EXPECT_EQ(managed->signals, 1);
    EXPECT_EQ(world.service.at("a.txt")->contents, "new");
}

TEST_F(Providing, TheBaseContentVersionTravelsAsExpectedBytes) {
    world.service.file("a.txt", "a");
    // A file listed with neither version: its content version is the folder head.
    world.executor.answer(
        "GET", std::string(Service::kFiles),
        Reply{.body = R"({"tag": "t1", "items": [{"id": "f1", "path": "a.txt", "folder": false}]})"});
    const auto item = *lookup("id:f1");
    ASSERT_EQ(item.version.content, "folder");
    (void)modify(item, item.version, provider::kContentsField, local("new", "new"));
    const auto requests = world.executor.requests();
    const auto save = std::ranges::find(requests, std::string("PUT"), &Recorded::method);
    ASSERT_NE(save, requests.end());
    EXPECT_EQ(save->pairs().at(1), (std::pair<std::string, std::string>{"expected_bytes", "folder"}));

    // Bytes that are not UTF-8 go as U+FFFD.
    (void)modify(item, {"b\xff", "m"}, provider::kContentsField, local("new", "new"));
    const auto again = world.executor.requests();
    EXPECT_EQ(std::ranges::count(again, std::string("PUT"), &Recorded::method), 2);
    const auto last = std::ranges::find(again | std::views::reverse, std::string("PUT"), &Recorded::method);
    EXPECT_EQ(last->pairs().at(1).second, "b\xef\xbf\xbd");
}

TEST_F(Providing, ChangesThatSendNoSave) {
    world.service.folder("Docs");
    const auto id = world.service.file("a.txt", "a");
    const auto folder = *lookup("path:Docs");
    const auto file = *lookup("id:" + id);
    // A folder's contents, or only tags and dates, change nothing on the service.
    const auto contents = modify(folder, folder.version, provider::kContentsField, local("x", "x"));
    EXPECT_EQ(contents.item, folder);
    const auto dates = modify(file, file.version, 8 | 16);
    EXPECT_EQ(dates.item, file);
    EXPECT_EQ(dates.error, std::nullopt);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Providing, AFailedSaveTriesNoRename) {
    const auto id = world.service.file("a.txt", "a");
    auto item = *lookup("id:" + id);
    item.filename = "b.txt";
    world.service.fail(std::string(Service::kFile), 500);
    const auto written =
        modify(item, item.version, provider::kContentsField | provider::kFilenameField, local("new", "new"));
    EXPECT_EQ(written.item, std::nullopt);
    EXPECT_EQ(written.error, provider::kCannotSynchronize);
    EXPECT_EQ(writes(), (std::vector<std::string>{"PUT /api/executor/file"}));
}

TEST_F(Providing, UnknownItemsAndParentsAreNoItems) {
    world.service.file("a.txt", "a");
    provider::Item gone{
        .identifier = "id:nothing", .parent = std::string(provider::kRootContainer), .filename = "x"};
    EXPECT_EQ(modify(gone, {}, provider::kFilenameField).error, provider::kNoSuchItem);
    auto item = *lookup(fmt::format("id:{}", world.service.at("a.txt")->id));
    item.parent = "dir:forgotten";
    EXPECT_EQ(modify(item, item.version, provider::kParentField).error, provider::kNoSuchItem);
    signOut();
    EXPECT_EQ(modify(item, item.version, provider::kParentField).error, provider::kNotAuthenticated);
    EXPECT_TRUE(writes().empty());
}

// Delete.

TEST_F(Providing, AFolderWithSomethingInItNeedsRecursive) {
    world.service.folder("Docs");
    world.service.folder("Docs/Old");
    world.service.file("Docs/a.txt", "a");
    // The folder map keeps Old under another name after a move.
    auto old = *lookup("path:Docs/Old");
    old.filename = "Plans";
    ASSERT_EQ(modify(old, old.version, provider::kFilenameField).item->filename, "Plans");
    ASSERT_EQ(managed->signals, 1);
    ASSERT_FALSE(provider.workspace()->folders().elsewhere().empty());

    EXPECT_EQ(remove("path:Docs"), provider::kDirectoryNotEmpty);
    EXPECT_TRUE(world.service.at("Docs"));
    EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/executor/move"}));

    EXPECT_EQ(remove("path:Docs", provider::kRecursive), std::nullopt);
    EXPECT_FALSE(world.service.at("Docs"));
    EXPECT_FALSE(world.service.at("Docs/a.txt"));
    EXPECT_TRUE(provider.workspace()->folders().elsewhere().empty());
    EXPECT_EQ(managed->signals, 2);
}

TEST_F(Providing, DeletionsTheServiceOrTheWorkspaceRefuse) {
    struct Case {
        std::string_view name;
        int status;  // 0: the service as it is
        std::optional<provider::Error> error;
    };
    world.service.folder("Downloads", true);
    const auto id = world.service.file("a.txt", "a");
    EXPECT_EQ(remove("path:Downloads", provider::kRecursive), provider::kDeletionRejected);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(remove("id:nothing"), std::nullopt);
    EXPECT_TRUE(writes().empty());

    const Case cases[] = {
        {"forbidden", 403, provider::kDeletionRejected},
        {"refused", 500, provider::kCannotSynchronize},
        {"gone already", 404, std::nullopt},
    };
    for (const auto& one : cases) {
        world.service.fail(std::string(Service::kTrash), one.status);
        EXPECT_EQ(remove("id:" + id), one.error) << one.name;
    }
    EXPECT_EQ(managed->signals, 0);
}

// The errors of writes.

TEST(Refusal, OneTable) {
    FilesWorld world;
    struct Case {
        ApiError error;
        int version;
        provider::Error reported;
        std::string_view text;
    };
    const Case cases[] = {
        {{ApiError::refused, 413}, 14, provider::kInsufficientQuota, "refused(413)"},
        {{ApiError::refused, 422}, 14, provider::kExcludedFromSync, "refused(422)"},
        {{ApiError::refused, 422}, 12, provider::kCannotSynchronize, "refused(422)"},
        {{ApiError::refused, 500}, 14, provider::kCannotSynchronize, "refused(500)"},
        {{ApiError::refused, 0}, 14, provider::kCannotSynchronize, "refused(0)"},
        {{ApiError::forbidden}, 14, provider::kNoWritePermission, "forbidden"},
        {{ApiError::cancelled}, 14, provider::kUserCancelled, "cancelled"},
        {{ApiError::signedOut}, 14, provider::kNotAuthenticated, "signedOut"},
        {{ApiError::unreachable}, 14, provider::kServerUnreachable, "unreachable"},
        {{ApiError::notFound}, 14, provider::kNoSuchItem, "notFound"},
    };
    for (const auto& one : cases) {
        world.extension->version = one.version;
        EXPECT_EQ(refusal(one.error), one.reported) << one.text;
        EXPECT_EQ(world.logged(), fmt::format("{}wenlox refused an act: {}", kProviderLogged, one.text));
    }
    world.extension->version = 13;
    EXPECT_EQ(notKept(), provider::kExcludedFromSync);
    world.extension->version = 0;
    EXPECT_EQ(notKept(), provider::kCannotSynchronize);
}

// The system's call sequences, as Finder makes it ask.
using Finder = Providing;

TEST_F(Finder, AFirstVisitThenARenameAMoveAndADeletion) {
    world.service.folder("Docs");
    world.service.folder("Docs/Plans");
    world.service.file("Docs/Plans/p.txt", "plan");
    const auto id = world.service.file("Docs/a.txt", "hello");

    // The working set's anchor, the root's and a folder's items, a lookup and a download.
    auto working = *provider.enumerator(provider::kWorkingSet);
    Caught<std::optional<std::string>> anchor;
    working->currentSyncAnchor(anchor.hand());
    const auto first = settle(world, anchor);
    ASSERT_TRUE(first && *first);

    auto root = std::make_shared<ItemRecorder>();
    (*provider.enumerator(provider::kRootContainer))->enumerateItems(root);
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(root->await());
    ASSERT_EQ(root->items().size(), 1u);
    EXPECT_EQ(root->items()[0].identifier, "path:Docs");

    auto docs = std::make_shared<ItemRecorder>();
    (*provider.enumerator("path:Docs"))->enumerateItems(docs);
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(docs->await());
    EXPECT_EQ(docs->items().size(), 2u);

    auto file = *lookup("id:" + id);
    const auto downloaded = fetch("id:" + id);
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_EQ(test_support::read_file(downloaded->url), "hello");

    // A rename of the file, a move of the folder, a deletion.
    file.filename = "b.txt";
    ASSERT_EQ(modify(file, file.version, provider::kFilenameField).item->filename, "b.txt");
    auto plans = *lookup("path:Docs/Plans");
    plans.parent = std::string(provider::kRootContainer);
    const auto moved = modify(plans, plans.version, provider::kParentField);
    ASSERT_TRUE(moved.item);
    EXPECT_EQ(moved.item->identifier, "path:Docs/Plans");
    EXPECT_EQ(moved.item->parent, provider::kRootContainer);
    EXPECT_EQ(managed->signals, 1);
    EXPECT_TRUE(world.service.at("Plans/p.txt"));
    EXPECT_EQ(remove("id:" + id), std::nullopt);

    // The signal brings the changes since the anchor: the moved folder under its kept identifier, its file at
    // the new path, and the deleted file gone.
    auto changes = std::make_shared<ChangeRecorder>();
    working->enumerateChanges(changes, **first);
    ASSERT_TRUE(world.step());
    ASSERT_TRUE(changes->await());
    std::vector<std::string> paths;
    for (const auto& batch : changes->updates())
        for (const auto& item : batch)
            paths.push_back(item.identifier + " " + item.filename + " in " + item.parent);
    const auto p = world.service.at("Plans/p.txt")->id;
    EXPECT_EQ(paths,
              (std::vector<std::string>{"path:Docs/Plans Plans in " + std::string(provider::kRootContainer),
                                        "id:" + p + " p.txt in path:Docs/Plans"}));
    EXPECT_EQ(changes->deletions(), (std::vector<std::vector<std::string>>{{"id:" + id}}));
    EXPECT_EQ(lookup("path:Docs/Plans")->filename, "Plans");
}

}  // namespace
}  // namespace wenloxFiles
