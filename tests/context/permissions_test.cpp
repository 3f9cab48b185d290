#include "context/permissions.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/table.hpp"

namespace context {
namespace {

// The web app's host of these tests' own build.
constexpr std::string_view kHost = "web.test";

acl::Table table() {
    auto resolved = acl::resolve(manifests(), grants(kHost));
    EXPECT_TRUE(resolved) << resolved.error();
    return resolved ? std::move(*resolved) : acl::Table{};
}

TEST(ProgramManifest, PairsEveryPageCommandAndHoldsNothingElse) {
    const acl::Manifest manifest = program_manifest();
    ASSERT_EQ(manifest.permissions.size(), 96u);
    EXPECT_TRUE(std::ranges::is_sorted(manifest.permissions, {}, &acl::Permission::identifier));
    EXPECT_TRUE(manifest.module.empty());
    // Every allow- before every deny-, the order being by identifier.
    EXPECT_TRUE(manifest.permissions[47].identifier.starts_with("allow-"));
    EXPECT_TRUE(manifest.permissions[48].identifier.starts_with("deny-"));

    std::set<std::string> expected;
    for (const commands::Row& row : commands::table()) {
        std::string name{row.name};
        std::ranges::replace(name, '_', '-');
        const acl::Permission* allow = manifest.find("allow-" + name);
        const acl::Permission* deny = manifest.find("deny-" + name);
        ASSERT_TRUE(allow && deny) << row.name;
        EXPECT_EQ(*allow, (acl::Permission{"allow-" + name, {std::string{row.name}}, {}}));
        EXPECT_EQ(*deny, (acl::Permission{"deny-" + name, {}, {std::string{row.name}}}));
        expected.insert({"allow-" + name, "deny-" + name});
    }
    std::set<std::string> held;
    for (const acl::Permission& permission : manifest.permissions)
        held.insert(permission.identifier);
    EXPECT_EQ(held, expected);
    EXPECT_NE(manifest.find("allow-computer-full-disk-access"), nullptr);
}

TEST(ProgramTable, HoldsEightyThreeCommandsInOneHundredSeventyEntries) {
    const acl::Table resolved = table();
    EXPECT_TRUE(resolved.app_manifest);
    EXPECT_TRUE(resolved.denied.empty());
    EXPECT_EQ(resolved.allowed.size(), 83u);
    std::size_t entries = 0;
    std::vector<std::string> in_both;
    for (const auto& [command, list] : resolved.allowed) {
        entries += list.size();
        if (list.size() == 4)
            in_both.push_back(command);
        else
            EXPECT_EQ(list.size(), 2u) << command;
    }
    EXPECT_EQ(entries, 170u);
    EXPECT_EQ(in_both, (std::vector<std::string>{"plugin:app|version", "resident_status"}));

    // Each entry: one remote origin of the web app, the grant's one window label, no webview labels.
    const auto& version = resolved.allowed.at("plugin:app|version");
    EXPECT_EQ(version[0], (acl::Entry{acl::Origin{false, "https", "web.test", 443, "/*"}, {"main"}, {}}));
    EXPECT_EQ(version[1], (acl::Entry{acl::Origin{false, "https", "www.web.test", 443, "/*"}, {"main"}, {}}));
    EXPECT_EQ(version[2].windows, (std::vector<std::string>{"glance"}));
}

struct Case {
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    std::string_view page;
    std::optional<std::string_view> refusal;  // nothing: allowed
};

TEST(Decide, AnswersEachCallAsTheGrantsSay) {
    const acl::Table resolved = table();
    constexpr std::string_view kApp = "https://www.web.test/desktop";
    constexpr std::string_view kGlance = "https://www.web.test/glance";
    constexpr std::string_view kStart = "wenlox-page://localhost/index.html";
    const std::string_view no_status = "Command computer_status not allowed by ACL";
    const Case cases[] = {
        // The start page calls nothing; the same call from the web app's page is answered.
        {"computer_status", "main", "main", kStart, no_status},
        {"computer_status", "main", "main", "wenlox-page://elsewhere/", no_status},
        {"computer_status", "main", "main", kApp, std::nullopt},
        // The bare and the www host over HTTPS, any path and query; nothing else.
        {"computer_status", "main", "main", "https://web.test/", std::nullopt},
        {"computer_status", "main", "main", "https://web.test", std::nullopt},
        {"computer_status", "main", "main", "https://WWW.Web.Test:443/a/b?c=d#e", std::nullopt},
        {"computer_status", "main", "main", "https://user@web.test/x", std::nullopt},
        {"computer_status", "main", "main", "http://www.web.test/desktop", no_status},
        {"computer_status", "main", "main", "https://app.web.test/desktop", no_status},
        {"computer_status", "main", "main", "https://www.web.test:8443/desktop", no_status},
        {"computer_status", "main", "main", "https://evilweb.test/", no_status},
        {"computer_status", "main", "main", "https://web.test.evil.example/", no_status},
        {"computer_status", "main", "main", "https://web.test@evil.example/", no_status},
        {"computer_status", "main", "main", "wss://web.test/", no_status},
        {"computer_status", "main", "main", "not an address", no_status},
        {"computer_status", "main", "main", "", no_status},
        {"computer_status", "main", "main", "https://web.test:99999/", no_status},
        // The glance panel: three commands.
        {"resident_open", "glance", "glance", kGlance, std::nullopt},
        {"resident_status", "glance", "glance", kGlance, std::nullopt},
        {"plugin:app|version", "glance", "glance", kGlance, std::nullopt},
        {"computer_status", "glance", "glance", kGlance, no_status},
        {"plugin:event|listen", "glance", "glance", kGlance,
         "Command plugin:event|listen not allowed by ACL"},
        // The main window: everything but resident_open, and the framework's few.
        {"resident_open", "main", "main", kApp, "Command resident_open not allowed by ACL"},
        {"resident_status", "main", "main", kApp, std::nullopt},
        {"plugin:event|listen", "main", "main", kApp, std::nullopt},
        {"plugin:deep-link|get_current", "main", "main", kApp, std::nullopt},
        {"plugin:window|start_dragging", "main", "main", kApp, std::nullopt},
        {"plugin:window|internal_toggle_maximize", "main", "main", kApp, std::nullopt},
        {"plugin:window|title", "main", "main", kApp, std::nullopt},
        {"plugin:window|set_size", "main", "main", kApp, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:window|close", "main", "main", kApp, "Command plugin:window|close not allowed by ACL"},
        {"plugin:app|name", "main", "main", kApp, "Command plugin:app|name not allowed by ACL"},
        {"plugin:window|set_size", "glance", "glance", kGlance,
         "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:window|close", "glance", "glance", kGlance,
         "Command plugin:window|close not allowed by ACL"},
        {"plugin:app|name", "glance", "glance", kGlance, "Command plugin:app|name not allowed by ACL"},
        {"plugin:window|start_dragging", "glance", "glance", kGlance,
         "Command plugin:window|start_dragging not allowed by ACL"},
        // A window of any other label gets nothing, whatever it shows; labels match whole.
        {"computer_status", "other", "other", kApp, no_status},
        {"resident_status", "other", "other", kApp, "Command resident_status not allowed by ACL"},
        {"plugin:app|version", "other", "other", kApp, "Command plugin:app|version not allowed by ACL"},
        {"computer_status", "mainx", "mainx", kApp, no_status},
        {"computer_status", "", "", kApp, no_status},
        // The grants name windows alone: a webview's label grants nothing.
        {"computer_status", "other", "main", kApp, no_status},
        // Unknown names are refused as not allowed, never as not found.
        {"computer_frobnicate", "main", "main", kApp, "Command computer_frobnicate not allowed by ACL"},
        {"plugin:nothing|here", "main", "main", kApp, "Command plugin:nothing|here not allowed by ACL"},
        {"", "main", "main", kApp, "Command  not allowed by ACL"},
    };
    for (const Case& c : cases) {
        const auto verdict = acl::decide(resolved, c.command, {c.window, c.webview, c.page});
        EXPECT_EQ(verdict, c.refusal) << c.command << " from " << c.window << " at " << c.page;
    }
}

TEST(Decide, NoCallIsRefusedThroughADenyPermission) {
    const acl::Table resolved = table();
    const acl::Manifest manifest = program_manifest();
    for (const acl::Permission& permission : manifest.permissions) {
        if (!permission.identifier.starts_with("deny-")) continue;
        const std::string& command = permission.deny.front();
        const auto window = command == "resident_open" ? "glance" : "main";
        EXPECT_EQ(acl::decide(resolved, command, {window, window, "https://web.test/"}), std::nullopt)
            << command;
    }
}

}  // namespace
}  // namespace context
