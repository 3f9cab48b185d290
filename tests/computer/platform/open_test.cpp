#include "computer/platform/open.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace computer::platform {
namespace {

TEST(OpenApp, NamesAnAppByItsBundleWithoutOnlyTheTwoSpellingsOfApp) {
    struct Case {
        std::optional<std::filesystem::path> bundle;
        std::string name;
        std::string category;
    };
    const std::vector<Case> cases = {
        {"/System/Applications/Preview.app", "Preview", "public.app-category.graphics-design"},
        {"/Applications/Notes.app/", "Notes", "public.app-category.graphics-design"},  // as a URL gives it
        {"/Applications/TOOL.APP", "TOOL", "public.app-category.graphics-design"},
        {"/Applications/Tool.App", "Tool.App", "public.app-category.graphics-design"},
        {"/Applications/.app", "", "public.app-category.graphics-design"},
        {"/usr/local/bin/tool", "tool", "public.app-category.graphics-design"},
        // This build's desktop entries stand for bundles.
        {"/usr/share/applications/org.example.Form.desktop", "org.example.Form",
         "public.app-category.graphics-design"},
        {"/usr/share/applications/.desktop", ".desktop", "public.app-category.graphics-design"},
        // Without a bundle there is neither a bundle name nor a category, but the app is still named.
        {std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        const ::mac::RunningApp app{.bundle = c.bundle,
                                    .executable = "/Applications/Preview.app/Contents/MacOS/Preview",
                                    .bundle_id = "com.apple.Preview",
                                    .shown = "Preview",
                                    .category = "public.app-category.graphics-design",
                                    .pid = 501,
                                    .active = true,
                                    .regular = true};
        EXPECT_EQ(open_of(app), (Open{c.name, "Preview", "Preview", c.category, 501, true}))
            << c.bundle.value_or("(none)");
    }
}

TEST(OpenApp, IsCalledByItsShownNameElseItsBundleName) {
    EXPECT_EQ((Open{.name = "Code", .shown = "Visual Editor"}).named(), "Visual Editor");
    EXPECT_EQ((Open{.name = "Code", .shown = ""}).named(), "Code");
    EXPECT_EQ(open_of(::mac::RunningApp{.pid = 7}), (Open{.pid = 7}));  // nothing known: all empty
}

}  // namespace
}  // namespace computer::platform
