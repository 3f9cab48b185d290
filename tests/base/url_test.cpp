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

TEST(Url, UnpercentDecodesPairsOfDigitsAndKeepsEveryOtherPercent) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"Q3-Plan%20final", "Q3-Plan final"},
        {"%c3%A9", "\xc3\xa9"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%zz%2", "%zz%2"},
        {"%%41", "%A"},
        {"%00%FF", std::string_view{"\0\xff", 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base::url::unpercent(c.in), c.out) << c.in;
}

TEST(Url, FormQueryKeepsOrderRepeatsAndEmptyValues) {
    EXPECT_EQ(base::url::form_query({}), "");
    EXPECT_EQ(base::url::form_query(
                  {{"enabled", "true"}, {"folder", "~/a b"}, {"folder", "~/c"}, {"holding", ""}, {"", "x"}}),
              "enabled=true&folder=%7E%2Fa+b&folder=%7E%2Fc&holding=&=x");
}

TEST(Url, ParseReadsTheParts) {
    using std::nullopt;
    const struct {
        std::string_view in;
        std::string text, scheme;
        std::optional<std::string> user, password;
        std::string host;
        std::optional<std::uint16_t> port, reached;
    } cases[] = {
        {"http://LOCALHOST:3000/mcp", "http://LOCALHOST:3000/mcp", "http", nullopt, nullopt, "localhost",
         3000, 3000},
        {"HTTPS://127.0.0.1/x?a=b", "https://127.0.0.1/x?a=b", "https", nullopt, nullopt, "127.0.0.1",
         nullopt, 443},
        {"http://[::1]:9000", "http://[::1]:9000/", "http", nullopt, nullopt, "[::1]", 9000, 9000},
        {"http://u:p@localhost/", "http://u:p@localhost/", "http", "u", "p", "localhost", nullopt, 80},
        {"http://:p@localhost/", "http://:p@localhost/", "http", "", "p", "localhost", nullopt, 80},
        // What a request reaches, not a look-alike: the part before `@` is a user and a password.
        {"http://localhost:3000@example.com/", "http://localhost:3000@example.com/", "http", "localhost",
         "3000", "example.com", nullopt, 80},
        {"http://[::1%25lo]:1/", "http://[::1%25lo]:1/", "http", nullopt, nullopt, "[::1%25lo]", 1, 1},
        {"http://127.1/", "http://127.0.0.1/", "http", nullopt, nullopt, "127.0.0.1", nullopt, 80},
        {"ftp://Example.COM/a", "ftp://Example.COM/a", "ftp", nullopt, nullopt, "example.com", nullopt, 21},
    };
    for (const auto& c : cases) {
        const auto url = base::url::parse(c.in);
        ASSERT_TRUE(url) << c.in << ": " << url.error();
        EXPECT_EQ(url->text, c.text) << c.in;
        EXPECT_EQ(url->scheme, c.scheme) << c.in;
        EXPECT_EQ(url->user, c.user) << c.in;
        EXPECT_EQ(url->password, c.password) << c.in;
        EXPECT_EQ(url->host, c.host) << c.in;
        EXPECT_EQ(url->port, c.port) << c.in;
        EXPECT_EQ(url->reached_port, c.reached) << c.in;
    }
}

TEST(Url, ParseRefusesWhatIsNoAbsoluteUrl) {
    const std::string_view cases[] = {
        "",
        "/just/a/path",
        "3000:localhost",
        "mailto:a b@example.com",
        "https://",
        "http://local host/",
        "http://localhost:65536/",
        " http://localhost/",
        std::string_view{"http://localhost\0.example.com/", 30},
    };
    for (const auto text : cases) {
        const auto url = base::url::parse(text);
        ASSERT_FALSE(url) << text;
        EXPECT_FALSE(url.error().empty()) << text;
    }
}

TEST(Url, ParseReadsThePathTheQueryAndItsPairs) {
    const auto link = base::url::parse("WENLOX://auth/session/?a=1&b=x+y%2B&&browser=Chrome#top");
    ASSERT_TRUE(link) << link.error();
    EXPECT_EQ(link->text, "wenlox://auth/session/?a=1&b=x+y%2B&&browser=Chrome#top");
    EXPECT_EQ(link->scheme, "wenlox");
    EXPECT_EQ(link->host, "auth");
    EXPECT_EQ(link->path, "/session/");
    EXPECT_EQ(link->query, "a=1&b=x+y%2B&&browser=Chrome");
    EXPECT_EQ(link->fragment, "top");
    EXPECT_EQ(link->pairs(), (base::url::Pairs{{"a", "1"}, {"b", "x y+"}, {"browser", "Chrome"}}));

    const auto bare = base::url::parse("https://wenlox.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "/");
    EXPECT_EQ(bare->query, std::nullopt);
    EXPECT_TRUE(bare->pairs().empty());

    EXPECT_EQ(base::url::form_pairs("a=1&b=x+y%2B"), (base::url::Pairs{{"a", "1"}, {"b", "x y+"}}));
    EXPECT_EQ(base::url::form_pairs("k&=v&%3D=%26"), (base::url::Pairs{{"k", ""}, {"", "v"}, {"=", "&"}}));
}

TEST(Url, ParseReadsUrlsWithoutAnAuthority) {
    const struct {
        std::string_view in;
        std::string text, scheme, path;
        std::optional<std::string> query;
    } cases[] = {
        {"mailto:a@example.com", "mailto:a@example.com", "mailto", "a@example.com", std::nullopt},
        {"MailTo:a@example.com?subject=Hi%20there", "mailto:a@example.com?subject=Hi%20there", "mailto",
         "a@example.com", "subject=Hi%20there"},
        {"about:blank", "about:blank", "about", "blank", std::nullopt},
        {"javascript:alert(1)", "javascript:alert(1)", "javascript", "alert(1)", std::nullopt},
        {"x-apple.systempreferences:com.apple.preference", "x-apple.systempreferences:com.apple.preference",
         "x-apple.systempreferences", "com.apple.preference", std::nullopt},
        // A name and a port without a scheme's `//` read as a scheme and a path, as browsers read them.
        {"localhost:3000", "localhost:3000", "localhost", "3000", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = base::url::parse(c.in);
        ASSERT_TRUE(url) << c.in << ": " << url.error();
        EXPECT_EQ(url->text, c.text) << c.in;
        EXPECT_EQ(url->scheme, c.scheme) << c.in;
        EXPECT_EQ(url->host, "") << c.in;
        EXPECT_EQ(url->path, c.path) << c.in;
        EXPECT_EQ(url->query, c.query) << c.in;
        EXPECT_EQ(url->reached_port, std::nullopt) << c.in;
    }
}

TEST(Url, ResolveReadsALinkWhereItWasFound) {
    const std::string_view base = "https://dl.example.com/tools/v2/tool.zip?token=1";
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/mirror/tool.zip", "https://dl.example.com/mirror/tool.zip"},
        {"tool-2.zip", "https://dl.example.com/tools/v2/tool-2.zip"},
        {"../tool.zip", "https://dl.example.com/tools/tool.zip"},
        {"//cdn.example.net/t.zip", "https://cdn.example.net/t.zip"},
        {"HTTP://Other.example.org/t.zip", "http://Other.example.org/t.zip"},
        {"?page=2", "https://dl.example.com/tools/v2/tool.zip?page=2"},
    };
    for (const auto& [link, full] : cases) {
        const auto url = base::url::resolve(base, link);
        ASSERT_TRUE(url) << link << ": " << url.error();
        EXPECT_EQ(url->text, full) << link;
    }
    EXPECT_EQ(base::url::resolve(base, "http://a b/").has_value(), false);
    EXPECT_EQ(base::url::resolve("", "/relative").has_value(), false);
}

TEST(Url, LoopbackIsOnlyThreeNames) {
    for (const std::string_view host : {"localhost", "127.0.0.1", "[::1]"})
        EXPECT_TRUE(base::url::loopback(host)) << host;
    for (const std::string_view host :
         {"", "LOCALHOST", "localhost.", "127.0.0.2", "[::1%25lo]", "::1", "192.168.1.20", "example.com"})
        EXPECT_FALSE(base::url::loopback(host)) << host;
}

}  // namespace
