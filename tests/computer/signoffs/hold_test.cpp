#include "computer/signoffs/hold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "computer/signoffs/signoffs.hpp"

namespace computer::signoffs {
namespace {

using base::Json;
using Classes = std::vector<std::string>;

const std::string kCard = R"({"erase":["~/Documents/Kundin “März”/a.txt"],"count":1})";
const std::string kDoc = "1:0123456789abcdef0123456789abcdef";

Approval approval(std::string drawing = kCard, std::string doc = kDoc) {
    return {std::move(drawing), std::move(doc),
            "Deleting a.txt for good waits for the member's approval; nothing was changed.", "erase",
            "a.txt"};
}

Json signoff(std::string_view id, std::string_view card = kCard) {
    return {{"hash", signoffs::sha256_hex(card)}, {"doc", kDoc}, {"id", id}};
}

TEST(Held, TheAnswerCarriesTheCardItsDigestAndAPlainRecord) {
    const Json answer = held({"erases"}, kCard, kDoc, approval().receipt, "erase", "a.txt");
    EXPECT_EQ(base::json::compact(answer).value(),
              R"({"success":false,"error":"held","receipt":"Deleting a.txt for good waits for the member's )"
              R"(approval; nothing was changed.","record":{"act":"erase","subject":"a.txt","changed":false},)"
              R"("held":{"class":["erases"],"drawing":"{\"erase\":[\"~/Documents/Kundin “März”/a.txt\"],)"
              R"(\"count\":1}","hash":")" +
                  signoffs::sha256_hex(kCard) + R"(","doc":")" + kDoc + R"("}})");
}

TEST(Held, ApprovalsNameTheClassesThatNeedTheMember) {
    const Classes both{"pays", "erases"};
    const struct {
        Json act;
        Classes held;
    } cases[] = {
        {Json::object(), both},
        {{{"approvals", nullptr}}, both},
        {{{"approvals", "pays"}}, both},
        {{{"approvals", Json::array({"pays"})}}, {"pays"}},
        {{{"approvals", Json::array({"erases", "pays", 7})}}, both},
        {{{"approvals", Json::array({"Pays", "erases"})}}, {"erases"}},
        {{{"approvals", Json::array()}}, {}},
        {Json::array(), both},
    };
    for (const auto& c : cases)
        EXPECT_EQ(held_press(both, c.act), c.held) << c.act.dump();
}

// One table over what the act says of approvals and what sign-off it brings.
TEST(Hold, TheOneReleaseRule) {
    enum Signoff { none, accepted, reused };
    const struct {
        Json approvals;  // null: the act has none
        bool needed;
    } approvals[] = {
        {nullptr, true},
        {"erases", true},
        {Json::array(), false},
        {Json::array({"erases"}), true},
        {Json::array({"Erases"}), false},
        {Json::array({"pays"}), false},
    };
    int case_number = 0;
    for (const auto& [given, needed] : approvals) {
        for (const Signoff brought : {none, accepted, reused}) {
            const std::string id = "rule-" + std::to_string(case_number++);
            Json act = {{"name", "ComputerErase"}};
            if (!given.is_null()) act["approvals"] = given;
            if (brought != none) act["signoff"] = signoff(id);
            if (brought == reused) {
                ASSERT_TRUE(signoffs::spend_release(act["signoff"], kCard, kDoc));
            }
            int drawn = 0;
            const auto answer = hold(act, {"erases"}, [&](const Classes& classes) {
                ++drawn;
                EXPECT_EQ(classes, Classes{"erases"});
                return approval();
            });
            const bool runs = !needed || brought == accepted;
            EXPECT_EQ(!answer.has_value(), runs) << act.dump();
            EXPECT_EQ(drawn, needed ? 1 : 0) << act.dump();
            if (answer) {
                EXPECT_EQ(*answer, held({"erases"}, kCard, kDoc, approval().receipt, "erase", "a.txt"));
            }
            // An act that needs no approval leaves its sign-off unspent; an accepted one is spent.
            if (brought == accepted) {
                EXPECT_EQ(signoffs::spend_release(act["signoff"], kCard, kDoc), !needed) << act.dump();
            }
        }
    }
}

TEST(Hold, ASignoffForAnEarlierStateHoldsTheActAgainWithTheNewCard) {
    std::string state = R"({"erase":["~/a.txt"],"count":1})";
    const auto draw = [&](const Classes&) { return approval(state); };
    const Json act = {{"signoff", signoff("stale", state)}};
    state = R"({"erase":["~/a.txt","~/b.txt"],"count":2})";
    const auto answer = hold(act, {"erases"}, draw);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["held"]["drawing"], state);
    EXPECT_EQ((*answer)["held"]["hash"], signoffs::sha256_hex(state));
}

TEST(Labels, NormMakesOneSpacedLowerCaseText) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Sign  Up\tNOW\n", "sign up now"},
        {"\u3000KAUFEN\u00A0Sie", "kaufen sie"},
        {"ÉTÉ", "été"},
        {" \t ", ""},
    };
    for (const auto& [label, normal] : cases)
        EXPECT_EQ(norm(label), normal) << label;
}

TEST(Labels, SaysFindsWholeWordsOrTextWrittenWithoutSpaces) {
    const struct {
        std::vector<std::string_view> phrases;
        std::string label;
        bool says;
    } cases[] = {
        {{"Sign  Up"}, "sign up now", true},
        {{"sign up"}, "sign up", true},
        {{"sign up"}, "signup", false},
        {{"sign up"}, "designs up", false},
        {{"sign up"}, "designs up, then sign up", true},  // a later occurrence counts
        {{"buy"}, "buy-now", true},
        {{"buy"}, "buy2", false},
        {{"buy"}, "überbuy", false},
        {{"pay"}, "pay ٣", true},
        {{"pay"}, "pay٣", false},
        {{"購入"}, "今すぐ購入する", true},
        {{"구매"}, "지금구매하기", true},
        {{"ซื้อ"}, "กดซื้อเลย", true},
        {{"", "  ", "\t"}, "anything at all", false},
        {{"", "delete"}, "delete account", true},
        {{"erase"}, "delete account", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(says(c.phrases, c.label), c.says) << c.label;
}

TEST(Labels, MoneyIsADigitWithASignOrACode) {
    const std::pair<const char*, bool> cases[] = {
        {"pay $5", true},         {"5 usd", true},        {"€9,99", true}, {"pay now", false},
        {"usd", false},           {"usd5", false},        {"1 chf", true}, {"2 kč", true},
        {"order 3 skrews", true},  // "kr" anywhere once there is a digit
        {"買う 500円", true},     {"buy 2 items", false},
    };
    for (const auto& [label, money_there] : cases)
        EXPECT_EQ(money(label), money_there) << label;
}

}  // namespace
}  // namespace computer::signoffs
