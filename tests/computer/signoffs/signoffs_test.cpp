#include "computer/signoffs/signoffs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

namespace computer::signoffs {
namespace {

using base::Json;

const std::string kSignedCard = R"({"erase":["~/Documents/old.txt"],"count":1})";
const std::string kSignedDoc = "1:0123456789abcdef0123456789abcdef";

// Each test spends identifiers of its own: the spent list lives as long as the process.
Json signed_off(std::string id, std::string card = kSignedCard, std::string doc = kSignedDoc) {
    return {{"hash", sha256_hex(card)}, {"doc", std::move(doc)}, {"id", std::move(id)}};
}

TEST(Signoffs, Sha256HexIsLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signoffs, ASignoffReleasesOnce) {
    const Json given = signed_off("once");
    EXPECT_TRUE(spend_release(given, kSignedCard, kSignedDoc));
    EXPECT_FALSE(spend_release(given, kSignedCard, kSignedDoc));
}

TEST(Signoffs, AnIdentifierReleasesOnlyTheFirstCardItMatches) {
    const std::string other = R"({"erase":["~/Documents/new.txt"],"count":1})";
    EXPECT_TRUE(spend_release(signed_off("shared", other), other, kSignedDoc));
    EXPECT_FALSE(spend_release(signed_off("shared"), kSignedCard, kSignedDoc));
}

TEST(Signoffs, RefusesWhatDoesNotMatchAndSpendsNothing) {
    std::string upper = sha256_hex(kSignedCard);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string redrawn = R"({"erase":["~/Documents/old.txt","~/Documents/more.txt"],"count":2})";

    struct Case {
        const char* what;
        std::optional<Json> given;
    };
    const Case cases[] = {
        {"no sign-off", std::nullopt},
        {"not an object", Json("refused-text")},
        {"another document", signed_off("r-doc", kSignedCard, "2:ffff")},
        {"no id", Json{{"hash", sha256_hex(kSignedCard)}, {"doc", kSignedDoc}}},
        {"a number as id", Json{{"hash", sha256_hex(kSignedCard)}, {"doc", kSignedDoc}, {"id", 7}}},
        {"an empty id", signed_off("")},
        {"a card drawn from a changed state", signed_off("r-redrawn", redrawn)},
        {"an upper-case hash", Json{{"hash", upper}, {"doc", kSignedDoc}, {"id", "r-upper"}}},
        {"a hash that is no text", Json{{"hash", nullptr}, {"doc", kSignedDoc}, {"id", "r-null"}}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(spend_release(c.given, kSignedCard, kSignedDoc)) << c.what;

    // None of them spent its identifier.
    for (const char* id : {"r-doc", "r-redrawn", "r-upper", "r-null"})
        EXPECT_TRUE(spend_release(signed_off(id), kSignedCard, kSignedDoc)) << id;
}

TEST(Signoffs, RacingActsReleaseExactlyOne) {
    const Json given = signed_off("raced");
    std::atomic<int> released{0};
    std::atomic<bool> go{false};
    std::vector<std::jthread> acts;
    for (int i = 0; i < 8; ++i)
        acts.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            if (spend_release(given, kSignedCard, kSignedDoc)) released.fetch_add(1);
        });
    go = true;
    acts.clear();
    EXPECT_EQ(released.load(), 1);
}

}  // namespace
}  // namespace computer::signoffs
