#include "wenloxShare/words.hpp"

#include <gtest/gtest.h>

namespace {

using wenloxShare::Words;

TEST(ShareWords, EveryTextInBothLanguages) {
    struct Case {
        std::string english;
        std::string korean;
        std::string (*of)(const Words&);
    };
    const std::vector<Case> cases = {
        {"Add", "추가", [](const Words& w) { return w.add(); }},
        {"Cancel", "취소", [](const Words& w) { return w.cancel(); }},
        {"Close", "닫기", [](const Words& w) { return w.close(); }},
        {"Sign in to wenlox first", "먼저 wenlox에 로그인해 주세요",
         [](const Words& w) { return w.signIn(); }},
        {"Open the wenlox app and sign in, then share again.",
         "wenlox 앱을 열어 로그인한 뒤 다시 공유해 주세요.", [](const Words& w) { return w.signInHow(); }},
        {"Workspace", "워크스페이스", [](const Words& w) { return w.workspace(); }},
        {"It's added to Downloads in the workspace you pick.", "고른 워크스페이스의 다운로드에 추가돼요.",
         [](const Words& w) { return w.whereTo(); }},
        {"Adding\xE2\x80\xA6", "추가하는 중\xE2\x80\xA6", [](const Words& w) { return w.adding(); }},
        {"Added to Downloads in Team.", "Team의 다운로드에 추가했어요.",
         [](const Words& w) { return w.added("Team"); }},
        {"wenlox adds it to Downloads in Team as soon as it can.", "wenlox이 곧 Team의 다운로드에 추가해요.",
         [](const Words& w) { return w.soon("Team"); }},
        {"Some files couldn't be added.", "일부 파일을 추가하지 못했어요.",
         [](const Words& w) { return w.someFailed(); }},
        {"Nothing here can be added.", "추가할 수 있는 항목이 없어요.",
         [](const Words& w) { return w.nothing(); }},
        {"A folder isn't added \xE2\x80\x94 share the files in it.",
         "폴더는 추가되지 않아요. 폴더 안의 파일을 공유해 주세요.",
         [](const Words& w) { return w.folder(); }},
        {"big.mov is larger than the 100 MB a workspace takes.",
         "big.mov은(는) 워크스페이스가 받는 100MB보다 커요.",
         [](const Words& w) { return w.tooLarge("big.mov"); }},
        {"Link or text, kept as a note", "링크나 텍스트, 메모로 보관",
         [](const Words& w) { return w.words(); }},
    };
    const Words english{false};
    const Words korean{true};
    for (const Case& c : cases) {
        EXPECT_EQ(c.of(english), c.english);
        EXPECT_EQ(c.of(korean), c.korean);
    }
}

TEST(ShareWords, KoreanOnlyWhenTheFirstPreferredLanguageIsKorean) {
    struct Case {
        std::vector<std::string> preferred;
        bool korean;
    };
    for (const Case& c : std::vector<Case>{
             {{"ko-KR"}, true}, {{"ko"}, true}, {{"en", "ko"}, false}, {{"en-US"}, false}, {{}, false}})
        EXPECT_EQ(Words::koreanFor(c.preferred), c.korean) << testing::PrintToString(c.preferred);
}

}  // namespace
