// This build's updater against a loopback HTTPS feed, with packages signed by `minisign` itself under keys
// the test makes.
#include "shell/feed.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "desktop/update.hpp"
#include "shell/minisign.hpp"
#include "shell/release.hpp"
#include "support/fake_app.hpp"
#include "support/https_server.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::read_file;
using test_support::write_file;
using namespace std::chrono_literals;

constexpr std::string_view kMinisign = "/usr/bin/minisign";

void minisign(std::vector<std::string> args) {
    const auto ran = base::proc::run({.program = fs::path{kMinisign}, .args = std::move(args), .limit = 30s});
    ASSERT_TRUE(ran.ok()) << ran.why << ran.err;
}

// A key pair made by minisign, without a password.
struct Keys {
    Keys(const fs::path& folder, std::string name)
        : pub(folder / (name + ".pub")), sec(folder / (name + ".key")) {
        minisign({"-G", "-W", "-f", "-p", pub.string(), "-s", sec.string()});
    }
    // What the build is given: the base64 of the public-key file.
    std::string configured() const { return base::base64(read_file(pub)); }
    // The signature file minisign writes for the bytes (prehashed unless `legacy`), its trusted comment
    // naming the version as scripts/package does.
    std::string sign(const fs::path& folder, std::string_view bytes, bool legacy = false,
                     std::string_view version = "2.0.0", std::string_view platform = kPlatform) const {
        return sign_with(
            folder, bytes, legacy,
            fmt::format("timestamp:1 file:wenlox.tar.gz version:{} platform:{}", version, platform));
    }
    std::string sign_with(const fs::path& folder, std::string_view bytes, bool legacy,
                          std::string comment) const {
        const fs::path file = write_file(folder / "package.bin", bytes);
        const fs::path signature = folder / "package.bin.minisig";
        std::vector<std::string> args{"-S",
                                      "-s",
                                      sec.string(),
                                      "-m",
                                      file.string(),
                                      "-x",
                                      signature.string(),
                                      "-t",
                                      std::move(comment)};
        if (legacy) args.push_back("-l");
        minisign(std::move(args));
        return read_file(signature);
    }
    fs::path pub, sec;
};

// The loopback server keeps the first answer of a path, so each case serves its feed and its package under
// paths of its own (`serve` with a new case number).
class Feed : public ::testing::Test {
protected:
    std::string feed(std::string_view version, std::string_view signature) {
        Json document{{"version", version}, {"notes", "Fixes"}, {"pub_date", "2026-12-01T00:00:00Z"}};
        document["platforms"][std::string{kPlatform}] =
            Json{{"signature", signature}, {"url", server_.base() + package_path()}};
        return document.dump();
    }
    std::string feed_path() const { return "/" + std::to_string(case_) + "/download/latest.json"; }
    std::string package_path() const { return "/" + std::to_string(case_) + "/wenlox.tar.gz"; }
    // Serves a new case: the feed's text (as `feed` makes it for this case), and the package.
    void serve(const std::function<std::string()>& feed_text, std::string package, int status = 200) {
        ++case_;
        const std::string text = feed_text();
        server_.serve(feed_path(), {.status = status, .length = text.size(), .pattern = text});
        server_.serve(package_path(), {.length = package.size(), .pattern = package});
    }
    std::shared_ptr<Updater> updater(std::string running = "1.4.0",
                                     std::optional<fs::path> program = std::nullopt) {
        auto built = feed_updater({.endpoint = server_.base() + feed_path(),
                                   .public_key = keys_.configured(),
                                   .running = std::move(running),
                                   .authorities = server_.authority(),
                                   .limit = 10s,
                                   .most_feed = most_feed_,
                                   .most_package = most_package_,
                                   .cache = dir_.path() / "cache",
                                   .program = std::move(program)});
        EXPECT_TRUE(built) << built.error();
        return built ? *built : nullptr;
    }
    // One whole check of the latest case as the update module runs it, and what it left.
    std::expected<void, std::string> checked(const std::string& running = "1.4.0") {
        test_support::FakeApp app;
        desktop::update::manage(app);
        app.set_updater(updater(running));
        auto outcome = desktop::update::check(app);
        kept_ = desktop::update::waiting(app);
        emitted_ = app.emitted();
        return outcome;
    }

    int case_ = 0;
    test_support::TempDir dir_;
    test_support::HttpsServer server_{dir_.path()};
    Keys keys_{dir_.path(), "release"};
    const std::string package_ = "the new program's package\n";
    std::optional<std::string> kept_;
    std::vector<std::pair<std::string, Json>> emitted_;
    std::size_t most_feed_ = kMostFeed;
    std::uint64_t most_package_ = kMostPackage;
};

// The whole of a file read through its descriptor.
std::string read_through(const base::Fd& file) {
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(file.get(), buffer, sizeof buffer, at);
        if (got <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

TEST_F(Feed, ANewerSignedReleaseIsKeptAndToldWithTheSignedVersion) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature = keys_.sign(dir_.path(), package_, legacy, "1.5.0-rc.1");
        serve([&] { return feed("1.5.0", signature); }, package_);
        EXPECT_TRUE(checked());
        EXPECT_EQ(kept_, "1.5.0-rc.1");
        EXPECT_EQ(emitted_,
                  (std::vector<std::pair<std::string, Json>>{{"update-ready", Json("1.5.0-rc.1")}}));
    }

    // What the updater gives the module: the feed's version and its record, then the package: the version
    // its signature names, and a private file of the cache that has no name, holding the bytes.
    auto release = updater()->check();
    ASSERT_TRUE(release && *release);
    EXPECT_EQ((*release)->version, "1.5.0");
    EXPECT_EQ((*release)->record["notes"], "Fixes");
    auto package = updater()->download(**release);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->version, "1.5.0-rc.1");
    EXPECT_EQ(package->size, package_.size());
    EXPECT_EQ(read_through(package->file), package_);
    struct stat file {};
    ASSERT_EQ(::fstat(package->file.get(), &file), 0);
    EXPECT_EQ(file.st_nlink, 0u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::status(dir_.path() / "cache").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "cache"));
    // Where the program is not known, it cannot replace itself.
    EXPECT_EQ(updater()->installable(), std::unexpected(std::string{release::kNotReplaceable}));
}

// The version that counts is the one the signed package names: a feed announcing a newer version over an
// older package, a package signed for another platform or naming no version, keep nothing.
TEST_F(Feed, APackageSignedForAnOlderVersionOrAnotherPlatformIsRefused) {
    const struct {
        std::string name, signature, error;
    } cases[] = {
        {"older", keys_.sign(dir_.path(), package_, false, "1.3.0"),
         "the update package is version 1.3.0, which is not newer than 1.4.0"},
        {"the running one", keys_.sign(dir_.path(), package_, false, "1.4.0"),
         "the update package is version 1.4.0, which is not newer than 1.4.0"},
        {"another platform", keys_.sign(dir_.path(), package_, false, "2.0.0", "darwin-aarch64"),
         "the update package is for darwin-aarch64, not linux-x86_64"},
        {"no version", keys_.sign_with(dir_.path(), package_, false, "timestamp:1 file:wenlox.tar.gz"),
         std::string{kUnsigned}},
    };
    for (const auto& c : cases) {
        serve([&] { return feed("99.0.0", c.signature); }, package_);
        EXPECT_EQ(checked(), std::unexpected(c.error)) << c.name;
        EXPECT_EQ(kept_, std::nullopt) << c.name;
        EXPECT_TRUE(emitted_.empty()) << c.name;
    }
}

// The feed and the package are each taken up to a bound: past it nothing is kept, and the cache keeps
// nothing of the package either.
TEST_F(Feed, AFeedOrAPackageLargerThanItsBoundKeepsNothing) {
    const std::string signature = keys_.sign(dir_.path(), package_);
    most_package_ = package_.size() - 1;
    serve([&] { return feed("2.0.0", signature); }, package_);
    EXPECT_EQ(checked(), std::unexpected(fmt::format("the update package is larger than the {} bytes taken",
                                                     package_.size() - 1)));
    EXPECT_EQ(kept_, std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir_.path() / "cache"));

    most_package_ = kMostPackage;
    most_feed_ = 64;
    serve([&] { return feed("2.0.0", signature); }, package_);
    EXPECT_EQ(checked(), std::unexpected(std::string{"the update feed is larger than the 64 bytes taken"}));
    EXPECT_EQ(kept_, std::nullopt);
}

TEST_F(Feed, TheSameOrAnOlderVersionKeepsNothing) {
    const std::string signature = keys_.sign(dir_.path(), package_);
    for (const std::string_view version : {"1.4.0", "1.3.9", "1.4.0-rc.2", "1.4.0+build.7", "0.9.0"}) {
        serve([&] { return feed(version, signature); }, package_);
        EXPECT_TRUE(checked()) << version;
        EXPECT_EQ(kept_, std::nullopt) << version;
        EXPECT_TRUE(emitted_.empty()) << version;
    }
    // The package was never fetched.
    ASSERT_EQ(server_.requests().size(), 5u);
    for (const auto& request : server_.requests())
        EXPECT_TRUE(request.path.ends_with("/download/latest.json")) << request.path;
}

TEST_F(Feed, ABadPackageOrSignatureKeepsNothing) {
    const std::string good = keys_.sign(dir_.path(), package_);
    const Keys other{dir_.path(), "other"};
    const std::string by_other = other.sign(dir_.path(), package_);

    std::string changed_byte = package_;
    changed_byte[3] ^= 1;
    // The trusted comment changed after signing: the package still matches, the global signature does not.
    std::string changed_comment = good;
    changed_comment.replace(changed_comment.find("version:2.0.0"), 13, "version:9.0.0");
    // The second line carries the algorithm, the key id and the signature.
    const auto lines = [&](std::size_t drop) {
        std::string out;
        std::size_t at = 0;
        for (std::size_t line = 0; at < good.size(); ++line) {
            const std::size_t end = good.find('\n', at);
            if (line != drop) out += good.substr(at, end - at + 1);
            at = end + 1;
        }
        return out;
    };

    const struct {
        std::string name, package, signature, error;
    } cases[] = {
        {"a changed byte", changed_byte, good, std::string{minisign::kChanged}},
        {"another key", package_, by_other, std::string{minisign::kOtherKey}},
        {"a changed trusted comment", package_, changed_comment, std::string{minisign::kCommentChanged}},
        {"a signature line missing", package_, lines(1), std::string{minisign::kSignatureForm}},
        {"no signature at all", package_, "", std::string{minisign::kSignatureForm}},
        {"a signature not base64", package_, "untrusted comment: x\n!!!\ntrusted comment: y\n!!!\n",
         std::string{minisign::kSignatureForm}},
    };
    for (const auto& c : cases) {
        serve([&] { return feed("2.0.0", c.signature); }, c.package);
        EXPECT_EQ(checked(), std::unexpected(c.error)) << c.name;
        EXPECT_EQ(kept_, std::nullopt) << c.name;
        EXPECT_TRUE(emitted_.empty()) << c.name;
    }
}

TEST_F(Feed, ABadFeedKeepsNothingAndSaysWhy) {
    const std::string signature = keys_.sign(dir_.path(), package_);
    const auto no_platform = [&] {
        Json document = Json::parse(feed("2.0.0", signature));
        document["platforms"].erase(std::string{kPlatform});
        document["platforms"]["darwin-aarch64"] = Json{{"url", "https://x/pkg"}, {"signature", signature}};
        return document.dump();
    };
    const auto no_signature = [&] {
        Json document = Json::parse(feed("2.0.0", signature));
        document["platforms"][std::string{kPlatform}].erase("signature");
        return document.dump();
    };
    const auto text = [](std::string body) { return [body] { return body; }; };

    const struct {
        std::string name;
        std::function<std::string()> body;
        int status;
        std::string error;
    } cases[] = {
        {"not JSON", text("<html>down</html>"), 200, ""},
        {"no version", text(R"({"notes": "x"})"), 200, std::string{kNoVersion}},
        {"a version not a text", text(R"({"version": 2})"), 200, std::string{kNoVersion}},
        {"an array", text(R"(["2.0.0"])"), 200, std::string{kNoVersion}},
        {"a version not semantic", [&] { return feed("2.0", signature); }, 200,
         "the update feed's version \u201c2.0\u201d is not a semantic version"},
        {"no platform entry", no_platform, 200, "the update feed has no package for linux-x86_64"},
        {"no signature", no_signature, 200, "the update feed gives no signature for linux-x86_64"},
        {"an error status", [&] { return feed("2.0.0", signature); }, 503,
         "the update feed answered with status 503"},
    };
    for (const auto& c : cases) {
        serve(c.body, package_, c.status);
        const auto outcome = checked();
        ASSERT_FALSE(outcome) << c.name;
        if (c.error.empty())
            EXPECT_TRUE(outcome.error().starts_with("the update feed is not JSON: ")) << outcome.error();
        else
            EXPECT_EQ(outcome.error(), c.error) << c.name;
        EXPECT_EQ(kept_, std::nullopt) << c.name;
    }

    // Nobody there.
    const auto unreachable = feed_updater({.endpoint = "https://127.0.0.1:1/download/latest.json",
                                           .public_key = keys_.configured(),
                                           .running = "1.4.0"});
    ASSERT_TRUE(unreachable);
    const auto refused = (*unreachable)->check();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("the update feed could not be fetched: ")) << refused.error();
}

// A release's package as scripts/package packs it: its manifest and its program.
std::string release_package(const fs::path& folder, std::string_view program) {
    const fs::path laid = folder / "laid";
    fs::remove_all(laid);
    write_file(laid / "release.json", R"({"version": "2.0.0"})");
    write_file(laid / "wenlox", program);
    fs::permissions(laid / "wenlox", fs::perms::owner_all);
    const fs::path packed = folder / "packed.tar.gz";
    const auto ran =
        base::proc::run({.program = "/usr/bin/tar",
                         .args = {"--format=ustar", "-C", laid.string(), "-czf", packed.string(), "."},
                         .limit = 30s});
    EXPECT_TRUE(ran.ok()) << ran.why << ran.err;
    return read_file(packed);
}

// A package installed once, which left the program older than it named (it carried another program), is
// never fetched or installed again, however it is signed anew; another package of the same version is.
TEST_F(Feed, APackageInstalledOnceIsNeverFetchedAgain) {
    const fs::path program = write_file(dir_.path() / "apps" / "wenlox" / "wenlox", "the running program");
    fs::permissions(program, fs::perms::owner_all);
    write_file(program.parent_path() / "release.json", R"({"version": "1.4.0"})");
    const std::string carried = release_package(dir_.path(), "the same program");
    const std::string signature = keys_.sign(dir_.path(), carried);
    serve([&] { return feed("2.0.0", signature); }, carried);
    {
        auto installing = updater("1.4.0", program);
        auto release = installing->check();
        ASSERT_TRUE(release && *release);
        auto package = installing->download(**release);
        ASSERT_TRUE(package) << package.error();
        ASSERT_TRUE(installing->install(**release, *package));
        EXPECT_EQ(read_file(program), "the same program");
    }
    const std::size_t fetched = server_.requests().size();

    // Started again, still 1.4.0: the feed's package is the one installed, under its signature or another.
    const std::string anew =
        keys_.sign_with(dir_.path(), carried, false,
                        "timestamp:2 file:wenlox.tar.gz version:2.0.0 platform:" + std::string{kPlatform});
    ASSERT_NE(anew, signature);
    for (const std::string& again : {signature, anew}) {
        serve([&] { return feed("2.0.0", again); }, carried);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(checked());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "[update] the package of 2.0.0 was installed already, yet this program is 1.4.0: it is not "
                  "installed again\n");
        EXPECT_EQ(kept_, std::nullopt);
        EXPECT_TRUE(emitted_.empty());
    }
    for (std::size_t at = fetched; at < server_.requests().size(); ++at)
        EXPECT_TRUE(server_.requests()[at].path.ends_with("/download/latest.json"))
            << server_.requests()[at].path;

    const std::string fixed = release_package(dir_.path(), "the program 2.0.0 is");
    serve([&] { return feed("2.0.0", keys_.sign(dir_.path(), fixed)); }, fixed);
    EXPECT_TRUE(checked());
    EXPECT_EQ(kept_, "2.0.0");
}

TEST_F(Feed, TheUpdaterIsNotBuiltFromBadSettings) {
    EXPECT_EQ(feed_updater({.public_key = keys_.configured(), .running = "1.4.0"}).error(), kNoEndpoint);
    EXPECT_EQ(feed_updater({.endpoint = "https://x/", .public_key = "not a key", .running = "1.4.0"}).error(),
              minisign::kKeyForm);
    EXPECT_EQ(feed_updater({.endpoint = "https://x/",
                            .public_key = base::base64("untrusted comment: k\nAAAA\n"),
                            .running = "1.4.0"})
                  .error(),
              minisign::kKeyForm);
    EXPECT_EQ(
        feed_updater({.endpoint = "https://x/", .public_key = keys_.configured(), .running = "one"}).error(),
        "the running version one is not a semantic version");
    // The build's own settings make one.
    EXPECT_TRUE(built_updater());
}

}  // namespace
}  // namespace shell
