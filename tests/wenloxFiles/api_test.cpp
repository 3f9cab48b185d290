#include "wenloxFiles/api.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/fd.hpp"
#include "mac/installed.hpp"
#include "support/executor.hpp"
#include "support/fake_extension.hpp"
#include "support/stand_ins.hpp"
#include "support/workspace_service.hpp"
#include "wenloxFiles/host.hpp"

namespace wenloxFiles {
namespace {

using namespace std::chrono_literals;
using test_support::Executor;
using test_support::Recorded;
using test_support::Reply;
using test_support::WorkspaceService;

// The answer an operation gave, with the thread it came on.
template <class Value>
struct Answered {
    std::expected<Value, ApiError> answer;
    std::thread::id thread;
};

// Runs one operation and waits (at most ten seconds of real time) for its one answer.
template <class Value, class Start>
std::optional<Answered<Value>> answer_of(Start start) {
    auto promise = std::make_shared<std::promise<Answered<Value>>>();
    auto future = promise->get_future();
    start([promise](std::expected<Value, ApiError> answer) {
        promise->set_value({std::move(answer), std::this_thread::get_id()});
    });
    if (future.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return future.get();
}

ApiError error(ApiError::Case kind, int status = 0) {
    return {kind, status};
}

// A loopback service and an `Api` paired with it through the desktop program's computer.json under a
// temporary home.
struct ApiTest : ::testing::Test {
    test_support::TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    mac::Installed<mac::provider::Extension> extension{std::make_unique<test_support::FakeExtension>()};
    Executor executor;
    WorkspaceService service{executor};

    void SetUp() override { pair(service.token()); }

    void pair(const std::string& token) {
        const auto file = pairingFile();
        ASSERT_TRUE(file);
        test_support::write_file(*file, R"({"schema":1,"pairing":{"token":")" + token + R"(","api":")" +
                                            executor.api() + R"(","user":"u1"}})");
    }

    Api api(ApiLimits limits = {}) { return Api{service.workspace(), limits, {executor.api()}}; }

    std::filesystem::path local(std::string_view name, std::string_view bytes) {
        return test_support::write_file(dir.path() / "local" / name, bytes);
    }
};

TEST_F(ApiTest, DownloadsAFileWithItsVersionsAndTheNameEncodedForAQuery) {
    service.folder("Notes");
    service.file("Notes/a+b c.txt", "plus and space");
    const auto kept = *service.at("Notes/a+b c.txt");
    auto client = api();
    const auto to = dir.path() / "got.txt";
    auto progress = mac::provider::progress(Api::kProgressUnits);

    const auto fetched =
        answer_of<Fetched>([&](auto done) { client.fetch("Notes/a+b c.txt", to, progress, done); });
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(fetched->answer) << text(fetched->answer.error());
    EXPECT_EQ(*fetched->answer, (Fetched{kept.head, kept.bytes}));
    EXPECT_NE(fetched->thread, std::this_thread::get_id());
    EXPECT_EQ(test_support::read_file(to), "plus and space");
    EXPECT_DOUBLE_EQ(progress->fraction(), 1.0);

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Recorded& sent = requests[0];
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, WorkspaceService::kFile);
    EXPECT_EQ(sent.query, "path=Notes%2Fa%2Bb%20c.txt");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + service.token());
    EXPECT_EQ(sent.header("X-Workspace-Id"), service.workspace());
    EXPECT_EQ(sent.header("X-Wenlox-Executor"), std::nullopt);
    // Nothing else is left beside the file.
    EXPECT_EQ(test_support::names_in(dir.path()), (std::vector<std::string>{".config", "got.txt"}));
}

TEST_F(ApiTest, ADownloadTellsItsBytesAsTheyArriveInTheFileThatBecomesTheDestination) {
    // Written out in larger pieces than come: of a size no piece divides, every byte in its place.
    std::string contents((3 << 20) + 5, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<char>(i * 131 % 251);
    service.file("big.bin", contents);
    auto client = api();
    const auto to = dir.path() / "big.bin";
    std::mutex mutex;
    std::vector<std::uint64_t> told;
    std::optional<base::Fd> partial;
    const auto fetched = answer_of<Fetched>([&](auto done) {
        client.fetch("big.bin", to, nullptr, done,
                     [&](const std::filesystem::path& file, std::uint64_t bytes) {
                         std::lock_guard hold{mutex};
                         if (!partial) partial.emplace(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                         EXPECT_EQ(file.parent_path(), dir.path());
                         EXPECT_EQ(std::filesystem::file_size(file), bytes);
                         told.push_back(bytes);
                     });
    });
    ASSERT_TRUE(fetched && fetched->answer);
    std::lock_guard hold{mutex};
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::ranges::is_sorted(told));
    EXPECT_EQ(told.back(), contents.size());
    // What was read as it came is the destination itself.
    ASSERT_TRUE(partial && partial->open());
    struct stat seen {
    }, destination{};
    ASSERT_EQ(::fstat(partial->get(), &seen), 0);
    ASSERT_EQ(::stat(to.c_str(), &destination), 0);
    EXPECT_EQ(seen.st_ino, destination.st_ino);
    EXPECT_EQ(test_support::read_file(to), contents);
}

TEST_F(ApiTest, ADownloadTellsTheBytesThatCameWhileTheRestIsAwaited) {
    // Fewer bytes than a download gathers before writing them out, then the answer stays open.
    const std::string part(200 << 10, 'p');
    executor.answer(
        "GET", std::string(WorkspaceService::kFile),
        Reply{.body = part, .content_type = "application/octet-stream", .ending = Reply::Ending::open});
    auto client = api({.session = 5s, .read = 5s, .write = 5s});
    const auto to = dir.path() / "part.bin";
    std::mutex mutex;
    std::vector<std::uint64_t> told;
    const auto fetched = answer_of<Fetched>([&](auto done) {
        client.fetch("part.bin", to, nullptr, done,
                     [&](const std::filesystem::path& file, std::uint64_t bytes) {
                         std::lock_guard hold{mutex};
                         EXPECT_EQ(std::filesystem::file_size(file), bytes);
                         told.push_back(bytes);
                         // Only once they were told does the service end its answer.
                         if (bytes == part.size()) executor.release();
                     });
    });
    ASSERT_TRUE(fetched && fetched->answer) << (fetched ? text(fetched->answer.error()) : "no answer");
    std::lock_guard hold{mutex};
    EXPECT_EQ(told, std::vector<std::uint64_t>{part.size()});
    EXPECT_EQ(test_support::read_file(to), part);
}

TEST_F(ApiTest, AsksForTheListingWithTheHeldTagInQuotes) {
    service.folder("Documents", true);
    service.file("Documents/a.txt", "a");
    auto client = api();

    const auto first =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
    ASSERT_TRUE(first && first->answer && *first->answer);
    const Listing& listing = **first->answer;
    EXPECT_EQ(listing.tag, service.tag());
    ASSERT_EQ(listing.items.size(), 2u);
    EXPECT_EQ(listing.items[0].path, "Documents");
    EXPECT_EQ(listing.items[0].home, true);
    EXPECT_TRUE(listing.items[0].folder);
    EXPECT_EQ(listing.items[1].path, "Documents/a.txt");
    EXPECT_EQ(listing.items[1].size, 1);

    const auto same =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(listing.tag, done); });
    ASSERT_TRUE(same && same->answer);
    EXPECT_EQ(*same->answer, std::nullopt);

    service.file("Documents/b.txt", "b");
    const auto changed =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(listing.tag, done); });
    ASSERT_TRUE(changed && changed->answer && *changed->answer);
    EXPECT_EQ((*changed->answer)->items.size(), 3u);

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);
    EXPECT_EQ(requests[1].header("If-None-Match"), "\"" + listing.tag + "\"");
    EXPECT_EQ(requests[1].query, "");
}

TEST_F(ApiTest, StatusesMapAsTheTableSays) {
    service.folder("A");
    const std::vector<std::pair<int, ApiError>> table = {
        {401, error(ApiError::signedOut)},    {403, error(ApiError::forbidden)},
        {404, error(ApiError::notFound)},     {410, error(ApiError::notFound)},
        {409, error(ApiError::refused, 409)}, {500, error(ApiError::refused, 500)},
    };
    auto client = api();
    for (const auto& [status, expected] : table) {
        service.fail(std::string(WorkspaceService::kFiles), status);
        service.fail(std::string(WorkspaceService::kMove), status);
        service.fail(std::string(WorkspaceService::kFile), status);
        const auto listed =
            answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
        const auto moved = answer_of<Entry>([&](auto done) { client.move("A", "B", true, done); });
        const auto fetched =
            answer_of<Fetched>([&](auto done) { client.fetch("A/x", dir.path() / "x", nullptr, done); });
        ASSERT_TRUE(listed && moved && fetched);
        EXPECT_EQ(listed->answer, std::unexpected(expected)) << status;
        EXPECT_EQ(moved->answer, std::unexpected(expected)) << status;
        EXPECT_EQ(fetched->answer, std::unexpected(expected)) << status;
    }
    EXPECT_EQ(text(error(ApiError::refused, 409)), "refused(409)");
    EXPECT_EQ(text(error(ApiError::signedOut)), "signedOut");
    EXPECT_EQ(text(error(ApiError::unreachable)), "unreachable");
    EXPECT_EQ(text(error(ApiError::notFound)), "notFound");
    EXPECT_EQ(text(error(ApiError::forbidden)), "forbidden");
    EXPECT_EQ(text(error(ApiError::cancelled)), "cancelled");
}

TEST_F(ApiTest, AnAnswerThatDoesNotDecodeIsARefusal) {
    struct Case {
        std::string name;
        std::string method;
        std::string_view path;
        Reply reply;
        ApiError expected;
    };
    const std::vector<Case> cases = {
        {"a listing without tag", "GET", WorkspaceService::kFiles, Reply{.body = R"({"items":[]})"},
         error(ApiError::refused, 200)},
        {"a listing not JSON", "GET", WorkspaceService::kFiles, Reply{.body = "<html>"},
         error(ApiError::refused, 200)},
        {"204 to the listing", "GET", WorkspaceService::kFiles, Reply{.status = 204, .body = ""},
         error(ApiError::refused, 204)},
        {"204 to a move", "POST", WorkspaceService::kMove, Reply{.status = 204, .body = ""},
         error(ApiError::refused, 0)},
        {"an entry of the wrong type", "POST", WorkspaceService::kMove,
         Reply{.body = R"({"path":"B","folder":"yes"})"}, error(ApiError::refused, 0)},
        {"a trash count as text", "POST", WorkspaceService::kTrash, Reply{.body = R"({"trashed":"1"})"},
         error(ApiError::refused, 0)},
    };
    auto client = api();
    for (const auto& c : cases) {
        executor.answer(c.method, std::string(c.path), c.reply);
        std::optional<ApiError> got;
        if (c.path == WorkspaceService::kFiles) {
            const auto answered =
                answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
            ASSERT_TRUE(answered);
            if (!answered->answer) got = answered->answer.error();
        } else if (c.path == WorkspaceService::kMove) {
            const auto answered = answer_of<Entry>([&](auto done) { client.move("A", "B", true, done); });
            ASSERT_TRUE(answered);
            if (!answered->answer) got = answered->answer.error();
        } else {
            const auto answered = answer_of<Trashed>([&](auto done) { client.trash("A", true, done); });
            ASSERT_TRUE(answered);
            if (!answered->answer) got = answered->answer.error();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(ApiTest, AListingPassesOverWhatCanBeNoNameAndKeepsTheRest) {
    const std::pair<std::string_view, std::string> bad[] = {
        {"no folder", R"({"path": "b"})"},
        {"an empty path", R"({"path": "", "folder": true})"},
        {"a climb", R"({"path": "a/../b", "folder": false})"},
        {"a leading slash", R"({"path": "/b", "folder": false})"},
        {"an empty component", R"({"path": "a//b", "folder": false})"},
        {"half a surrogate pair", R"({"path": "b\ud800.txt", "folder": false})"},
        {"a low half alone", R"({"path": "b\udc00\ud800\udc00.txt", "folder": false})"},
        {"a byte that is no UTF-8", "{\"path\": \"b\xff.txt\", \"folder\": false}"},
        {"a NUL", R"({"path": "b\u0000", "folder": false})"},
        {"a name too long", R"({"path": "a/)" + std::string(256, 'n') + R"(", "folder": false})"},
    };
    auto client = api();
    for (const auto& [name, entry] : bad) {
        executor.answer("GET", std::string(WorkspaceService::kFiles),
                        Reply{.body = R"({"tag":"t","items":[{"path":"a","folder":true},)" + entry +
                                      R"(,{"path":"a/\u00e9t\u00e9 \ud83d\ude00.txt","folder":false}]})"});
        const auto answered =
            answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
        ASSERT_TRUE(answered) << name;
        ASSERT_TRUE(answered->answer && *answered->answer) << name;
        const Listing& listing = **answered->answer;
        ASSERT_EQ(listing.items.size(), 2u) << name;
        EXPECT_EQ(listing.items[1].path, "a/\u00e9t\u00e9 \U0001F600.txt") << name;
        EXPECT_EQ(listing.skipped.size(), 1u) << name;
    }
}

TEST_F(ApiTest, ADownloadIsCutPastItsListedSizeAndFailsShortOfIt) {
    const struct {
        std::string_view name;
        std::string body;
        bool fetched;
    } cases[] = {
        {"as listed", "alpha", true},
        {"grown a little", "alpha and a little more", true},
        {"far larger", std::string(3 << 20, 'x'), false},
        {"short", "alp", false},
        {"empty", "", false},
    };
    auto client = api();
    for (const auto& [name, body, fetched] : cases) {
        executor.answer("GET", std::string(WorkspaceService::kFile),
                        Reply{.body = body, .content_type = "application/octet-stream"});
        const auto to = dir.path() / "fetched.txt";
        std::filesystem::remove(to);
        const auto answered = answer_of<Fetched>(
            [&](auto done) { client.fetch("a.txt", to, nullptr, done, nullptr, std::uint64_t{5}); });
        ASSERT_TRUE(answered) << name;
        EXPECT_EQ(answered->answer.has_value(), fetched) << name;
        EXPECT_EQ(std::filesystem::exists(to), fetched) << name;
        if (!fetched) {
            EXPECT_EQ(answered->answer, std::unexpected(error(ApiError::refused))) << name;
        }
    }
    for (const auto& left : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(left.path().filename().string().starts_with(".fetched.txt")) << left.path();
}

TEST_F(ApiTest, AListingLargerThanIsTakenAndAnAnswerThatDripsPastItsDeadlineFail) {
    auto client = api({.session = 2s, .read = 2s, .write = 2s, .total = 400ms, .listing = 1024});
    executor.answer("GET", std::string(WorkspaceService::kFiles),
                    Reply{.body = R"({"tag":"t","items":[)" + std::string(2048, ' ') + "]}"});
    const auto large =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
    ASSERT_TRUE(large);
    EXPECT_EQ(large->answer, std::unexpected(error(ApiError::refused)));

    executor.answer("GET", std::string(WorkspaceService::kFiles),
                    Reply{.body = R"({"tag":"t","items":[]})" + std::string(200, ' '), .trickle = 20ms});
    const auto dripping =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
    ASSERT_TRUE(dripping);
    EXPECT_EQ(dripping->answer, std::unexpected(error(ApiError::unreachable)));
}

TEST_F(ApiTest, ADownloadWithoutVersionHeadersAnswersEmptyTexts) {
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    Reply{.body = "bytes", .headers = {{"X-Wenlox-Bytes", "b9"}}});
    auto client = api();
    const auto fetched =
        answer_of<Fetched>([&](auto done) { client.fetch("a.txt", dir.path() / "a.txt", nullptr, done); });
    ASSERT_TRUE(fetched && fetched->answer);
    EXPECT_EQ(*fetched->answer, (Fetched{"", "b9"}));
}

TEST_F(ApiTest, AFailedDownloadLeavesTheDestinationAsItWas) {
    const auto to = local("kept.txt", "the member's copy");
    auto client = api();
    const auto fetched =
        answer_of<Fetched>([&](auto done) { client.fetch("missing.txt", to, nullptr, done); });
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->answer, std::unexpected(error(ApiError::notFound)));
    EXPECT_EQ(test_support::read_file(to), "the member's copy");
    EXPECT_EQ(test_support::names_in(to.parent_path()), std::vector<std::string>{"kept.txt"});
}

TEST_F(ApiTest, UploadsNewFilesAndSavesChangedOnes) {
    service.folder("Docs");
    auto client = api();

    const auto empty =
        answer_of<Entry>([&](auto done) { client.make("Docs/empty.txt", std::nullopt, nullptr, done); });
    ASSERT_TRUE(empty && empty->answer) << text(empty->answer.error());
    EXPECT_EQ(empty->answer->path, "Docs/empty.txt");
    EXPECT_FALSE(empty->answer->folder);
    EXPECT_EQ(empty->answer->size, 0);

    auto progress = mac::provider::progress(Api::kProgressUnits);
    const std::string bytes(200'000, 'n');
    const auto made = answer_of<Entry>(
        [&](auto done) { client.make("Docs/new.bin", local("new.bin", bytes), progress, done); });
    ASSERT_TRUE(made && made->answer);
    EXPECT_EQ(service.at("Docs/new.bin")->contents, bytes);
    EXPECT_DOUBLE_EQ(progress->fraction(), 1.0);

    const auto opened = *made->answer->bytes;
    const auto saved = answer_of<Saved>(
        [&](auto done) { client.save("Docs/new.bin", local("v2", "second"), opened, nullptr, done); });
    ASSERT_TRUE(saved && saved->answer);
    EXPECT_FALSE(saved->answer->beside);
    EXPECT_EQ(saved->answer->item->bytes, service.at("Docs/new.bin")->bytes);
    EXPECT_EQ(service.at("Docs/new.bin")->contents, "second");

    // Based on a version the service no longer has: kept beside the file.
    const auto beside = answer_of<Saved>(
        [&](auto done) { client.save("Docs/new.bin", local("v3", "third"), opened, nullptr, done); });
    ASSERT_TRUE(beside && beside->answer);
    EXPECT_TRUE(beside->answer->beside);
    EXPECT_EQ(beside->answer->item->path, "Docs/new.bin 2");

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[2].method, "PUT");
    EXPECT_EQ(requests[2].query, "path=Docs%2Fnew.bin&expected_bytes=" + opened + "&file_browser=true");
    EXPECT_EQ(requests[2].body, "second");
}

TEST_F(ApiTest, FoldersMovesAndTrashesSendTheirJson) {
    service.folder("Old");
    service.file("Old/a.txt", "a");
    service.file("b.txt", "b");
    auto client = api();

    const auto made = answer_of<Entry>([&](auto done) { client.makeFolder("New", done); });
    ASSERT_TRUE(made && made->answer);
    EXPECT_TRUE(made->answer->folder);
    const auto moved_folder = answer_of<Entry>([&](auto done) { client.move("Old", "New/Old", true, done); });
    ASSERT_TRUE(moved_folder && moved_folder->answer);
    EXPECT_EQ(moved_folder->answer->path, "New/Old");
    EXPECT_TRUE(service.at("New/Old/a.txt"));
    const auto moved_file = answer_of<Entry>([&](auto done) { client.move("b.txt", "c.txt", false, done); });
    ASSERT_TRUE(moved_file && moved_file->answer);
    const auto trashed_file = answer_of<Trashed>([&](auto done) { client.trash("c.txt", false, done); });
    ASSERT_TRUE(trashed_file && trashed_file->answer);
    EXPECT_EQ(trashed_file->answer->trashed, 1);
    const auto trashed_folder = answer_of<Trashed>([&](auto done) { client.trash("New", true, done); });
    ASSERT_TRUE(trashed_folder && trashed_folder->answer);
    EXPECT_EQ(trashed_folder->answer->trashed, 3);

    const auto requests = executor.requests();
    ASSERT_EQ(requests.size(), 5u);
    const auto body = [&](std::size_t i) { return *base::json::parse(requests[i].body); };
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(body(0), base::Json::parse(R"({"path":"New"})"));
    EXPECT_EQ(body(1), base::Json::parse(R"({"path":"Old","new_path":"New/Old","folder":true})"));
    EXPECT_EQ(body(2), base::Json::parse(R"({"path":"b.txt","new_path":"c.txt","folder":false})"));
    EXPECT_EQ(body(3), base::Json::parse(R"({"path":"c.txt","folder":false})"));
    EXPECT_EQ(body(4), base::Json::parse(R"({"path":"New","folder":true})"));
    for (const auto& request : requests)
        EXPECT_EQ(request.query, "") << request.path;
}

TEST_F(ApiTest, ACancelledUploadIsCancelledAndACancelledDownloadUnreachable) {
    service.file("a.txt", "a");
    executor.hold(std::string(WorkspaceService::kFile));
    auto client = api();
    const auto to = local("a.txt", "the member's copy");

    auto upload = mac::provider::progress(Api::kProgressUnits);
    auto download = mac::provider::progress(Api::kProgressUnits);
    std::promise<std::expected<Entry, ApiError>> uploaded;
    std::promise<std::expected<Fetched, ApiError>> downloaded;
    client.make("b.txt", local("b.txt", "b"), upload, [&](auto answer) { uploaded.set_value(answer); });
    client.fetch("a.txt", to, download, [&](auto answer) { downloaded.set_value(answer); });
    ASSERT_TRUE(executor.await_held(2));
    upload->cancel();
    download->cancel();

    auto up = uploaded.get_future();
    auto down = downloaded.get_future();
    ASSERT_EQ(up.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(down.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(up.get(), std::unexpected(error(ApiError::cancelled)));
    EXPECT_EQ(down.get(), std::unexpected(error(ApiError::unreachable)));
    EXPECT_EQ(test_support::read_file(to), "the member's copy");
}

TEST_F(ApiTest, WithoutAPairingNothingLeavesAndEverythingIsSignedOut) {
    const std::vector<std::string> files = {R"({"pairing":null})",
                                            R"({"pairing":{"token":"no_x","api":"x"}})"};
    auto client = api();
    const auto file = local("f", "f");
    for (const auto& written : files) {
        test_support::write_file(*pairingFile(), written);
        std::vector<std::pair<std::optional<ApiError>, std::thread::id>> answers;
        const auto keep = [&](const auto& answer) {
            answers.emplace_back(answer ? std::nullopt : std::optional(answer.error()),
                                 std::this_thread::get_id());
        };
        client.listing(std::nullopt, keep);
        client.fetch("a", dir.path() / "a", nullptr, keep);
        client.make("a", file, nullptr, keep);
        client.save("a", file, "b1", nullptr, keep);
        client.makeFolder("a", keep);
        client.move("a", "b", false, keep);
        client.trash("a", true, keep);
        // Each answered before it returned, on this thread.
        ASSERT_EQ(answers.size(), 7u) << written;
        for (const auto& [answer, thread] : answers) {
            EXPECT_EQ(answer, error(ApiError::signedOut)) << written;
            EXPECT_EQ(thread, std::this_thread::get_id());
        }
    }
    EXPECT_TRUE(executor.requests().empty());
}

TEST_F(ApiTest, ASlowServerIsNotCutOffButASilentOneIs) {
    executor.answer("GET", std::string(WorkspaceService::kFile),
                    Reply{.body = "12345678", .content_type = "application/octet-stream", .trickle = 50ms});
    auto client = api({.session = 2s, .read = 300ms, .write = 300ms});
    const auto slow =
        answer_of<Fetched>([&](auto done) { client.fetch("slow", dir.path() / "slow", nullptr, done); });
    ASSERT_TRUE(slow);
    ASSERT_TRUE(slow->answer) << text(slow->answer.error());
    EXPECT_EQ(test_support::read_file(dir.path() / "slow"), "12345678");

    executor.hold(std::string(WorkspaceService::kFiles));
    const auto silent =
        answer_of<std::optional<Listing>>([&](auto done) { client.listing(std::nullopt, done); });
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->answer, std::unexpected(error(ApiError::unreachable)));
}

TEST(Entry, DecodesStrictlyWhatItKnowsAndWritesBackWhatItHas) {
    struct Case {
        std::string json;
        bool decodes;
    };
    const std::vector<Case> cases = {
        {R"({"path":"a","folder":false})", true},
        {R"({"path":"a","folder":false,"id":null,"size":null,"later":{"x":1}})", true},
        {R"({"id":"7","path":"a/b","folder":false,"head":"h","bytes":"b","size":3,"modified":"m","home":false})",
         true},
        {R"({"folder":false})", false},
        {R"({"path":"a"})", false},
        {R"({"path":"a","folder":0})", false},
        {R"({"path":7,"folder":false})", false},
        {R"({"path":"a","folder":false,"size":"3"})", false},
        {R"({"path":"a","folder":false,"size":1.5})", false},
        {R"({"path":"a","folder":false,"id":7})", false},
        {R"({"path":"a","folder":true,"home":"yes"})", false},
        {R"(["a"])", false},
    };
    for (const auto& c : cases) {
        const auto entry = Entry::from(*base::json::parse(c.json));
        EXPECT_EQ(entry.has_value(), c.decodes) << c.json;
    }

    const auto full = *Entry::from(*base::json::parse(cases[2].json));
    EXPECT_EQ(
        base::json::compact(full.json()),
        R"({"id":"7","path":"a/b","folder":false,"head":"h","bytes":"b","size":3,"modified":"m","home":false})");
    EXPECT_EQ(Entry::from(full.json()), full);
    EXPECT_EQ(base::json::compact((Entry{.path = "a", .folder = true}).json()),
              R"({"path":"a","folder":true})");
}

TEST(Entry, NameAndParentFollowThePathRules) {
    const std::vector<std::tuple<std::string, std::string, std::string>> table = {
        {"", "", ""},       {"a", "a", ""},     {"a/b", "b", "a"}, {"a/b/c.txt", "c.txt", "a/b"},
        {"a/b/", "b", "a"}, {"a//b", "b", "a"}, {"/a", "a", "/"},  {"/", "/", "/"},
    };
    for (const auto& [path, name, parent] : table) {
        const Entry entry{.path = path};
        EXPECT_EQ(entry.name(), name) << path;
        EXPECT_EQ(entry.parent(), parent) << path;
    }
}

TEST(Answers, SavedAndTrashedDecodeAsTheServiceSendsThem) {
    EXPECT_EQ(Saved::from(*base::json::parse(R"({"beside":false})")), (Saved{false, std::nullopt}));
    EXPECT_EQ(Saved::from(*base::json::parse(R"({"beside":true,"item":null})")), (Saved{true, std::nullopt}));
    EXPECT_FALSE(Saved::from(*base::json::parse(R"({"item":{"path":"a","folder":false}})")));
    EXPECT_FALSE(Saved::from(*base::json::parse(R"({"beside":false,"item":{"path":"a"}})")));
    EXPECT_EQ(Trashed::from(*base::json::parse(R"({"trashed":2,"more":1})")), (Trashed{2}));
    EXPECT_FALSE(Trashed::from(*base::json::parse(R"({})")));
    EXPECT_FALSE(Listing::from(*base::json::parse(R"({"tag":"t","items":{}})")));
    EXPECT_EQ(Listing::from(*base::json::parse(R"({"tag":"t","items":[]})")), (Listing{"t", {}}));
}

}  // namespace
}  // namespace wenloxFiles
