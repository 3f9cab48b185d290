#include "computer/programs/fetch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/https_server.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using computer::programs::fetch;
using computer::programs::FetchRules;
using test_support::HttpsServer;
using test_support::Served;

constexpr std::string_view kTooLarge =
    "Nothing was installed: it is larger than wenlox will fetch; the member can download it themselves.";

class ProgramFetch : public testing::Test {
protected:
    // What a fetch of the path came to, and what it kept.
    std::expected<void, std::string> fetched(std::string_view path, FetchRules rules = {}) {
        rules.authorities = server_.authority();
        return fetch(
            server_.base() + std::string{path}, file_, rules,
            [this](std::optional<std::uint64_t> size, std::uint64_t got) { told_.emplace_back(size, got); });
    }

    test_support::TempDir temp_;
    HttpsServer server_{temp_.path()};
    const fs::path file_ = temp_.path() / "download";
    std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>> told_;
};

TEST_F(ProgramFetch, KeepsTheWholeBodyAndTellsItsProgress) {
    const Served served{.length = 3'000'000};
    server_.serve("/tool.zip", served);

    const auto result = fetched("/tool.zip");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(test_support::read_file(file_) == HttpsServer::bytes(served));
    ASSERT_FALSE(told_.empty());
    EXPECT_EQ(told_.back(), (std::pair{std::optional<std::uint64_t>{3'000'000}, std::uint64_t{3'000'000}}));
    for (std::size_t i = 1; i < told_.size(); ++i)
        EXPECT_LT(told_[i - 1].second, told_[i].second);
}

TEST_F(ProgramFetch, RefusesAnAnnouncedLengthOverTheCapBeforeTheFileIsMade) {
    server_.serve("/at-cap", {.length = 1000, .announced = 32'212'254'720});
    server_.serve("/over-cap", {.length = 1000, .announced = 32'212'254'721});

    EXPECT_EQ(fetched("/over-cap"), std::unexpected(std::string{kTooLarge}));
    EXPECT_FALSE(fs::exists(file_));

    // Exactly the cap passes the check; this server then sends only a little of it.
    const auto at_cap = fetched("/at-cap");
    ASSERT_FALSE(at_cap);
    EXPECT_TRUE(at_cap.error().starts_with("Nothing was installed: the download stopped ("))
        << at_cap.error();
    EXPECT_EQ(fs::file_size(file_), 1000u);
}

TEST_F(ProgramFetch, StopsOnceWhatCameOutgrowsTheCap) {
    server_.serve("/unannounced", {.length = 500'000, .chunked = true});

    EXPECT_EQ(fetched("/unannounced", {.most = 100'000}), std::unexpected(std::string{kTooLarge}));
    EXPECT_LE(fs::file_size(file_), 100'000u);
    ASSERT_FALSE(told_.empty());
    EXPECT_EQ(told_.back().first, std::nullopt);
}

TEST_F(ProgramFetch, TellsHowItFailed) {
    server_.serve("/missing", {.status = 404, .length = 10});
    server_.serve("/short", {.length = 100'000, .announced = 200'000});
    server_.serve("/silent", {.length = 1000, .announced = 2000, .then_quiet = true});

    EXPECT_EQ(fetched("/missing"),
              std::unexpected("Nothing was installed: " + server_.base() + "/missing answered 404."));
    EXPECT_FALSE(fs::exists(file_));

    const auto cut = fetched("/short");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Nothing was installed: the download stopped (")) << cut.error();
    EXPECT_TRUE(cut.error().ends_with(").")) << cut.error();

    EXPECT_EQ(fetched("/silent", {.quiet = 300ms}),
              std::unexpected("Nothing was installed: the download stopped (nothing arrived for 300 ms)."));
    EXPECT_EQ(fs::file_size(file_), 1000u);
}

TEST_F(ProgramFetch, CannotBeFetchedWithoutAnAnswerOrFromAServerItCannotTrust) {
    server_.serve("/tool.zip", {.length = 10});
    const auto untrusted = fetch(server_.base() + "/tool.zip", file_, {}, nullptr);
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("Nothing was installed: it could not be fetched ("))
        << untrusted.error();
    EXPECT_FALSE(fs::exists(file_));

    std::string nowhere;
    {
        test_support::TempDir other;
        HttpsServer gone{other.path()};
        nowhere = gone.base();
    }
    const auto unreachable =
        fetch(nowhere + "/tool.zip", file_, {.authorities = server_.authority()}, nullptr);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().starts_with("Nothing was installed: it could not be fetched ("))
        << unreachable.error();
}

TEST_F(ProgramFetch, FollowsRedirectsToHttpsAddressesOnly) {
    const Served served{.length = 5000};
    server_.serve("/real.zip", served);
    server_.redirect("/moved.zip", server_.base() + "/real.zip", 301);
    server_.redirect("/relative.zip", "/real.zip", 307);
    const std::string plain =
        "http://127.0.0.1:" + server_.base().substr(server_.base().rfind(':') + 1) + "/real.zip";
    server_.redirect("/downgraded.zip", plain, 302);

    for (const char* path : {"/moved.zip", "/relative.zip"}) {
        fs::remove(file_);
        const auto result = fetched(path);
        ASSERT_TRUE(result) << path << ": " << result.error();
        EXPECT_TRUE(test_support::read_file(file_) == HttpsServer::bytes(served)) << path;
    }
    fs::remove(file_);
    EXPECT_EQ(fetched("/downgraded.zip"),
              std::unexpected("Nothing was installed: " + server_.base() + "/downgraded.zip answered 302."));
    EXPECT_FALSE(fs::exists(file_));
    std::vector<std::string> asked;
    for (const auto& request : server_.requests())
        asked.push_back(request.path);
    EXPECT_EQ(asked, (std::vector<std::string>{"/moved.zip", "/real.zip", "/relative.zip", "/real.zip",
                                               "/downgraded.zip"}));
}

TEST_F(ProgramFetch, RefusesARedirectToAnotherHostAndSaysWhere) {
    server_.serve("/real.zip", {.length = 5000});
    server_.redirect("/moved.zip", server_.by_another_name() + "/real.zip", 302);
    const std::string port = server_.base().substr(server_.base().rfind(':') + 1);

    EXPECT_EQ(fetched("/moved.zip"),
              std::unexpected("Nothing was installed: " + server_.base() +
                              "/moved.zip sent it on to localhost:" + port +
                              ", and wenlox fetches a program only from the host its address names."));
    EXPECT_FALSE(fs::exists(file_));
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].path, "/moved.zip");
}

}  // namespace
