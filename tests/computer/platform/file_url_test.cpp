#include "computer/platform/file_url.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace computer::platform {
namespace {

TEST(FileUrlPath, ReadsTheLocalPathOfAFileUrl) {
    struct Case {
        std::string url;
        std::optional<std::string> path;
    };
    const std::vector<Case> cases = {
        {"file:///Users/ann/My%20File.txt", "/Users/ann/My File.txt"},
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file:///tmp/dir/", "/tmp/dir"},
        {"file:///tmp/dir///", "/tmp/dir"},
        {"file:///a%2", "/a%2"},  // too near the end to be an escape
        {"file:///a%", "/a%"},
        {"file:///%C3%A9t%C3%A9", "/été"},
        {"file:///a%2fb", "/a/b"},
        {"file:///a%zz", std::nullopt},  // not a hexadecimal pair
        {"file:///a%2zb", std::nullopt},
        {"file:///a%00b", std::nullopt},  // a NUL would cut the path short
        {"file:///a%FF", std::nullopt},   // not UTF-8
        {"file:///", std::nullopt},       // only the root folder
        {"file://localhost", std::nullopt},
        {"file://localhost/", std::nullopt},
        {"file://host/tmp/a", std::nullopt},  // another host: not a local path
        {"FILE:///tmp/a", std::nullopt},
        {"/tmp/a", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(file_url_path(c.url), c.path) << c.url;
}

}  // namespace
}  // namespace computer::platform
