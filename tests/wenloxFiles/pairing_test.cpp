#include "wenloxFiles/pairing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "computer/core/config.hpp"
#include "mac/installed.hpp"
#include "shell/paths.hpp"
#include "support/fake_extension.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"
#include "wenloxFiles/host.hpp"

namespace wenloxFiles {
namespace {

using test_support::FakeExtension;
using test_support::TempDir;

const std::string kToken = std::string(build::kTokenPrefix) + "secret";
const std::string kOrigin = std::string(build::kApiOrigin);

// A prefix of two other letters and "_".
std::string other_prefix() {
    std::string other(build::kTokenPrefix);
    other[0] = other[0] == 'q' ? 'r' : 'q';
    return other;
}

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(ReadPairing, AcceptsOnlyThePairingTheProgramWrites) {
    struct Case {
        std::string name;
        std::optional<std::string> file;  // none: no file at all
        bool development = false;
        std::optional<Pairing> expected;
    };
    const auto paired = [](const std::string& pairing) {
        return R"({"schema":1,"pairing":)" + pairing + "}";
    };
    const auto with = [&](const std::string& token, const std::string& api) {
        return paired(R"({"token":")" + token + R"(","api":")" + api + R"(","user":"u1"})");
    };
    const std::string prefix(build::kTokenPrefix);
    const std::string loopback(kLoopbackOrigin);
    const std::vector<Case> cases = {
        {"no file", std::nullopt},
        {"not JSON", "{\"pairing\": "},
        {"not an object", "[1]"},
        {"pairing absent", R"({"schema":1})"},
        {"pairing null", paired("null")},
        {"pairing an array", paired(R"(["wx_a","x"])")},
        {"token missing", paired(R"({"api":")" + kOrigin + R"("})")},
        {"token a number", paired(R"({"token":7,"api":")" + kOrigin + R"("})")},
        {"token without the prefix", with(other_prefix() + "secret", kOrigin)},
        {"token with the prefix in capitals", with(upper(prefix) + "secret", kOrigin)},
        {"token the prefix alone", with(prefix, kOrigin), false, Pairing{prefix, kOrigin}},
        {"api missing", paired(R"({"token":")" + kToken + R"("})")},
        {"api not a text", paired(R"({"token":")" + kToken + R"(","api":true})")},
        {"api with a trailing slash", with(kToken, kOrigin + "/")},
        {"api in other letter case", with(kToken, upper(kOrigin))},
        {"api elsewhere", with(kToken, "https://elsewhere.example")},
        {"the service's origin", with(kToken, kOrigin), false, Pairing{kToken, kOrigin}},
        {"loopback in a shipped build", with(kToken, loopback), false, std::nullopt},
        {"loopback in a development build", with(kToken, loopback), true, Pairing{kToken, loopback}},
        {"loopback on another port", with(kToken, "http://127.0.0.1:8001"), true, std::nullopt},
        {"no user", paired(R"({"token":")" + kToken + R"(","api":")" + kOrigin + R"("})"), false,
         Pairing{kToken, kOrigin}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const auto file = dir.path() / "computer.json";
        std::filesystem::remove(file);
        if (c.file) test_support::write_file(file, *c.file);
        EXPECT_EQ(readPairing(file, apiOrigins(c.development)), c.expected) << c.name;
    }
}

TEST(ReadPairing, ReadsTheFileAfreshForEveryCall) {
    TempDir dir;
    const auto file = dir.path() / "computer.json";
    const auto origins = apiOrigins(false);
    test_support::write_file(file, R"({"pairing":{"token":")" + kToken + R"(","api":")" + kOrigin + R"("}})");
    EXPECT_TRUE(readPairing(file, origins));
    test_support::write_file(file, R"({"pairing":null})");
    EXPECT_FALSE(readPairing(file, origins));
}

TEST(ReadPairing, ShippedBuildsAcceptOnlyTheServicesOrigin) {
    EXPECT_EQ(apiOrigins(false), Origins{kOrigin});
    EXPECT_EQ(apiOrigins(true), (Origins{kOrigin, std::string(kLoopbackOrigin)}));
    EXPECT_EQ(apiOrigins(), apiOrigins(build::kDevelopment));
}

TEST(ReadPairing, ReadsTheVeryFileTheDesktopProgramWrites) {
    TempDir dir;
    test_support::ScopedEnv home{"HOME", dir.path().string()};
    test_support::ScopedEnv config_home{"XDG_CONFIG_HOME", std::nullopt};
    mac::Installed<mac::provider::Extension> fake{std::make_unique<FakeExtension>()};
    ASSERT_EQ(hostIdentifier(), computer::kIdentifier);

    const auto programs = computer::config_file(shell::program_folder(computer::kIdentifier));
    ASSERT_EQ(pairingFile(), programs);
    EXPECT_EQ(programs, dir.path() / ".config" / computer::kIdentifier / "computer.json");

    computer::Config config;
    config.pairing = computer::Pairing{kToken, kOrigin, "member"};
    const auto text = computer::serialise(config);
    ASSERT_TRUE(text);
    ASSERT_TRUE(computer::write_config(programs, *text));
    EXPECT_EQ(readPairing(), (Pairing{kToken, kOrigin}));

    computer::changes::unpair(config);
    ASSERT_TRUE(computer::write_config(programs, *computer::serialise(config)));
    EXPECT_EQ(readPairing(), std::nullopt);
}

TEST(Host, RealHomeComesFromTheUserDatabaseElseThePlatform) {
    auto owned = std::make_unique<FakeExtension>();
    auto* fake = owned.get();
    mac::Installed<mac::provider::Extension> installed{std::move(owned)};
    fake->home = "/container/Data";
    fake->homes[getuid() + 1] = "/home/someone-else";
    EXPECT_EQ(realHome(), "/container/Data");
    fake->homes[getuid()] = "/Users/member";
    EXPECT_EQ(realHome(), "/Users/member");
}

TEST(Host, TheHostIdentifierIsTheBundlesTextElseTheDefault) {
    struct Case {
        std::string name;
        std::optional<base::Json> value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, "com.wenlox.desktop"},
        {"a number", base::Json(7), "com.wenlox.desktop"},
        {"a list", base::Json::array({"com.other.app"}), "com.wenlox.desktop"},
        {"empty", base::Json(""), ""},
        {"a text", base::Json("com.other.app"), "com.other.app"},
    };
    for (const auto& c : cases) {
        auto fake = std::make_unique<FakeExtension>();
        if (c.value) fake->plist[std::string(kHostIdentifierKey)] = *c.value;
        mac::Installed<mac::provider::Extension> installed{std::move(fake)};
        EXPECT_EQ(hostIdentifierNow(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace wenloxFiles
