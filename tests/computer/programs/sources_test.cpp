#include "computer/programs/sources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using computer::programs::host_of;
using computer::programs::Source;

std::string source_no_means(std::string_view text) {
    return "\x1fno_means\x1f" + std::string{text};
}

TEST(ProgramSources, AreReadFromWhatTheAgentWrote) {
    test_support::TempDir temp;
    const fs::path home = fs::canonical(temp.path());
    test_support::write_file(home / "Downloads/Tool.pkg", "xar!");
    test_support::ScopedEnv home_env{"HOME", home.string()};
    computer::Config config;
    config.folders = {(home / "Downloads").string()};

    auto brew_refusal = [&](std::string_view name) {
        return source_no_means("Nothing was installed: \u201c" + std::string{name} +
                        "\u201d is not a Homebrew name.");
    };
    const std::string no_such = source_no_means(
        "Nothing was installed: it comes from its maker's https:// download, a file ~/\u2026 on their "
        "computer, "
        "or brew:name or cask:name.");
    const std::string https_only = source_no_means("Nothing was installed: a program is fetched over https only.");

    struct Case {
        std::string text;
        std::expected<Source, std::string> source;
    };
    const Case cases[] = {
        {"  Brew: wget \n", Source{Source::Brew{"wget", false}}},
        {"CASK:Visual-Studio-Code", Source{Source::Brew{"Visual-Studio-Code", true}}},
        {"brew:owner/tap/node@20", Source{Source::Brew{"owner/tap/node@20", false}}},
        {"brew:gtk+3.x_y", Source{Source::Brew{"gtk+3.x_y", false}}},
        {"brew:", std::unexpected(brew_refusal(""))},
        {"brew:a/b", std::unexpected(brew_refusal("a/b"))},
        {"brew:a/b/c/d", std::unexpected(brew_refusal("a/b/c/d"))},
        {"brew:a//c", std::unexpected(brew_refusal("a//c"))},
        {"brew:-rf", std::unexpected(brew_refusal("-rf"))},
        {"cask:a b", std::unexpected(brew_refusal("a b"))},
        {"brew:caf\u00e9", std::unexpected(brew_refusal("caf\u00e9"))},
        {" https://example.com/Tool.DMG ", Source{Source::Download{"https://example.com/Tool.DMG"}}},
        {"HTTPS://X", Source{Source::Download{"HTTPS://X"}}},
        {"http://example.com/tool.zip", std::unexpected(https_only)},
        {"HTTP://EXAMPLE.COM/tool.zip", std::unexpected(https_only)},
        {"ftp://example.com/tool.zip", std::unexpected(no_such)},
        {"tool.zip", std::unexpected(no_such)},
        {"", std::unexpected(no_such)},
        {"~/Downloads/Tool.pkg", Source{Source::File{home / "Downloads/Tool.pkg"}}},
        {(home / "Downloads/Tool.pkg").string(), Source{Source::File{home / "Downloads/Tool.pkg"}}},
        // The path guard's own refusals come back as they are.
        {"~/Downloads/none.pkg", std::unexpected("~/Downloads/none.pkg does not exist.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Source::parse(c.text, config), c.source) << c.text;

    // A path outside the granted folders is the guard's to refuse, with its reason.
    const auto outside = Source::parse("/etc/hostname", config);
    ASSERT_FALSE(outside);
    EXPECT_TRUE(outside.error().starts_with("\x1fnot_granted\x1f")) << outside.error();
}

TEST(ProgramSources, AreKeyedAsTheyStand) {
    const std::pair<Source, std::string> cases[] = {
        {Source{Source::Download{"HTTPS://Example.com/A.zip"}}, "HTTPS://Example.com/A.zip"},
        {Source{Source::File{"/Users/member/Downloads/a b.pkg"}}, "/Users/member/Downloads/a b.pkg"},
        {Source{Source::Brew{"Wget", false}}, "brew:Wget"},
        {Source{Source::Brew{"editor", true}}, "cask:editor"},
    };
    for (const auto& [source, key] : cases)
        EXPECT_EQ(source.key(), key);
}

TEST(ProgramSources, HostOfAnAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.COM/tool.zip", "example.com"},
        {"https://example.com:8443/tool.zip", "example.com:8443"},
        {"https://user:pass@example.com/tool.zip", "example.com"},
        {"https://a@b@example.com?x=1", "example.com"},
        {"https://example.com#part", "example.com"},
        {"https://example.com", "example.com"},
        // Only up to the next "://", wherever it stands.
        {"https://example.com?to=https://other.org/", "example.com"},
        {"example.com/tool.zip", ""},
        {"", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(host_of(url), host) << url;
}

}  // namespace
