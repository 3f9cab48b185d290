// The records scripts as the program carries them.
#include "computer/records/mac/scripted.hpp"

#include <gtest/gtest.h>

#include "computer/scripts/mail.hpp"
#include "computer/scripts/notes.hpp"
#include "computer/scripts/photos.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace computer::records::mac {
namespace {

TEST(RecordsScripts, TheProgramCarriesEachAsTheRepositoryHoldsIt) {
    const std::filesystem::path folder{WENLOX_SOURCE "/src/computer/records/scripts"};
    const std::string common =
        test_support::read_file(std::filesystem::path{WENLOX_SOURCE "/src/computer/scripts/shared.js"}) +
        test_support::read_file(folder / "common.js");
    ASSERT_FALSE(common.empty());
    const std::pair<std::string_view, std::string_view> carried[] = {
        {scripts::mail, "mail.js"}, {scripts::notes, "notes.js"}, {scripts::photos, "photos.js"}};
    for (const auto& [script, file] : carried)
        EXPECT_EQ(script, common + test_support::read_file(folder / file)) << file;
}

}  // namespace
}  // namespace computer::records::mac
