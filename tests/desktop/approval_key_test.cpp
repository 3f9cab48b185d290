// The approval key: the key tool played by the stand-in (its exit statuses, a hang, a signal, its absence),
// the member ids and the files they name in a data folder of the test's own, the signed messages byte for
// byte and the wording of acts; then the commands end to end over the key tool's test build, whose
// signatures openssl checks.
#include "desktop/approval_key.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.hpp"
#include "base/proc.hpp"
#include "shell/paths.hpp"
#include "support/bundle.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace desktop::approval_key {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kMember = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kKeyId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kTarget = "16fd2706-8baf-433b-82eb-8c7fada847da";
const fs::path kOpenssl = "/usr/bin/openssl";

std::string failure(const Answer& answer) {
    return answer ? "(answered " + answer->dump() + ")" : answer.error();
}

// A data folder of the test's own.
class ApprovalKeyFiles : public ::testing::Test {
protected:
    test_support::TempDir dir;
    test_support::ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
    fs::path keys_folder = *shell::data_folder(build::kIdentifier) / kFolder;

    fs::path file(std::string_view suffix) const {
        return keys_folder / (std::string(kMember) + std::string(suffix));
    }
    // Whether the folder of the keys was made at all.
    bool touched() const { return fs::exists(keys_folder); }
};

// The stand-in as the key tool.
class ApprovalKeyTool : public ApprovalKeyFiles {
protected:
    test_support::StandIn tool{{"wenlox-key"}};
    Keys keys{30s};
};

TEST_F(ApprovalKeyTool, ExitStatusesAndSignalsBecomeTheirWords) {
    const struct {
        int exit;
        std::string_view said;
    } cases[] = {{2, kStopped}, {3, kNoKey}, {1, kFailed}, {4, kFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit);
        tool.answer({{.exit = c.exit, .out = "ignored\n"}});
        EXPECT_EQ(keys.run({"sign", "k", "r", "bQ=="}), std::unexpected(std::string(c.said)));
    }
    tool.answer({{.out = "  MFkw==\n"}});
    EXPECT_EQ(keys.run({"make", "k"}), "MFkw==");

    const base::tools::Pointed killed{"wenlox-key", test_support::stand_in("kill-self")};
    Keys other{30s};
    EXPECT_EQ(other.run({"status"}), std::unexpected(std::string(kFailed)));
}

TEST_F(ApprovalKeyTool, ATimeLimitEndsAToolThatHangs) {
    tool.answer({{.hang = true}});
    Keys quick{300ms};
    EXPECT_EQ(quick.sign("/k", kEnrolReason, "m"), std::unexpected(std::string(kFailed)));
}

TEST_F(ApprovalKeyTool, SigningHandsTheToolTheKeyTheReasonAndTheMessageInBase64) {
    tool.answer({{.out = "MEUCIQ==\n"}});
    EXPECT_EQ(keys.sign("/keys/a.key", kRemoveReason, std::string("a\0b", 3)), "MEUCIQ==");
    EXPECT_EQ(tool.calls(),
              (std::vector<std::vector<std::string>>{
                  {"sign", "/keys/a.key", std::string(kRemoveReason), base::base64({"a\0b", 3})}}));
}

TEST_F(ApprovalKeyTool, StatusRunsOncePerRunEvenWhenTwoCommandsRaceForIt) {
    tool.answer({{.when = {"status"}, .out = R"({"enclave":true,"biometry":true})", .gate = true}});
    Device first, second;
    std::jthread one{[&] { first = keys.device(); }};
    ASSERT_TRUE(test_support::eventually([&] { return tool.calls().size() == 1; }));
    std::jthread two{[&] { second = keys.device(); }};
    tool.open_gate();
    one.join();
    two.join();
    EXPECT_TRUE(first.enclave && first.biometry && second.enclave && second.biometry);
    EXPECT_EQ(approval_key_status(keys, kMember),
              (Json{{"can", true}, {"key", nullptr}, {"method", "touch_id"}}));
    EXPECT_EQ(tool.calls().size(), 1u);
}

TEST_F(ApprovalKeyTool, StatusReadsOnlyTrueAsTrue) {
    const struct {
        std::string out;
        int exit;
        Json answer;
    } cases[] = {
        {R"({"enclave":true,"biometry":false})", 0, {{"can", true}, {"key", nullptr}, {"method", nullptr}}},
        {R"({"enclave":1,"biometry":"true"})", 0, {{"can", false}, {"key", nullptr}, {"method", nullptr}}},
        {"not json", 0, {{"can", false}, {"key", nullptr}, {"method", nullptr}}},
        {R"({"enclave":true,"biometry":true})", 1, {{"can", false}, {"key", nullptr}, {"method", nullptr}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        tool.answer({{.exit = c.exit, .out = c.out}});
        Keys fresh{30s};
        EXPECT_EQ(approval_key_status(fresh, kMember), c.answer);
    }
}

TEST_F(ApprovalKeyFiles, WithoutTheToolStatusSaysSoAndEveryUseFails) {
    const base::tools::Pointed none{"wenlox-key", dir.path() / "not-there"};
    Keys keys;
    EXPECT_EQ(keys.helper(), std::nullopt);
    EXPECT_EQ(approval_key_status(keys, kMember),
              (Json{{"can", false}, {"key", nullptr}, {"method", nullptr}}));
    write_file(file(".id"), std::string(kKeyId));
    write_file(file(".key"), "key");
    const std::string act =
        Json{{"member", kMember}, {"class", "pays"}, {"drawing", {{"site", "a.com"}}}}.dump();
    EXPECT_EQ(failure(approval_key_make(keys, kMember, "n")), kNoHelper);
    EXPECT_EQ(failure(approval_key_sign(keys, kMember, act)), kNoHelper);
    EXPECT_EQ(failure(approval_key_remove(keys, kMember, kTarget, "n")), kNoHelper);
}

TEST_F(ApprovalKeyTool, TheKeyToolIsFoundOnceAndKeptForTheRun) {
    tool.answer({{.out = "yes"}});
    ASSERT_TRUE(keys.helper());
    const fs::path first = *keys.helper();
    const base::tools::Pointed moved{"wenlox-key", dir.path() / "not-there"};
    EXPECT_EQ(keys.helper(), first);
    EXPECT_EQ(keys.run({"status"}), "yes");
}

TEST(ApprovalMember, TakesTheTwoFormsInEitherCaseAndNothingElse) {
    const std::string canonical = std::string(kMember);
    for (const std::string_view given :
         {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
          "0f8fad5bd9cb469fa16570867728950e", "0F8FAD5BD9CB469FA16570867728950E"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(member(given), canonical);
    }
    for (const std::string_view given :
         {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
          "0f8fad5bd9cb469fa16570867728950", "0f8fad5bd9cb469fa16570867728950g",
          "0f8fad5b-d9cb469f-a165-70867728950e0", " 0f8fad5b-d9cb-469f-a165-70867728950e", ""}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(member(given), std::unexpected(std::string(kNotMember)));
    }
}

TEST_F(ApprovalKeyTool, AMemberInAnyFormNamesTheSameFiles) {
    write_file(file(".id"), "  " + std::string(kKeyId) + "\n");
    write_file(file(".key"), "key");
    tool.answer({{.out = R"({"enclave":true,"biometry":false})"}});
    for (const std::string_view user :
         {"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5bd9cb469fa16570867728950e"}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(approval_key_status(keys, user),
                  (Json{{"can", true}, {"key", kKeyId}, {"method", nullptr}}));
    }
}

TEST_F(ApprovalKeyTool, BadInputFailsBeforeAnyFileIsTouched) {
    const std::string act = Json{{"member", kMember}, {"class", "pays"}, {"drawing", {{"site", "a"}}}}.dump();
    const struct {
        std::string what;
        std::function<Answer()> call;
        std::string_view text;
    } cases[] = {
        {"status with braces", [&] { return approval_key_status(keys, "{" + std::string(kMember) + "}"); },
         kNotMember},
        {"make with 31 digits",
         [&] { return approval_key_make(keys, "0f8fad5bd9cb469fa16570867728950", "n"); }, kNotMember},
        {"keep with a bad key", [&] { return approval_key_keep(kMember, "urn:uuid:" + std::string(kKeyId)); },
         kNotMember},
        {"keep with a bad user", [&] { return approval_key_keep("member", std::nullopt); }, kNotMember},
        {"sign with a bad user", [&] { return approval_key_sign(keys, "x", act); }, kNotMember},
        {"remove with a bad target", [&] { return approval_key_remove(keys, kMember, "7c9e6679", "n"); },
         kNotMember},
        {"an act that is not JSON", [&] { return approval_key_sign(keys, kMember, "{member"); },
         kActDoesNotRead},
        {"another member's act",
         [&] {
             return approval_key_sign(
                 keys, kMember, Json{{"member", kKeyId}, {"class", "pays"}, {"call", Json::object()}}.dump());
         },
         kNotMembersAct},
        {"the member's id in upper case",
         [&] {
             return approval_key_sign(keys, kMember,
                                      Json{{"member", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                                           {"class", "pays"},
                                           {"call", Json::object()}}
                                          .dump());
         },
         kNotMembersAct},
        {"an act with no wording",
         [&] {
             return approval_key_sign(keys, kMember, Json{{"member", kMember}, {"class", "pays"}}.dump());
         },
         kCannotWord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure(c.call()), c.text);
        EXPECT_FALSE(touched());
    }
    EXPECT_EQ(tool.calls().size(), 0u);
}

TEST(ApprovalMessages, HaveTheirLayoutsByteForByte) {
    const std::string der = "public key DER";
    const std::string enrol = enrol_message("ab", der);
    EXPECT_EQ(enrol.size(), 59u);
    EXPECT_EQ(enrol, std::string("wenlox-key-v1\0key.enrol\0ab\0", 27) + base::sha256(der));

    const std::string removal = removal_message("ab", kTarget);
    EXPECT_EQ(removal.size(), 64u);
    EXPECT_EQ(removal, std::string("wenlox-key-v1\0key.remove\0ab\0", 28) + std::string(kTarget));

    for (const std::string_view act : {"", "{}", "{ }"}) {
        const std::string signoff = signoff_message(act);
        EXPECT_EQ(signoff.size(), 50u);
        EXPECT_EQ(signoff, std::string("wenlox-signoff-v1\0", 18) + base::sha256(act));
    }
    EXPECT_NE(signoff_message("{}"), signoff_message("{ }"));
}

TEST(ApprovalWhy, WordsEachShapeAndClass) {
    const Json up_to = {{"amount", "20"}, {"currency", "EUR"}};
    const struct {
        Json act;
        std::string reason;
    } cases[] = {
        {{{"class", "pays"}, {"change", {{"setting", "keys.add"}, {"label", "Ana's phone"}}}},
         "add Ana's phone as a device that approves"},
        {{{"class", "other"}, {"change", {{"setting", "keys.add"}, {"label", "X"}}}},
         "add X as a device that approves"},
        {{{"class", "pays"}, {"change", {{"setting", "ask.pay"}}}}, "stop asking before paying"},
        {{{"class", "agrees"}, {"change", Json::object()}}, "stop asking before accepting terms"},
        {{{"class", "closes"}, {"change", Json::object()}}, "stop asking before deleting an account"},
        {{{"class", "signs_up"}, {"change", Json::object()}}, "stop asking before creating an account"},
        {{{"class", "pays"}, {"ahead", {{"site", "shop.example"}, {"up_to", up_to}}}},
         "pay up to 20 EUR at shop.example"},
        {{{"class", "agrees"}, {"ahead", {{"site", "a.example"}}}}, "accept terms at a.example"},
        {{{"class", "signs_up"}, {"ahead", {{"site", "a.example"}}}}, "create an account at a.example"},
        {{{"class", "whatever"}, {"call", {{"tool", "send_mail"}, {"server", "mail"}}}},
         "approve send_mail on mail"},
        {{{"class", "pays"}, {"drawing", {{"site", "s"}}}}, "pay at s"},
        {{{"class", "erases"}, {"drawing", {{"site", "s"}}}}, "delete s for good"},
        {{{"class", "agrees"}, {"drawing", {{"site", "s"}}}}, "accept terms at s"},
        {{{"class", "closes"}, {"drawing", {{"site", "s"}}}}, "close an account at s"},
        {{{"class", "removes"}, {"drawing", {{"program", "Tool"}}}}, "remove Tool"},
        {{{"class", "installs"}, {"drawing", {{"program", "Tool"}}}}, "install Tool"},
        {{{"class", "signs_up"}, {"drawing", {{"site", "s"}}}}, "create an account at s"},
        // Both shapes: the first in order decides.
        {{{"class", "pays"}, {"drawing", {{"site", "s"}}}, {"change", {{"setting", "x"}}}},
         "stop asking before paying"},
        // A field that is not a string reads as empty.
        {{{"class", "installs"}, {"drawing", Json::object()}}, "install "},
        {{{"class", "pays"}, {"ahead", {{"site", 5}, {"up_to", "20"}}}}, "pay up to   at "},
        // A shape that is not an object is no shape.
        {{{"class", "pays"}, {"change", "x"}, {"call", {{"tool", "t"}, {"server", "s"}}}}, "approve t on s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.act.dump());
        EXPECT_EQ(why(c.act), c.reason);
    }
}

TEST(ApprovalWhy, FailsWhereNoWordingFits) {
    for (const Json& act :
         {Json{{"class", "pays"}, {"drawing", "shop"}}, Json{{"class", "erases"}, {"ahead", {{"site", "s"}}}},
          Json{{"class", "installs"}, {"change", {{"setting", "x"}}}}, Json{{"drawing", {{"site", "s"}}}},
          Json::object(), Json::array()}) {
        SCOPED_TRACE(act.dump());
        EXPECT_EQ(why(act), std::unexpected(std::string(kCannotWord)));
    }
}

TEST(ApprovalWhy, DropsWhatThePromptMustNotShowAndKeeps140Characters) {
    const Json hidden = {{"class", "pays"},
                         {"drawing", {{"site", "evil\u202Emoc.\u200Bexample\x07\u2066\uFEFF\xc2\x85.com"}}}};
    EXPECT_EQ(why(hidden), "pay at evilmoc.example.com");

    // 200 characters of two bytes each after "pay at ": cut to 140 characters, never within one.
    std::string site;
    for (int i = 0; i < 200; ++i)
        site += "\u00e9";
    const auto reason = why(Json{{"class", "pays"}, {"drawing", {{"site", site}}}});
    ASSERT_TRUE(reason);
    EXPECT_EQ(*reason, "pay at " + site.substr(0, 2 * 133));
    // Dropped characters do not count.
    const auto spaced =
        why(Json{{"class", "pays"}, {"drawing", {{"site", std::string(100, '\x01') + site}}}});
    EXPECT_EQ(spaced, reason);
}

TEST_F(ApprovalKeyFiles, KeepRenamesTheNewKeyAndWritesItsIdInCanonicalForm) {
    write_file(file(".new"), "made");
    EXPECT_EQ(approval_key_keep(kMember, "7C9E6679742540DE944BE07FC1F90AE7"), Json(nullptr));
    EXPECT_FALSE(fs::exists(file(".new")));
    EXPECT_EQ(read_file(file(".key")), "made");
    EXPECT_EQ(read_file(file(".id")), kKeyId);
}

TEST_F(ApprovalKeyFiles, KeepWithoutANewKeyFailsWithTheRenamesErrorAndChangesNothing) {
    write_file(file(".key"), "kept");
    write_file(file(".id"), "old id");
    EXPECT_EQ(failure(approval_key_keep(kMember, kKeyId)), "No such file or directory");
    EXPECT_EQ(read_file(file(".key")), "kept");
    EXPECT_EQ(read_file(file(".id")), "old id");
}

TEST_F(ApprovalKeyFiles, KeepWithoutAKeyDropsAllThreeAndMindsNoneMissing) {
    EXPECT_EQ(approval_key_keep(kMember, std::nullopt), Json(nullptr));
    for (std::string_view suffix : {".new", ".key", ".id"})
        write_file(file(suffix), "x");
    write_file(keys_folder / (std::string(kKeyId) + ".key"), "another member's");
    EXPECT_EQ(approval_key_keep(kMember, std::nullopt), Json(nullptr));
    EXPECT_EQ(test_support::names_in(keys_folder), std::vector<std::string>{std::string(kKeyId) + ".key"});
}

TEST_F(ApprovalKeyTool, StatusNamesAKeptKeyOnlyWithItsIdAndItsFile) {
    tool.answer({{.out = R"({"enclave":true,"biometry":false})"}});
    const auto key = [&] { return approval_key_status(keys, kMember).value_or(Json())["key"]; };
    EXPECT_EQ(key(), nullptr);
    write_file(file(".id"), std::string(kKeyId));
    EXPECT_EQ(key(), nullptr);  // no .key
    write_file(file(".key"), "key");
    EXPECT_EQ(key(), Json(kKeyId));
    write_file(file(".id"), " \n\t");
    EXPECT_EQ(key(), nullptr);
    write_file(file(".id"), "");
    EXPECT_EQ(key(), nullptr);
}

TEST_F(ApprovalKeyTool, SignAndRemoveNeedAKeptIdAndPassTheToolsWords) {
    const std::string act = Json{{"member", kMember}, {"class", "pays"}, {"drawing", {{"site", "s"}}}}.dump();
    EXPECT_EQ(failure(approval_key_sign(keys, kMember, act)), kNoKey);
    EXPECT_EQ(failure(approval_key_remove(keys, kMember, kTarget, "n")), kNoKey);
    EXPECT_EQ(tool.calls().size(), 0u);

    write_file(file(".id"), std::string(kKeyId));
    tool.answer({{.exit = 2}});
    EXPECT_EQ(failure(approval_key_sign(keys, kMember, act)), kStopped);
    tool.answer({{.exit = 3}});
    EXPECT_EQ(failure(approval_key_remove(keys, kMember, kTarget, "n")), kNoKey);
    EXPECT_EQ(tool.calls().at(0).at(2), "pay at s");
    EXPECT_EQ(tool.calls().at(1).at(2), kRemoveReason);
}

TEST_F(ApprovalKeyTool, MakeRefusesAPublicKeyThatIsNotBase64) {
    tool.answer({{.when = {"make"}, .out = "not base64!"}});
    EXPECT_EQ(failure(approval_key_make(keys, kMember, "n")), kNotBase64);
    EXPECT_EQ(tool.calls().size(), 1u);
}

// The commands over the key tool's test build, laid beside a program of the test's own.
class ApprovalKeyEndToEnd : public ApprovalKeyFiles {
protected:
    test_support::FakeBundle bundle{{.key_tool = test_support::test_build("wenlox-key")}};
    Keys keys;

    // Whether openssl finds the signature (base64) to be the public key's (base64 DER) over the message.
    bool verifies(std::string_view public_key, std::string_view message, std::string_view signature) {
        const fs::path key_file = write_file(dir.path() / "public.der", *base::unbase64(public_key));
        const fs::path message_file = write_file(dir.path() / "message", message);
        const fs::path signature_file =
            write_file(dir.path() / "signature", base::unbase64(signature).value_or(""));
        const auto check =
            base::proc::run({.program = kOpenssl,
                             .args = {"dgst", "-sha256", "-verify", key_file.string(), "-keyform", "DER",
                                      "-signature", signature_file.string(), message_file.string()},
                             .limit = 60s});
        return check.ok() && check.out == "Verified OK\n";
    }
};

TEST_F(ApprovalKeyEndToEnd, MakeKeepSignAndRemoveGiveSignaturesOpensslAccepts) {
    EXPECT_EQ(approval_key_status(keys, kMember),
              (Json{{"can", true}, {"key", nullptr}, {"method", nullptr}}));

    const auto made = approval_key_make(keys, kMember, "nonce-1");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ((*made)["kind"], "mac");
    EXPECT_TRUE((*made)["label"].is_string());
    EXPECT_EQ((*made)["method"], nullptr);
    const std::string public_key = (*made)["public_key"].get<std::string>();
    ASSERT_TRUE(base::unbase64(public_key));
    EXPECT_TRUE(verifies(public_key, enrol_message("nonce-1", *base::unbase64(public_key)),
                         (*made)["signature"].get<std::string>()));
    EXPECT_TRUE(fs::is_regular_file(file(".new")));
    EXPECT_EQ(approval_key_status(keys, kMember).value_or(Json())["key"], nullptr);

    ASSERT_EQ(approval_key_keep(kMember, kKeyId), Json(nullptr));
    EXPECT_EQ(approval_key_status(keys, kMember).value_or(Json())["key"], Json(kKeyId));

    // Hashed as passed: the spacing is the page's.
    const std::string act =
        R"({"member": ")" + std::string(kMember) + R"(", "class":"pays", "drawing":{"site":"s"}})";
    const auto signed_off = approval_key_sign(keys, kMember, act);
    ASSERT_TRUE(signed_off) << signed_off.error();
    EXPECT_EQ((*signed_off)["key"], Json(kKeyId));
    EXPECT_EQ((*signed_off)["hash"], Json(base::sha256_hex(act)));
    EXPECT_TRUE(verifies(public_key, signoff_message(act), (*signed_off)["sig"].get<std::string>()));

    const auto removed = approval_key_remove(keys, kMember, "16FD27068BAF433B82EB8C7FADA847DA", "n2");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ((*removed)["by"], Json(kKeyId));
    EXPECT_TRUE(verifies(public_key, removal_message("n2", kTarget), (*removed)["sig"].get<std::string>()));
}

TEST_F(ApprovalKeyEndToEnd, AMemberWhoCancelsStopsTheMakeAndItsKeyFileStays) {
    const test_support::ScopedEnv cancelled{"WENLOX_KEY_PRESENCE", "LocalAuthentication -2"};
    EXPECT_EQ(failure(approval_key_make(keys, kMember, "n")), kStopped);
    EXPECT_TRUE(fs::is_regular_file(file(".new")));
    EXPECT_FALSE(fs::exists(file(".key")));
}

}  // namespace
}  // namespace desktop::approval_key
