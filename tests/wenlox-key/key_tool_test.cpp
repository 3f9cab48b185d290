// The key tool as the desktop program runs it: a child process whose exit status and one line are all it
// says, over the enclave in software (and once as shipped, with no enclave at all). Signatures are checked by
// openssl, which knows nothing of ours.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "support/stand_ins.hpp"
#include "test-builds/soft_enclave.hpp"
#include "wenlox-key/key.hpp"

namespace wenlox_key {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

constexpr auto kAmple = 60s;
constexpr std::size_t kP256PublicKeyDer = 91;
const fs::path kOpenssl = "/usr/bin/openssl";

class KeyTool : public ::testing::Test {
protected:
    test_support::TempDir dir;
    fs::path key_file = dir.path() / "member.key";
    fs::path prompts = dir.path() / "prompts";

    // Runs the tool; checks that standard error stays empty and that standard output is one line when the
    // status is 0 and empty otherwise.
    base::proc::Result run(const fs::path& program, std::vector<std::string> args,
                           std::optional<std::string> presence = std::nullopt) {
        std::vector<std::pair<std::string, std::string>> env = {
            {std::string(test_builds::kPromptsVariable), prompts.string()}};
        if (presence) env.emplace_back(test_builds::kPresenceVariable, *presence);
        auto done =
            base::proc::run({.program = program, .args = std::move(args), .limit = kAmple, .env = env});
        EXPECT_EQ(done.end, base::proc::Result::End::exited) << done.why;
        EXPECT_EQ(done.err, "");
        if (done.code == kDone)
            EXPECT_TRUE(done.out.ends_with('\n') && done.out.find('\n') == done.out.size() - 1) << done.out;
        else
            EXPECT_EQ(done.out, "");
        return done;
    }
    base::proc::Result key(std::vector<std::string> args,
                           std::optional<std::string> presence = std::nullopt) {
        return run(test_support::test_build("wenlox-key"), std::move(args), std::move(presence));
    }

    // The bytes of a line of base64 the tool printed.
    static std::string decoded(const std::string& out) {
        return base::unbase64(out.substr(0, out.size() - 1)).value_or("(not base64)");
    }

    // Whether openssl finds `signature` to be the key's ECDSA signature over the SHA-256 of `message`.
    bool verifies(const fs::path& public_key, std::string_view form, std::string_view message,
                  std::string_view signature) {
        const fs::path message_file = write_file(dir.path() / "message", message);
        const fs::path signature_file = write_file(dir.path() / "signature", signature);
        auto check = base::proc::run(
            {.program = kOpenssl,
             .args = {"dgst", "-sha256", "-verify", public_key.string(), "-keyform", std::string(form),
                      "-signature", signature_file.string(), message_file.string()},
             .limit = kAmple});
        return check.ok() && check.out == "Verified OK\n";
    }

    void openssl(std::vector<std::string> args) {
        auto done = base::proc::run({.program = kOpenssl, .args = std::move(args), .limit = kAmple});
        ASSERT_TRUE(done.ok()) << done.err;
    }
};

mode_t mode_of(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(KeyTool, MakesAPrivateKeyFileWhosePublicKeyVerifiesItsSignatures) {
    write_file(key_file, "an older key");
    ::chmod(key_file.c_str(), 0644);

    auto made = key({"make", key_file.string()});
    ASSERT_EQ(made.code, kDone);
    const std::string public_der = decoded(made.out);
    EXPECT_EQ(public_der.size(), kP256PublicKeyDer);
    EXPECT_NE(read_file(key_file), "an older key");
    EXPECT_EQ(mode_of(key_file), 0600u);
    const fs::path public_key = write_file(dir.path() / "public.der", public_der);

    const std::string message = std::string("approve card \x00\xFF", 15);
    auto signed_ =
        key({"sign", key_file.string(), "Approve the payment to “Acme” — €40", base::base64(message)});
    ASSERT_EQ(signed_.code, kDone);
    EXPECT_TRUE(verifies(public_key, "DER", message, decoded(signed_.out)));
    EXPECT_FALSE(verifies(public_key, "DER", "another message", decoded(signed_.out)));
    EXPECT_EQ(read_file(prompts), "Approve the payment to “Acme” — €40\n");
}

TEST_F(KeyTool, SignsWithAKeyFileOpensslMade) {
    openssl(
        {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key_file.string()});
    const fs::path public_key = dir.path() / "public.pem";
    openssl({"pkey", "-in", key_file.string(), "-pubout", "-out", public_key.string()});

    for (const std::string& message : std::vector<std::string>{"", "x", std::string(60'000, 'm')}) {
        auto signed_ = key({"sign", key_file.string(), "Sign", base::base64(message)});
        ASSERT_EQ(signed_.code, kDone) << message.size();
        EXPECT_TRUE(verifies(public_key, "PEM", message, decoded(signed_.out))) << message.size();
    }
}

TEST_F(KeyTool, RefusesWrongCallsBeforeAskingTheMember) {
    ASSERT_EQ(key({"make", key_file.string()}).code, kDone);
    const std::string k = key_file.string();
    struct Case {
        std::vector<std::string> args;
        Status status;
    };
    const std::vector<Case> cases = {
        {{}, kFailed},
        {{"Status"}, kFailed},
        {{"sign"}, kFailed},
        {{"unknown", k}, kFailed},
        {{"make"}, kFailed},
        {{"make", k, "extra"}, kFailed},
        {{"sign", k, "Sign"}, kFailed},
        {{"sign", k, "Sign", "aGk=", "extra"}, kFailed},
        // The message must be base64 to the letter.
        {{"sign", k, "Sign", "aGk"}, kFailed},
        {{"sign", k, "Sign", "aG k="}, kFailed},
        {{"sign", k, "Sign", "aGk=\n"}, kFailed},
        {{"sign", k, "Sign", "aG\nk="}, kFailed},
        {{"sign", k, "Sign", "a-_="}, kFailed},
        {{"sign", k, "Sign", "aGk=aGk="}, kFailed},
        // A key file that cannot be read is told apart, whatever the message.
        {{"sign", (dir.path() / "missing.key").string(), "Sign", "aGk="}, kNoKey},
        {{"sign", (dir.path() / "missing.key").string(), "Sign", "not base64"}, kNoKey},
        {{"sign", dir.path().string(), "Sign", "aGk="}, kNoKey},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key(c.args).code, c.status) << ::testing::PrintToString(c.args);
    EXPECT_FALSE(fs::exists(prompts));
}

TEST_F(KeyTool, AMemberWhoStopsThePromptIsToldApartFromAFailure) {
    ASSERT_EQ(key({"make", key_file.string()}).code, kDone);
    struct Case {
        std::string presence;
        Status status;
    };
    const std::vector<Case> cases = {
        {"LocalAuthentication -1", kStopped},  // authentication failed
        {"LocalAuthentication -2", kStopped},  // the member cancelled
        {"LocalAuthentication -4", kStopped},  // the system cancelled
        {"LocalAuthentication -9", kStopped},  // the app cancelled
        {"CryptoTokenKit -4", kStopped},       // the member cancelled at the token
        {"LocalAuthentication -3", kFailed},   // the member chose another way in
        {"LocalAuthentication -6", kFailed},   // no biometry here
        {"LocalAuthentication -8", kFailed},   // locked out
        {"CryptoTokenKit -3", kFailed},       {"Other -2", kFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key({"sign", key_file.string(), "Sign", "aGk="}, c.presence).code, c.status) << c.presence;

    write_file(key_file, "not a key");
    EXPECT_EQ(key({"sign", key_file.string(), "Sign", "aGk="}).code, kFailed);
}

TEST_F(KeyTool, StatusIsOneExactLine) {
    EXPECT_EQ(key({"status"}).out, "{\"enclave\":true,\"biometry\":false}\n");
    EXPECT_EQ(key({"status", "ignored", "words"}).out, "{\"enclave\":true,\"biometry\":false}\n");
}

TEST_F(KeyTool, TheShippedToolAnswersAsAMacWithoutAnEnclave) {
    const fs::path shipped = test_support::tool("wenlox-key");
    auto status = run(shipped, {"status"});
    EXPECT_EQ(status.code, kDone);
    EXPECT_EQ(status.out, "{\"enclave\":false,\"biometry\":false}\n");

    EXPECT_EQ(run(shipped, {"make", key_file.string()}).code, kFailed);
    EXPECT_FALSE(fs::exists(key_file));

    write_file(key_file, "a key made elsewhere");
    EXPECT_EQ(run(shipped, {"sign", key_file.string(), "Sign", "aGk="}).code, kFailed);
    EXPECT_EQ(run(shipped, {"sign", (dir.path() / "missing").string(), "Sign", "aGk="}).code, kNoKey);
}

}  // namespace
}  // namespace wenlox_key
