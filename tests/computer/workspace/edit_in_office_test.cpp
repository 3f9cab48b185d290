#include "computer/workspace/edit_in_office.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace computer::workspace {
namespace {

TEST(WorkspacePlace, OnlyPlainNamesStayInThePlace) {
    struct Case {
        std::string path;
        std::optional<std::filesystem::path> local;
    };
    const Case cases[] = {
        {"a/b.docx", "/place/a/b.docx"},
        {"Plans", "/place/Plans"},
        {"a b/c\\d.txt", "/place/a b/c\\d.txt"},  // a backslash is part of a name
        {"_draft.docx", "/place/_draft.docx"},
        {"", std::nullopt},
        {"/x", std::nullopt},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"./a", std::nullopt},
        {"a//b", std::nullopt},
        {"a/", std::nullopt},
        {".h/x", std::nullopt},
        {"a/.b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stays_in(c.path), c.local.has_value()) << c.path;
        EXPECT_EQ(where_in_the_place("/place", c.path), c.local) << c.path;
    }
}

}  // namespace
}  // namespace computer::workspace
