// A photo's words through the stand-in osascript.
#include "computer/records/mac/photo_words.hpp"

#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/scripts/photos.hpp"
#include "support/stand_ins.hpp"

namespace computer::records::mac {
namespace {

using base::Json;

TEST(PhotoWords, AReadAndASetRunTheScriptWithoutQuit) {
    test_support::StandIn stand_in{{"osascript"}};
    stand_in.answer({{.out = R"({"title":"Harbour","caption":"","keywords":["sea"]})"}});
    EXPECT_EQ(photo_words("P1/L0/001").value()["title"], "Harbour");
    EXPECT_TRUE(photo_words("P1/L0/001", Json{{"title", "Dusk"}, {"keywords", {"a", "b"}}}));
    EXPECT_EQ(stand_in.calls(),
              (std::vector<std::vector<std::string>>{
                  {"-l", "JavaScript", "-e", std::string{scripts::photos}, "read", "P1/L0/001", ""},
                  {"-l", "JavaScript", "-e", std::string{scripts::photos}, "set", "P1/L0/001",
                   R"({"title":"Dusk","keywords":["a","b"]})"},
              }));

    stand_in.answer({{.out = R"({"refused":"That photo is not in Photos any more."})"}});
    EXPECT_EQ(photo_words("P9").error(),
              acts::why("no_means", "Nothing was done: That photo is not in Photos any more."));
    stand_in.answer({{.out = "oops"}});
    EXPECT_EQ(photo_words("P9").error(), "Photos did not answer in a way wenlox could read.");
}

}  // namespace
}  // namespace computer::records::mac
