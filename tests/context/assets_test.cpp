// The built-in pages: the start page as the build stored it, and stored bytes that do not expand.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "context/assets.hpp"
#include "test_paths.hpp"
#include "wenlox/build.hpp"

namespace {

using context::Assets;

// bootstrap/index.html as the build fills it: the desktop address in place of its setting's name.
std::string source_page() {
    std::ifstream in(std::string{WENLOX_SOURCE} + "/bootstrap/index.html", std::ios::binary);
    std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = "@WENLOX_APP_ADDRESS@";
    const auto at = page.find(name);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) page.replace(at, name.size(), build::kAppAddress);
    EXPECT_EQ(page.find("@WENLOX_"), std::string::npos) << "a setting the build does not fill";
    return page;
}

TEST(Assets, TheStartPageExpandsToThePageByteForByteAndIsStoredSmaller) {
    const Assets assets = context::embedded();
    ASSERT_EQ(assets.stored().size(), 1u);
    ASSERT_TRUE(assets.stored().contains("/index.html"));
    const std::string page = source_page();
    EXPECT_EQ(assets.get("/index.html"), page);
    EXPECT_LT(assets.stored().at("/index.html").size(), page.size());
    // Expanded afresh each time.
    EXPECT_EQ(assets.get("/index.html"), page);
    EXPECT_TRUE(assets.global_hashes().empty());
    EXPECT_TRUE(assets.page_hashes().empty());
}

TEST(Assets, NoOtherPathIsAPage) {
    const Assets assets = context::embedded();
    for (const char* path : {"/", "index.html", "/index.htm", "/other.html", ""})
        EXPECT_EQ(assets.get(path), std::nullopt) << path;
}

TEST(Assets, StoredBytesThatDoNotExpandGiveNoPage) {
    const std::string good = context::embedded().stored().at("/index.html");
    struct Case {
        const char* what;
        std::string stored;
    };
    std::string bad_header = good;
    bad_header[0] = char(0xff);  // a window size no stream may have
    const Case cases[] = {
        {"cut short by one byte", good.substr(0, good.size() - 1)},
        {"cut to half", good.substr(0, good.size() / 2)},
        {"a byte after its end", good + 'x'},
        {"a broken header", bad_header},
        {"plain text", "<!doctype html><p>start</p>"},
        {"nothing", ""},
    };
    for (const Case& one : cases) {
        const Assets assets{{{"/index.html", one.stored}}};
        EXPECT_EQ(assets.get("/index.html"), std::nullopt) << one.what;
    }
}

}  // namespace
