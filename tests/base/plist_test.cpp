#include "base/plist.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/plists.hpp"

namespace {

using base::Json;

TEST(Plist, ReadsBothFormsIntoJsonInTheirOrder) {
    const Json value = {{"zeta", "last first"},
                        {"list", Json::array({"https://example.com/a", "", "naïve"})},
                        {"on", true},
                        {"count", 7u},
                        {"half", 0.5}};
    for (const std::string& bytes : {test_support::binary_plist(value), test_support::xml_plist(value)}) {
        const auto read = base::plist::parse(bytes);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->dump(), value.dump());
    }
}

TEST(Plist, DataAndDatesAreNullAndWhatIsNoListIsNothing) {
    const std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)"
        R"(<data>AAEC</data><date>2024-06-01T14:03:22Z</date><string>kept</string></array></plist>)";
    EXPECT_EQ(base::plist::parse(xml)->dump(), R"([null,null,"kept"])");

    for (const std::string bytes : {"", "plain words", "bplist00", "<plist><array><string>x</array>"})
        EXPECT_FALSE(base::plist::parse(bytes)) << bytes;

    // Nested far deeper than any file's metadata.
    std::string deep = R"(<?xml version="1.0"?><plist version="1.0">)";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    for (int i = 0; i < 100; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(base::plist::parse(deep));
}

}  // namespace
