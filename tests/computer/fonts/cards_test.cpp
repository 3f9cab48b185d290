#include "computer/fonts/cards.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"

namespace computer::fonts {
namespace {

using base::Json;

Facts removal() {
    return {.font = "Mono",
            .size = "2 MB",
            .where = "~/Library/Fonts",
            .files = "Mono-Bold.ttf, Mono-Regular.ttf"};
}

TEST(FontCards, DrawsOnlyTheKnownFactsWithTheirKeysInByteOrder) {
    EXPECT_EQ(drawing(kInstalls, "Install Mono", {.font = "Mono", .where = "~/Library/Fonts/Mono.ttf"}),
              R"({"class":["installs"],"font":"Mono","press":{"kind":"font","label":"Install Mono"},)"
              R"("site":"Mono","where":"~/Library/Fonts/Mono.ttf"})");

    const Facts every{.font = "Mono",
                      .style = "Bold",
                      .version = "2.001",
                      .maker = "Maker",
                      .licence = "SIL Open Font License",
                      .embedding = "installable",
                      .from = "design/fonts/Mono.ttf",
                      .size = "1 MB",
                      .where = "~/Library/Fonts/Mono.ttf",
                      .replaces = "nothing; Mono is already yours as Old.ttf",
                      .files = "Mono.ttf"};
    EXPECT_EQ(drawing(kInstalls, title(kInstalls, every), every),
              R"({"class":["installs"],"embedding":"installable","files":"Mono.ttf","font":"Mono",)"
              R"("from":"design/fonts/Mono.ttf","licence":"SIL Open Font License","maker":"Maker",)"
              R"("press":{"kind":"font","label":"Install Mono"},)"
              R"("replaces":"nothing; Mono is already yours as Old.ttf","site":"Mono","size":"1 MB",)"
              R"("style":"Bold","version":"2.001","where":"~/Library/Fonts/Mono.ttf"})");

    const Facts quoted{.font = "Mono \"Q\"\u00e9", .where = "~/Library/Fonts"};
    const std::string card = drawing(kRemoves, title(kRemoves, quoted), quoted);
    EXPECT_EQ(card,
              "{\"class\":[\"removes\"],\"font\":\"Mono \\\"Q\\\"\u00e9\",\"press\":{\"kind\":\"font\","
              "\"label\":\"Remove Mono \\\"Q\\\"\u00e9\"},\"site\":\"Mono \\\"Q\\\"\u00e9\","
              "\"where\":\"~/Library/Fonts\"}");
    EXPECT_EQ(drawing(kRemoves, title(kRemoves, quoted), quoted), card);
}

TEST(FontCards, TheHeldAnswerCarriesTheCardItsHashAndTheDocument) {
    const std::string card =
        R"({"class":["removes"],"files":"Mono-Bold.ttf, Mono-Regular.ttf","font":"Mono",)"
        R"("press":{"kind":"font","label":"Remove Mono"},"site":"Mono","size":"2 MB","where":"~/Library/Fonts"})";
    const Json held = held_answer(kRemoves, removal(), "0:abc");
    EXPECT_EQ(
        base::json::compact(held),
        R"({"success":false,"error":"held",)"
        R"("receipt":"Remove Mono waits for the member's approval; nothing was changed.",)"
        R"("record":{"act":"remove","subject":"Mono","changed":false,"reason":"held"},)"
        R"("held":{"class":["removes"],"drawing":)" +
            Json(card).dump() +
            R"(,"hash":"1360ca08a73b1fc4db17294e34dc1814fa46213e2bc658de4f1656ef2cf5ab36","doc":"0:abc"}})");

    EXPECT_EQ(held_answer(kInstalls, {.font = "Mono"}, "0:abc")["record"]["act"], "install");
    EXPECT_EQ(held_answer(kInstalls, {.font = "Mono"}, "0:abc")["receipt"],
              "Install Mono waits for the member's approval; nothing was changed.");
}

TEST(FontCards, ASignoffReleasesTheExactCardOnce) {
    const Facts facts = removal();
    const std::string hash = base::sha256_hex(drawing(kRemoves, title(kRemoves, facts), facts));
    const std::string doc = doc_of("Mono-Bold.ttf\nMono-Regular.ttf");
    EXPECT_EQ(doc, "0:ab78f2ae6f6a4fb0f956146d41e3cb4087448682");

    const auto signoff = [&](std::string id, std::string given_doc) {
        return Json{{"hash", hash}, {"doc", std::move(given_doc)}, {"id", std::move(id)}};
    };
    EXPECT_FALSE(released(std::nullopt, kRemoves, facts, doc));
    EXPECT_FALSE(released(signoff("", doc), kRemoves, facts, doc));
    EXPECT_FALSE(released(signoff("cards-other-doc", "0:ffff"), kRemoves, facts, doc));
    EXPECT_FALSE(released(signoff("cards-other-class", doc), kInstalls, facts, doc));
    EXPECT_TRUE(released(signoff("cards-once", doc), kRemoves, facts, doc));
    EXPECT_FALSE(released(signoff("cards-once", doc), kRemoves, facts, doc));
}

TEST(FontCards, TheDoneAnswerNamesTheFontAndWhereItWent) {
    EXPECT_EQ(base::json::compact(done("removed", removal(), "Removed Mono.")),
              R"({"success":true,"receipt":"Removed Mono.","record":{"act":"removed","subject":"Mono",)"
              R"("changed":true},"font":"Mono","where":"~/Library/Fonts"})");
}

}  // namespace
}  // namespace computer::fonts
