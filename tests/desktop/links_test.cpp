#include "desktop/links.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "support/fake_opener.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace desktop::links {
namespace {

namespace fs = std::filesystem;
using test_support::FakeOpener;
using test_support::read_file;
using test_support::write_file;

const std::string kWebHost{build::kWebHost};

mac::Open address(std::string text, std::optional<std::string> app = std::nullopt) {
    return {.what = mac::Address{std::move(text)}, .app = std::move(app)};
}

// What `step` said on standard error.
template <class Step>
std::string said(Step step) {
    ::testing::internal::CaptureStderr();
    step();
    return ::testing::internal::GetCapturedStderr();
}

class Links : public ::testing::Test {
protected:
    test_support::TempDir dir_;
    test_support::Faked<mac::Opener, FakeOpener> opener_;
    Remembered remembered_;
};

TEST_F(Links, LearnsTheBrowserOnlyFromTheSignInLink) {
    const struct {
        std::string_view url;
        std::optional<std::string> learned;
    } cases[] = {
        {"wenlox://auth/session/?browser=Chrome", "Chrome"},
        {"wenlox://auth/session?from=web&browser=Firefox&x=1", "Firefox"},
        {"WENLOX://auth/session?browser=Edge", "Edge"},
        {"wenlox://auth/session?browser=Netscape", "Netscape"},  // unknown, still remembered
        {"wenlox://auth/session?browser=Brave&browser=Opera", "Brave"},
        {"wenlox://auth/sessions?browser=Chrome", std::nullopt},
        {"wenlox://login/session?browser=Chrome", std::nullopt},
        {"wenlox://auth/session?browser=Google+Chrome", std::nullopt},
        {"wenlox://auth/session?browser=Google%20Chrome", std::nullopt},
        {"wenlox://auth/session?browser=abcdefghijklmnopqrstuvwxyzabcdefg", std::nullopt},  // 33 letters
        {"wenlox://auth/session?browser=", std::nullopt},
        {"wenlox://auth/session?browser=Caf%C3%A9", std::nullopt},
        // Only the first `browser` counts: a bad first value is not made good by a later one.
        {"wenlox://auth/session?browser=Google+Chrome&browser=Chrome", std::nullopt},
        {"https://auth/session?browser=Chrome", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named_on(c.url), c.learned) << c.url;
        Remembered into;
        into.set("Safari");
        learn(into, c.url);
        EXPECT_EQ(into.name(), c.learned ? c.learned : std::optional<std::string>{"Safari"}) << c.url;
    }
    // 32 letters are taken.
    EXPECT_EQ(named_on("wenlox://auth/session?browser=abcdefghijklmnopqrstuvwxyzabcdef"),
              "abcdefghijklmnopqrstuvwxyzabcdef");
}

TEST_F(Links, LoadsAndWritesLinksJsonByteForByte) {
    const fs::path folder = dir_.path() / "config" / "app";
    load(remembered_, folder);
    EXPECT_EQ(remembered_.name(), std::nullopt);
    EXPECT_EQ(remembered_.path(), folder / "links.json");

    learn(remembered_, "wenlox://auth/session?browser=Netscape");
    EXPECT_EQ(read_file(folder / "links.json"), "{\n  \"browser\": \"Netscape\"\n}");
    // Made first here, the configuration folder and the one above it are the member's alone.
    for (const fs::path& made : {folder, folder.parent_path()})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;

    // A later load reads it; the path stays where the first load fixed it.
    Remembered again;
    load(again, folder);
    EXPECT_EQ(again.name(), "Netscape");
    again.fix(dir_.path() / "elsewhere.json");
    EXPECT_EQ(again.path(), folder / "links.json");

    const std::pair<std::string_view, std::optional<std::string>> files[] = {
        {R"({"browser": "Chrome", "other": 1})", "Chrome"},
        {R"({"browser": null})", std::nullopt},
        {R"({"browser": 7})", std::nullopt},
        {R"({"browser": "Chrome"} x)", std::nullopt},
        {R"(["Chrome"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, browser] : files) {
        write_file(folder / "links.json", text);
        Remembered read;
        load(read, folder);
        EXPECT_EQ(read.name(), browser) << text;
    }

    // Without a folder the file is not written, but the browser is still learned.
    Remembered unloaded;
    learn(unloaded, "wenlox://auth/session?browser=Chrome");
    EXPECT_EQ(unloaded.name(), "Chrome");
}

TEST_F(Links, AKnownBrowserThatFailsIsToldAndTheDefaultHandlerAsked) {
    remembered_.set("Chrome");
    opener_->failing_apps = {"Google Chrome"};
    EXPECT_EQ(said([&] { EXPECT_TRUE(open_out(remembered_, "https://example.com/a")); }),
              "[wenlox] Google Chrome: would not open a link; opening it in the default browser\n");
    EXPECT_EQ(opener_->opened(), (std::vector<mac::Open>{address("https://example.com/a", "Google Chrome"),
                                                         address("https://example.com/a")}));

    // A browser that works opens it alone; an unknown one goes to the default handler without a word.
    EXPECT_EQ(said([&] {
                  remembered_.set("Firefox");
                  EXPECT_TRUE(open_out(remembered_, "https://example.com/b"));
                  EXPECT_EQ(opener_->opened().back(), address("https://example.com/b", "Firefox"));
                  remembered_.set("Netscape");
                  EXPECT_TRUE(open_out(remembered_, "https://example.com/c"));
                  EXPECT_EQ(opener_->opened().back(), address("https://example.com/c"));
              }),
              "");
    EXPECT_EQ(opener_->opened().size(), 4u);
}

TEST_F(Links, NewWindowsGoOutForWebAndMailAndAreAlwaysDenied) {
    const struct {
        std::string_view url;
        std::optional<std::string> opened;
    } cases[] = {
        {"https://example.com/page?x=1", "https://example.com/page?x=1"},
        {"HTTP://Example.com", "http://Example.com/"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:?subject=hi", std::nullopt},
        // The mail handler is never asked to attach a file of this computer.
        {"mailto:a@example.com?subject=Hi&attach=/home/m/.ssh/id_rsa&body=x",
         "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?Attachment=file%3A%2F%2F%2Fetc%2Fpasswd", "mailto:a@example.com"},
        {"mailto:a@example.com?%61ttach=/x&cc=b@example.com", "mailto:a@example.com?cc=b@example.com"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"about:blank", std::nullopt},
        {"wenlox://auth/session", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::size_t before = opener_->opened().size();
        EXPECT_EQ(said([&] { EXPECT_FALSE(new_window(remembered_, c.url)) << c.url; }), "") << c.url;
        const auto opened = opener_->opened();
        if (c.opened) {
            ASSERT_EQ(opened.size(), before + 1) << c.url;
            EXPECT_EQ(opened.back(), address(*c.opened)) << c.url;
        } else {
            EXPECT_EQ(opened.size(), before) << c.url;
        }
    }

    opener_->failing = mac::OpenFailure{mac::OpenFailure::Kind::ended_in_failure, "no handler"};
    EXPECT_EQ(said([&] { EXPECT_FALSE(new_window(remembered_, "https://example.com")); }),
              "[wenlox] could not open a link in the browser: no handler\n");
}

TEST_F(Links, LinksOpenTakesOnlyTheWebAppOverHttps) {
    const struct {
        std::string url;
        std::optional<std::string> refused;  // nothing: opened
    } cases[] = {
        {"https://" + kWebHost + "/w/1", std::nullopt},
        {"https://www." + kWebHost + "/w/1", std::nullopt},
        {"https://" + kWebHost, std::nullopt},
        {"http://" + kWebHost + "/w/1", "Not allowed to open url"},
        {"https://app." + kWebHost + "/w/1", "Not allowed to open url"},
        {"https://" + kWebHost + ".example.com/", "Not allowed to open url"},
        {"https://example.com/", "Not allowed to open url"},
        {"mailto:a@" + kWebHost, "Not allowed to open url"},
        // A browser reads the backslash as a slash: its host would be evil.example.
        {"https://evil.example\\@" + kWebHost + "/", "Not allowed to open url"},
        {"https://" + kWebHost + "\\evil.example/", "Not allowed to open url"},
    };
    for (const auto& c : cases) {
        const auto opened = links_open(remembered_, c.url);
        if (c.refused)
            EXPECT_EQ(opened, std::unexpected(*c.refused)) << c.url;
        else
            EXPECT_TRUE(opened) << c.url;
    }
    EXPECT_EQ(opener_->opened().size(), 3u);

    // Not a URL: the parser's own words.
    const auto unread = links_open(remembered_, "//no scheme");
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.error(), base::url::parse("//no scheme").error());

    // The browser and the default handler both failing: the opener's words.
    remembered_.set("Chrome");
    opener_->failing = mac::OpenFailure{mac::OpenFailure::Kind::did_not_start, "Failed to execute child"};
    EXPECT_EQ(links_open(remembered_, "https://" + kWebHost),
              std::unexpected(std::string{"Failed to execute child"}));
}

}  // namespace
}  // namespace desktop::links
