#include "shell/sheet.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(SheetList, ALongListKeepsItsFirstAndLastLinesAroundAnEllipsis) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"a.txt", "a.txt"},
        {"1\n2\n3\n4\n5", "1\n2\n3\n4\n5"},
        {"1\n2\n3\n4\n5\n6", "1\n2\n\u2026\n5\n6"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\nLink or text, kept as a note",
         "1\n2\n\u2026\n9\nLink or text, kept as a note"},
        {"\n\n\n\n\n\nlast", "\n\n\u2026\n\nlast"},
    };
    for (const auto& [list, shown] : cases)
        EXPECT_EQ(sheet_list(list), shown) << list;
}

}  // namespace
}  // namespace shell
