#include "mac/languages.hpp"

#include <gtest/gtest.h>

#include "support/stand_ins.hpp"

namespace {

TEST(LocaleLanguages, TakesTheLanguageListElseTheFirstLocaleSet) {
    struct Case {
        std::optional<std::string> language, all, messages, lang;
        std::vector<std::string> preferred;
    };
    const std::vector<Case> cases = {
        {"ko:en_US", "C", std::nullopt, "en_US.UTF-8", {"ko", "en-US"}},
        {"", std::nullopt, "ko_KR.UTF-8", "en_US.UTF-8", {"ko-KR"}},
        {std::nullopt, "de_DE.UTF-8@euro", "ko_KR.UTF-8", std::nullopt, {"de-DE"}},
        {std::nullopt, "", "", "ko_KR.eucKR", {"ko-KR"}},
        {std::nullopt, "C.UTF-8", "ko_KR.UTF-8", std::nullopt, {}},
        {std::nullopt, std::nullopt, std::nullopt, "POSIX", {}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    };
    const auto built_in = mac::built_in<mac::Languages>();
    for (const Case& c : cases) {
        test_support::ScopedEnv language{"LANGUAGE", c.language};
        test_support::ScopedEnv all{"LC_ALL", c.all};
        test_support::ScopedEnv messages{"LC_MESSAGES", c.messages};
        test_support::ScopedEnv lang{"LANG", c.lang};
        EXPECT_EQ(built_in->preferred(), c.preferred)
            << c.language.value_or("-") << " " << c.all.value_or("-");
    }
}

}  // namespace
