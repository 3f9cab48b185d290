// This build's workspace in a temporary home (tests/support/desktop-session): file types from the machine's
// MIME database, and apps from the test's own desktop entries and defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mac/workspace.hpp"
#include "support/desktop_home.hpp"
#include "support/stand_ins.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

class DesktopWorkspace : public ::testing::Test {
protected:
    void SetUp() override {
        browser_ = desktop_.entry("wenlox-test-browser", "Stand-in Browser", "browser", "%u",
                                  "x-scheme-handler/https;x-scheme-handler/http;");
        other_browser_ = desktop_.entry("wenlox-test-other", "Other Browser", "other", "%u",
                                        "x-scheme-handler/https;text/html;");
        text_ =
            desktop_.entry("wenlox-test-text", "Stand-in Text", "text", "%f", "text/plain;text/markdown;");
        desktop_.defaults({{"x-scheme-handler/https", "wenlox-test-browser.desktop"},
                           {"text/plain", "wenlox-test-text.desktop"}});
    }

    test_support::DesktopHome desktop_;
    std::unique_ptr<Workspace> workspace_ = built_in<Workspace>();
    fs::path browser_, other_browser_, text_;
};

TEST_F(DesktopWorkspace, TypesComeFromTheMimeDatabase) {
    EXPECT_EQ(workspace_->type_of_extension("txt"), "text/plain");
    EXPECT_EQ(workspace_->type_of_extension("pdf"), "application/pdf");
    EXPECT_EQ(workspace_->type_of_extension("no-such-kind"), std::nullopt);
    EXPECT_EQ(workspace_->type_of_extension(""), std::nullopt);

    const struct {
        std::string_view extension, to;
        bool conforms;
    } cases[] = {
        {"sh", "public.executable", true},
        {"sh", "com.apple.terminal.shell-script", true},
        {"deb", "com.apple.installer-package-archive", true},
        {"iso", "public.disk-image", true},
        {"zip", "public.archive", true},
        {"tgz", "public.archive", true},
        {"txt", "public.archive", false},
        {"pdf", "public.executable", false},
        {"md", "text/plain", true},  // the database's own sub-class rules
        {"txt", "application/pdf", false},
    };
    for (const auto& c : cases) {
        const auto type = workspace_->type_of_extension(c.extension);
        ASSERT_TRUE(type) << c.extension;
        EXPECT_EQ(workspace_->conforms(*type, c.to), c.conforms) << c.extension << " to " << c.to;
    }
    EXPECT_FALSE(workspace_->conforms("", "public.archive"));
}

TEST_F(DesktopWorkspace, AppsAreTheDesktopEntriesWithTheMembersDefaultsFirst) {
    EXPECT_EQ(workspace_->default_app_for_type("text/plain"), text_);
    EXPECT_EQ(workspace_->apps_for_type("text/plain"), std::vector<fs::path>{text_});
    EXPECT_EQ(workspace_->default_app_for_type("application/x-no-such-type"), std::nullopt);

    const fs::path notes = test_support::write_file(desktop_.home() / "notes.txt", "words\n");
    EXPECT_EQ(workspace_->default_app_for_file(notes), text_);
    EXPECT_EQ(workspace_->default_app_for_file(desktop_.home() / "missing.txt"), std::nullopt);

    EXPECT_EQ(workspace_->apps_for_url("https://example.com"),
              (std::vector<fs::path>{browser_, other_browser_}));
    EXPECT_EQ(workspace_->apps_for_url("HTTP://example.com"), std::vector<fs::path>{browser_});
    EXPECT_TRUE(workspace_->apps_for_url("no-scheme").empty());

    const auto declared = workspace_->document_types(text_);
    ASSERT_EQ(declared.size(), 2u);
    EXPECT_EQ(declared[0].content_types, std::vector<std::string>{"text/plain"});
    EXPECT_EQ(declared[1].content_types, std::vector<std::string>{"text/markdown"});
    EXPECT_TRUE(workspace_->document_types(desktop_.home() / "nothing.desktop").empty());

    // With no X display and no accessibility bus in this session, no app is seen running.
    EXPECT_TRUE(workspace_->running().empty());
}

}  // namespace
}  // namespace mac
