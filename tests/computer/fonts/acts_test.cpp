#include "computer/fonts/acts.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/fonts/cards.hpp"
#include "home.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/programs.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::signed_off;

constexpr std::string_view kMonoCard =
    R"({"class":["removes"],"files":"Mono-Bold.ttf, Mono-Regular.ttf","font":"Mono",)"
    R"("press":{"kind":"font","label":"Remove Mono"},"site":"Mono","size":"2 MB","where":"~/Library/Fonts"})";

Json font_act(std::string_view name, Json arguments, std::optional<Json> signoff = std::nullopt) {
    Json act = {{"name", name}, {"call_id", "c-1"}, {"arguments", std::move(arguments)}};
    if (signoff) act["signoff"] = *signoff;
    return act;
}

class FontActs : public fonts_test::FontsHome {
protected:
    Json remove(std::string_view font, std::optional<Json> signoff = std::nullopt) {
        return remove_in(mine_, font_act(kFontRemove, {{"font", font}}, signoff), font);
    }
};

TEST_F(FontActs, ListsEachFamilyOnceAsTheMembersWhenAnyFileIs) {
    font(mine_, "Mono-Regular.ttf", "Mono", "Regular");
    font(mine_, "Mono-Bold.ttf", "Mono", "Bold");
    font(every_users_, "Mono-Italic.ttf", "Mono", "Italic");
    font(every_users_, "Mono-Regular.ttf", "Mono", "Regular");
    font(every_users_, "Sans.ttf", "Sans");
    font(supplemental_, "Serif.ttf", "Serif", "Book");
    font(systems_, "Sans-Bold.ttf", "Sans", "Bold");

    EXPECT_EQ(
        base::json::compact(read(Json::object())),
        R"({"success":true,"receipt":"3 font families installed: 1 yours, 2 every user's or the system's.",)"
        R"("record":{"act":"looked","subject":"the fonts on this computer","changed":false},"fonts":[)"
        R"({"family":"Mono","styles":["Bold","Regular","Italic"],"whose":"yours"},)"
        R"({"family":"Sans","styles":["Bold"],"whose":"every user's"},)"
        R"({"family":"Serif","styles":["Book"],"whose":"the system's"}]})");
    EXPECT_EQ(read({{"font", "  "}})["fonts"].size(), 3u);
}

TEST_F(FontActs, FindsAFamilyWithoutRegardToAsciiCaseOnly) {
    font(mine_, "Ete.ttf", "\u00c9t\u00e9", "Bold");
    font(systems_, "Ete.ttf", "\u00c9t\u00e9");
    font(systems_, "Mono.ttf", "Mono");

    EXPECT_EQ(base::json::compact(read({{"font", " \u00c9T\u00e9 "}})),
              R"({"success":true,"receipt":"Été is installed: 2 file(s), yours.",)"
              R"("record":{"act":"read","subject":"Été","changed":false},"installed":true,"font":"Été",)"
              R"("files":[{"file":"~/Library/Fonts/Ete.ttf","style":"Bold","whose":"yours"},)"
              R"({"file":")" +
                  (systems_ / "Ete.ttf").string() + R"(","style":"","whose":"the system's"}]})");
    EXPECT_EQ(read({{"font", "mONO"}})["font"], "Mono");

    EXPECT_EQ(base::json::compact(read({{"font", "\u00e9t\u00e9"}})),
              R"({"success":true,"receipt":"été is not installed here.",)"
              R"("record":{"act":"read","subject":"été","changed":false},"installed":false})");
}

TEST_F(FontActs, ARemovalWaitsForTheMembersSignoffOfItsCard) {
    font(mine_, "Mono-Regular.ttf", "Mono", "Regular", 400'000);
    font(mine_, "Mono-Bold.ttf", "Mono", "Bold", 700'000);
    font(mine_, "Sans.ttf", "Sans");

    const Json held = remove(" mONO ");
    EXPECT_EQ(held["held"]["drawing"], kMonoCard);
    EXPECT_EQ(held["held"]["hash"], "1360ca08a73b1fc4db17294e34dc1814fa46213e2bc658de4f1656ef2cf5ab36");
    EXPECT_EQ(held["held"]["doc"], "0:ab78f2ae6f6a4fb0f956146d41e3cb4087448682");
    EXPECT_EQ(held["receipt"], "Remove Mono waits for the member's approval; nothing was changed.");
    EXPECT_TRUE(fs::exists(mine_ / "Mono-Bold.ttf"));

    // A file added to the family before the sign-off comes back makes another card.
    font(mine_, "Mono-Italic.ttf", "Mono", "Italic");
    const Json again = remove("Mono", signed_off(held, "acts-grown"));
    EXPECT_EQ(again["error"], "held");
    EXPECT_NE(again["held"]["drawing"].get<std::string>().find(
                  R"("files":"Mono-Bold.ttf, Mono-Italic.ttf, Mono-Regular.ttf")"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(mine_ / "Mono-Bold.ttf"));
}

TEST_F(FontActs, ARemovalOfWhatIsNotTheMembersChangesNothingAndHoldsNothing) {
    font(systems_, "Serif.ttf", "Serif");
    font(supplemental_, "Serif-Bold.ttf", "Serif", "Bold");
    font(every_users_, "Sans.ttf", "Sans");

    EXPECT_EQ(base::json::compact(remove("serif")),
              R"({"success":true,"receipt":"Serif is the system's ()" + (systems_ / "Serif.ttf").string() +
                  R"(), which wenlox never removes, so nothing was removed.",)"
                  R"("record":{"act":"remove","subject":"Serif","changed":false},"installed":false})");
    EXPECT_EQ(
        base::json::compact(remove("Gone")),
        R"({"success":true,"receipt":"Gone is not installed for the member here, so nothing was removed.",)"
        R"("record":{"act":"remove","subject":"Gone","changed":false},"installed":false})");
    EXPECT_TRUE(fs::exists(systems_ / "Serif.ttf"));
}

TEST_F(FontActs, ARemovalWithoutAFontIsRefusedBeforeAnyFolderIsRead) {
    font(mine_, "Mono.ttf", "Mono");
    for (const char* font : {"", " \t\u3000"})
        EXPECT_EQ(base::json::compact(remove(font)),
                  R"({"success":false,"receipt":"Nothing was removed: name the font, as font:Name.",)"
                  R"("record":{"act":"refused","subject":"","changed":false,"reason":"no_means"}})")
            << font;
    EXPECT_EQ(folders_->asked, 0);
}

TEST_F(FontActs, ASignedOffRemovalMovesWhatItCanToTheTrash) {
    for (const char* style : {"Bold", "Italic", "Regular"})
        font(mine_, fmt::format("Mono-{}.ttf", style), "Mono", style);
    trash_->refuses[mine_ / "Mono-Italic.ttf"] = "The file is locked.";

    const Json held = remove("Mono");
    EXPECT_EQ(
        base::json::compact(remove("Mono", signed_off(held, "acts-two-of-three"))),
        R"({"success":true,"receipt":"Removed Mono (2 of 3 files) to the Trash, where they can be put back. )"
        R"(Apps already open keep it until they are reopened.",)"
        R"("record":{"act":"removed","subject":"Mono","changed":true},"font":"Mono",)"
        R"("where":"~/Library/Fonts"})");
    EXPECT_EQ(trash_->taken, (std::vector<fs::path>{mine_ / "Mono-Bold.ttf", mine_ / "Mono-Regular.ttf"}));
    EXPECT_TRUE(fs::exists(mine_ / "Mono-Italic.ttf"));
}

TEST_F(FontActs, ASignoffReleasesOneRemovalOnce) {
    font(mine_, "Sans.ttf", "Sans");
    trash_->refuses[mine_ / "Sans.ttf"] = "The file is locked.";
    const Json signoff = signed_off(remove("Sans"), "acts-once");

    EXPECT_EQ(base::json::compact(remove("Sans", signoff)),
              R"({"success":false,"receipt":"Sans could not be moved to the Trash; say so in a line.",)"
              R"("record":{"act":"refused","subject":"","changed":false,"reason":"never"}})");
    trash_->refuses.clear();
    EXPECT_EQ(remove("Sans", signoff)["error"], "held");
    EXPECT_TRUE(fs::exists(mine_ / "Sans.ttf"));
    EXPECT_EQ(remove("Sans", Json{{"hash", signoff["hash"]}, {"doc", signoff["doc"]}, {"id", ""}})["error"],
              "held");
    EXPECT_TRUE(trash_->taken.empty());
}

}  // namespace
}  // namespace computer::fonts
