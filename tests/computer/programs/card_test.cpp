#include "computer/programs/card.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"
#include "computer/programs/ready.hpp"
#include "computer/signoffs/signoffs.hpp"

namespace computer::programs {
namespace {

using base::Json;

const signoffs::Facts kEditor{.program = "Editor",
                              .developer = "Maker Name",
                              .team = "ABCDE12345",
                              .version = "2.1",
                              .from = "https://example.com/e.zip",
                              .site = "example.com",
                              .size = "12 MB",
                              .where = "~/Applications/Editor.app",
                              .form = "app"};

constexpr std::string_view kEditorCard =
    R"({"class":["installs"],"developer":"Maker Name","form":"app","from":"https://example.com/e.zip",)"
    R"("press":{"kind":"program","label":"Install Editor"},"program":"Editor","site":"example.com",)"
    R"("size":"12 MB","team":"ABCDE12345","version":"2.1","where":"~/Applications/Editor.app"})";
constexpr std::string_view kEditorHash = "75157ad0d4ed58f5bd3d875a196d732977378c0a7de1ded4d0a75dbf06262dee";

TEST(ProgramCard, DrawsTheKnownFactsWithTheirKeysInByteOrder) {
    EXPECT_EQ(drawing("installs", "Install Editor", kEditor), kEditorCard);
    EXPECT_EQ(signoffs::sha256_hex(drawing("installs", "Install Editor", kEditor)), kEditorHash);

    struct Case {
        const char* what;
        signoffs::Facts facts;
        std::string card;
    };
    const std::vector<Case> cases = {
        {"no site: the program stands there",
         {.program = "Editor", .where = "Homebrew"},
         R"({"class":["removes"],"press":{"kind":"program","label":"L"},"program":"Editor","site":"Editor",)"
         R"("where":"Homebrew"})"},
        {"neither", {}, R"({"class":["removes"],"press":{"kind":"program","label":"L"},"site":""})"},
        {"what it replaces and what stays",
         {.program = "E", .site = "s", .replaces = "Editor 1.0 by Old Maker", .stays = "Its data stay."},
         R"({"class":["removes"],"press":{"kind":"program","label":"L"},"program":"E",)"
         R"("replaces":"Editor 1.0 by Old Maker","site":"s","stays":"Its data stay."})"},
        {"escaped as JSON requires and no further",
         {.program = "Ed \"1\"\x1f\\/\u00e9\n"},
         "{\"class\":[\"removes\"],\"press\":{\"kind\":\"program\",\"label\":\"L\"},"
         "\"program\":\"Ed \\\"1\\\"\\u001f\\\\/\u00e9\\n\",\"site\":\"Ed \\\"1\\\"\\u001f\\\\/\u00e9\\n\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawing("removes", "L", c.facts), c.card) << c.what;
}

TEST(ProgramCard, TheHeldAnswerCarriesTheCardItsHashAndTheDocument) {
    const Json held = held_answer("installs", kEditor, "0:abc");
    EXPECT_EQ(base::json::compact(held),
              R"({"success":false,"error":"held",)"
              R"("receipt":"Install Editor waits for the member's approval; nothing was changed.",)"
              R"("record":{"act":"install","subject":"Editor","changed":false,"reason":"held"},)"
              R"("held":{"class":["installs"],"drawing":)" +
                  Json(std::string{kEditorCard}).dump() + R"(,"hash":")" + std::string{kEditorHash} +
                  R"(","doc":"0:abc"}})");

    const Json removal = held_answer("removes", kEditor, "0:abc");
    EXPECT_EQ(removal["receipt"], "Remove Editor waits for the member's approval; nothing was changed.");
    EXPECT_EQ(removal["record"]["act"], "remove");
    // A quotation mark in the name is escaped in the card, and the digest is of the escaped text.
    const Json quoted = held_answer("installs", {.program = "Ed\"itor"}, "0:abc");
    const std::string card = quoted["held"]["drawing"];
    EXPECT_NE(card.find(R"("program":"Ed\"itor")"), std::string::npos) << card;
    EXPECT_EQ(quoted["held"]["hash"], signoffs::sha256_hex(card));
}

TEST(ProgramCard, ASignOffReleasesItsOwnCardOnceAndOnlyWithItsDocument) {
    const std::string doc = doc_of(std::string(64, 'a'));
    const auto signoff = [](std::string_view hash, std::string doc, std::string id) {
        return Json{{"hash", hash}, {"doc", std::move(doc)}, {"id", std::move(id)}};
    };

    EXPECT_FALSE(released(std::nullopt, "installs", kEditor, doc));
    EXPECT_FALSE(released(signoff(kEditorHash, "0:other", "card-doc"), "installs", kEditor, doc));
    // The removal's card has another class and label, so another digest.
    EXPECT_FALSE(released(signoff(kEditorHash, doc, "card-removes"), "removes", kEditor, doc));
    // A fact that changed since the card makes another card.
    signoffs::Facts newer = kEditor;
    newer.version = "2.2";
    EXPECT_FALSE(released(signoff(kEditorHash, doc, "card-newer"), "installs", newer, doc));

    // Spent identifiers are kept for the life of the process, so each run of the test signs with its own.
    const std::string once = "card-" + base::uuid4();
    EXPECT_TRUE(released(signoff(kEditorHash, doc, once), "installs", kEditor, doc));
    EXPECT_FALSE(released(signoff(kEditorHash, doc, once), "installs", kEditor, doc));
    EXPECT_EQ(held_answer("installs", kEditor, doc)["held"]["hash"], kEditorHash);
}

TEST(ProgramCard, TheDocumentIsTheFirstFortyDigits) {
    const std::string digest = "75157ad0d4ed58f5bd3d875a196d732977378c0a7de1ded4d0a75dbf06262dee";
    EXPECT_EQ(doc_of(digest), "0:75157ad0d4ed58f5bd3d875a196d732977378c0a");
    EXPECT_EQ(doc_of(digest).size(), 42u);
    EXPECT_EQ(doc_of(""), "0:");
}

}  // namespace
}  // namespace computer::programs
