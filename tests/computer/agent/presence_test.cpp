#include "computer/agent/presence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mac/session.hpp"
#include "support/faked.hpp"

namespace computer::agent {
namespace {

using namespace std::chrono_literals;

struct FixedSession final : mac::Session {
    std::optional<double> idle;
    std::optional<bool> screen;
    std::optional<double> idle_seconds() override { return idle; }
    std::optional<bool> locked() override { return screen; }
};

TEST(Attention, ReportsQuietOnlyWhenTheMacGivesAFiniteNumberAndWithOneDecimal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> idle;
        std::optional<bool> locked;
        base::url::Pairs query;
    };
    const Case cases[] = {
        {12.0, false, {{"quiet", "12.0"}, {"locked", "false"}}},
        {185.26, true, {{"quiet", "185.3"}, {"locked", "true"}}},
        {0.0, std::nullopt, {{"quiet", "0.0"}}},
        {0.04, std::nullopt, {{"quiet", "0.0"}}},
        {-0.5, true, {{"locked", "true"}}},
        {nan, std::nullopt, {}},
        {infinite, std::nullopt, {}},
        {std::nullopt, std::nullopt, {}},
    };
    test_support::Faked<mac::Session, FixedSession> session;
    base::ManualClock clock;
    for (const auto& c : cases) {
        session->idle = c.idle;
        session->screen = c.locked;
        const Attention taken = Attention::take(clock);
        EXPECT_EQ(taken.query(), c.query) << c.idle.value_or(-1);
        EXPECT_EQ(taken.at, clock.now());
    }
}

TEST(Attention, TellsALockChangeAndAReturnFromWhatWasSent) {
    const base::Instant sent_at{1000h};
    struct Case {
        std::string_view what;
        Attention sent;
        Attention now;
        bool lock_changed;
        bool back;
    };
    const Case cases[] = {
        {"the same", {12.0, false, sent_at}, {15.0, false, sent_at + 3s}, false, false},
        {"locked", {12.0, false, sent_at}, {15.0, true, sent_at + 3s}, true, false},
        {"the lock became known", {12.0, std::nullopt, sent_at}, {15.0, false, sent_at + 3s}, true, false},
        {"the lock became unknown", {12.0, true, sent_at}, {15.0, std::nullopt, sent_at + 3s}, true, false},
        {"back after exactly 180 s", {177.0, false, sent_at}, {0.0, false, sent_at + 3s}, false, true},
        {"back after 179.9 s", {176.9, false, sent_at}, {0.0, false, sent_at + 3s}, false, false},
        {"still away at 180 s", {177.0, false, sent_at}, {180.0, false, sent_at + 3s}, false, false},
        {"away and back, idle unknown when sent",
         {std::nullopt, false, sent_at},
         {0.0, false, sent_at + 3s},
         false,
         false},
        {"away and idle now unknown",
         {200.0, false, sent_at},
         {std::nullopt, false, sent_at + 3s},
         false,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.now.lock_changed_from(c.sent), c.lock_changed) << c.what;
        EXPECT_EQ(c.now.back_since(c.sent), c.back) << c.what;
    }
}

TEST(InPlace, AsksTheMacAgainOnlyOnceFiveWholeSecondsHavePassed) {
    int asked = 0;
    base::Replaced in_app{presence::in_app, [&] {
                              ++asked;
                              return std::vector<std::pair<std::string, std::filesystem::path>>{
                                  {"Pages", "/srv/" + std::to_string(asked) + ".pages"}};
                          }};
    base::ManualClock clock;
    InPlace in_place{clock};
    const std::pair<base::Duration, std::string> steps[] = {
        {0s, "Pages\t/srv/1.pages"}, {4900ms, "Pages\t/srv/1.pages"}, {100ms, "Pages\t/srv/2.pages"},
        {4s, "Pages\t/srv/2.pages"}, {1s, "Pages\t/srv/3.pages"},
    };
    for (const auto& [after, file] : steps) {
        clock.advance(after);
        EXPECT_EQ(in_place.now(), std::vector<std::string>{file});
    }
}

}  // namespace
}  // namespace computer::agent
