#include "context/context.hpp"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/plist.hpp"
#include "context/permissions.hpp"
#include "support/fake_app.hpp"
#include "test_paths.hpp"
#include "wenlox/build.hpp"

namespace context {
namespace {

using base::Json;

Context made() {
    auto context = make(embedded());
    EXPECT_TRUE(context) << context.error();
    return context ? std::move(*context) : Context{};
}

std::string read(const std::string& path) {
    std::ifstream in{std::string{WENLOX_SOURCE} + "/" + path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

TEST(Context, CarriesThePackageIdentityAndSettingsOfTheBuild) {
    const Context context = made();
    EXPECT_EQ(context.package.name, "wenlox");
    EXPECT_EQ(context.package.version.text(), "0.14.41");
    EXPECT_EQ(context.package.authors, "wenlox");
    EXPECT_EQ(context.package.description, "wenlox — shared memory for AI + human work");
    EXPECT_EQ(context.package.executable, "wenlox");
    EXPECT_EQ(context.settings.product_name, "wenlox");
    EXPECT_EQ(context.settings.identifier, "com.wenlox.desktop");
    EXPECT_EQ(context.settings.front_end, "bootstrap");
    EXPECT_EQ(context.settings.dev_url, std::nullopt);
    EXPECT_EQ(context.settings.icons, (std::vector<std::string>{"icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.settings.security.csp, std::nullopt);
    EXPECT_FALSE(context.settings.security.isolation);
    EXPECT_FALSE(context.settings.security.global_script);
    EXPECT_EQ(context.assets, embedded());
    EXPECT_TRUE(context.manifests.contains("__app-acl__"));
    ASSERT_NE(context.permissions, nullptr);
    EXPECT_EQ(context.permissions->allowed.size(), 83u);
    EXPECT_TRUE(validate(context));

    // The default window icon: 512 x 512 RGBA, opaque at its heart and clear at its corner.
    EXPECT_EQ(context.icon.width, 512u);
    EXPECT_EQ(context.icon.height, 512u);
    ASSERT_EQ(context.icon.rgba.size(), 1'048'576u);
    EXPECT_EQ(context.icon.rgba[(256 * 512 + 256) * 4 + 3], 255);
    EXPECT_EQ(context.icon.rgba[3], 0);
}

TEST(Context, WritesThePluginMapInItsOrder) {
    const Json map = plugins("https://www.web.test/download/latest.json", "a2V5");
    EXPECT_EQ(base::json::compact(map).value(),
              R"({"deep-link":{"desktop":{"schemes":["wenlox"]},"mobile":[]},)"
              R"("updater":{"endpoints":["https://www.web.test/download/latest.json"],"pubkey":"a2V5",)"
              R"("windows":{"installMode":"passive"}}})");
    // The build's own: its feed on the www host, its key.
    const Json built = made().settings.plugins;
    EXPECT_EQ(built["updater"]["endpoints"], Json::array({build::kUpdateFeed}));
    EXPECT_EQ(built["updater"]["pubkey"], build::kUpdateKey);
    EXPECT_EQ(build::kUpdateFeed, fmt::format("https://www.{}/download/latest.json", build::kWebHost));
    EXPECT_EQ(build::kUpdateKey.size(), 152u);
}

TEST(Context, ValidateRefusesSectionsThatDoNotRead) {
    const Context good = made();
    struct Case {
        std::string_view name;
        std::function<void(Json&)> change;
        std::optional<std::string_view> refusal;
    };
    const Case cases[] = {
        {"no deep-link section", [](Json& p) { p.erase("deep-link"); }, std::nullopt},
        {"no updater section", [](Json& p) { p.erase("updater"); },
         "the plug-in settings have no updater section"},
        {"an updater that is a list", [](Json& p) { p["updater"] = Json::array(); },
         "the updater's settings do not read: it is not an object"},
        {"endpoints not texts", [](Json& p) { p["updater"]["endpoints"] = Json::array({1}); },
         "the updater's settings do not read: endpoints is not a list of texts"},
        {"an endpoint not an address",
         [](Json& p) { p["updater"]["endpoints"] = Json::array({"latest.json"}); }, std::nullopt},
        {"no key", [](Json& p) { p["updater"].erase("pubkey"); },
         "the updater's settings do not read: pubkey is not a text"},
        {"a mode not a text", [](Json& p) { p["updater"]["windows"]["installMode"] = 3; },
         "the updater's settings do not read: installMode is not a text"},
        {"deep-link a text", [](Json& p) { p["deep-link"] = "wenlox"; },
         "the deep-link settings do not read: it is not an object"},
        {"schemes a text", [](Json& p) { p["deep-link"]["desktop"]["schemes"] = "wenlox"; },
         "the deep-link settings do not read: schemes is not a list of texts"},
        {"mobile an object", [](Json& p) { p["deep-link"]["mobile"] = Json::object(); },
         "the deep-link settings do not read: mobile is not a list"},
    };
    for (const Case& c : cases) {
        Context changed = good;
        c.change(changed.settings.plugins);
        const auto verdict = validate(changed);
        if (c.name == "an endpoint not an address") {
            ASSERT_FALSE(verdict) << c.name;
            EXPECT_TRUE(verdict.error().starts_with("the updater's settings do not read: "))
                << verdict.error();
        } else if (c.refusal) {
            ASSERT_FALSE(verdict) << c.name;
            EXPECT_EQ(verdict.error(), *c.refusal) << c.name;
        } else {
            EXPECT_TRUE(verdict) << c.name;
        }
    }
}

TEST(Context, TheVersionReachesThePageThroughTheBridge) {
    test_support::FakeApp app;
    EXPECT_EQ(app.call("main", "plugin:app|version"), Json("0.14.41"));
    EXPECT_EQ(app.call("glance", "plugin:app|version"), Json("0.14.41"));
    // The start page the main window shows first may not ask.
    app.set_page("main", std::string{shell::kBuiltInPages} + "index.html");
    EXPECT_EQ(app.call("main", "plugin:app|version").error(),
              "Command plugin:app|version not allowed by ACL");
}

TEST(Sealing, TheMacBuildsEntitlementsAreTheSixItNeeds) {
    const auto entitlements = base::plist::parse(read("packaging/mac/wenlox.entitlements"));
    ASSERT_TRUE(entitlements);
    EXPECT_EQ(*entitlements, (Json{{"com.apple.security.cs.allow-jit", true},
                                   {"com.apple.security.network.client", true},
                                   {"com.apple.security.automation.apple-events", true},
                                   {"com.apple.security.personal-information.calendars", true},
                                   {"com.apple.security.personal-information.addressbook", true},
                                   {"com.apple.security.personal-information.photos-library", true}}));
    const std::string sealing = read("packaging/mac/sealing.tsv");
    for (const std::string_view line :
         {"program\tcom.wenlox.desktop\n", "file-provider-extension\tcom.wenlox.desktop.files\n",
          "share-extension\tcom.wenlox.desktop.share\n", "finder-tool\tcom.wenlox.desktop.finder\n",
          "key-tool\tcom.wenlox.desktop.key\n"})
        EXPECT_NE(sealing.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace context
