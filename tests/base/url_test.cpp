#include "base/url.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Url, PercentKeepsOnlyTheUnreservedBytes) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b c", "a%2Fb%20c"},
        {"*+&=?#%", "%2A%2B%26%3D%3F%23%25"},
        {"\xc3\xa9", "%C3%A9"},
        {std::string_view{"\0\x7f\xff", 3}, "%00%7F%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::url::percent(c.in), c.out) << c.in;
}

TEST(Url, FormKeepsTheStarAndWritesASpaceAsPlus) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"~/a+b", "%7E%2Fa%2Bb"},
        {"App\tpath", "App%09path"},
        {"\xc3\xa9&=", "%C3%A9%26%3D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::url::form(c.in), c.out) << c.in;
}

TEST(Url, FormQueryKeepsOrderRepeatsAndEmptyValues) {
    EXPECT_EQ(base::url::form_query({}), "");
    EXPECT_EQ(base::url::form_query(
                  {{"enabled", "true"}, {"folder", "~/a b"}, {"folder", "~/c"}, {"holding", ""}, {"", "x"}}),
              "enabled=true&folder=%7E%2Fa+b&folder=%7E%2Fc&holding=&=x");
}

}  // namespace
