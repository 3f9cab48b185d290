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

const std::string kCard = R"({"erase":["~/Documents/old.txt"],"count":1})";
const std::string kDoc = "1:0123456789abcdef0123456789abcdef";

// Each test spends identifiers of its own: the spent list lives as long as the process.
Json signoff(std::string id, std::string card = kCard, std::string doc = kDoc) {
    return {{"hash", sha256_hex(card)}, {"doc", std::move(doc)}, {"id", std::move(id)}};
}

TEST(Signoffs, Sha256HexIsLowerCaseHex) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Signoffs, ASignoffReleasesOnce) {
    const Json given = signoff("once");
    EXPECT_TRUE(spend_release(given, kCard, kDoc));
    EXPECT_FALSE(spend_release(given, kCard, kDoc));
}

TEST(Signoffs, AnIdentifierReleasesOnlyTheFirstCardItMatches) {
    const std::string other = R"({"erase":["~/Documents/new.txt"],"count":1})";
    EXPECT_TRUE(spend_release(signoff("shared", other), other, kDoc));
    EXPECT_FALSE(spend_release(signoff("shared"), kCard, kDoc));
}

TEST(Signoffs, RefusesWhatDoesNotMatchAndSpendsNothing) {
    std::string upper = sha256_hex(kCard);
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string redrawn = R"({"erase":["~/Documents/old.txt","~/Documents/more.txt"],"count":2})";

    struct Case {
        const char* what;
        std::optional<Json> given;
    };
    const Case cases[] = {
        {"no sign-off", std::nullopt},
        {"not an object", Json("refused-text")},
        {"another document", signoff("r-doc", kCard, "2:ffff")},
        {"no id", Json{{"hash", sha256_hex(kCard)}, {"doc", kDoc}}},
        {"a number as id", Json{{"hash", sha256_hex(kCard)}, {"doc", kDoc}, {"id", 7}}},
        {"an empty id", signoff("")},
        {"a card drawn from a changed state", signoff("r-redrawn", redrawn)},
        {"an upper-case hash", Json{{"hash", upper}, {"doc", kDoc}, {"id", "r-upper"}}},
        {"a hash that is no text", Json{{"hash", nullptr}, {"doc", kDoc}, {"id", "r-null"}}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(spend_release(c.given, kCard, kDoc)) << c.what;

    // None of them spent its identifier.
    for (const char* id : {"r-doc", "r-redrawn", "r-upper", "r-null"})
        EXPECT_TRUE(spend_release(signoff(id), kCard, kDoc)) << id;
}

TEST(Signoffs, RacingActsReleaseExactlyOne) {
    const Json given = signoff("raced");
    std::atomic<int> released{0};
    std::atomic<bool> go{false};
    std::vector<std::jthread> acts;
    for (int i = 0; i < 8; ++i)
        acts.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            if (spend_release(given, kCard, kDoc)) released.fetch_add(1);
        });
    go = true;
    acts.clear();
    EXPECT_EQ(released.load(), 1);
}

}  // namespace
}  // namespace computer::signoffs
