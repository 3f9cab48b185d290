// The font acts as the act table runs them.
#include <gtest/gtest.h>

#include "computer/core/computer.hpp"
#include "home.hpp"
#include "support/chain.hpp"

namespace computer {
namespace {

using base::Json;

class FontsInTheChain : public fonts_test::FontsHome {
protected:
    Json answered(Json act) { return chain_.answered(std::move(act)); }

    test_support::Chain chain_{root_};
};

TEST_F(FontsInTheChain, TheFontModuleAnswersItsActsWhileThisComputerIsOn) {
    font(mine_, "Mono.ttf", "Mono");
    for (const char* name : {"FontRead", "FontInstall", "FontRemove"})
        EXPECT_EQ(answered({{"name", name}})["receipt"],
                  "The member has switched This computer off in the wenlox app, so nothing was done.")
            << name;

    chain_.computer().update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(answered({{"name", "FontRead"}, {"arguments", {{"font", "mono"}}}})["receipt"],
              "Mono is installed: 1 file(s), yours.");
    EXPECT_EQ(answered({{"name", "FontRemove"}, {"arguments", {{"font", "Mono"}}}})["error"], "held");
    EXPECT_EQ(
        answered({{"name", "FontInstall"}, {"arguments", {{"from", "design/fonts/Gone.ttf"}}}})["receipt"],
        "Nothing was installed: Not found.");
}

}  // namespace
}  // namespace computer
