// The share front's desktop entry in the session's temporary home, and the handlers GIO then lists.
#include "shell/share_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path entry_of(std::string_view identifier) {
    const char* data = std::getenv("XDG_DATA_HOME");
    return fs::path(data ? data : "") / "applications" / (std::string(identifier) + ".share.desktop");
}

// What `gio mime` says of a type: its default and every registered handler.
std::string handlers_of(std::string_view type) {
    const auto said =
        base::proc::run({.program = "/usr/bin/gio", .args = {"mime", std::string(type)}, .limit = 30s});
    return said.out + said.err;
}

TEST(ShareEntry, TheFrontIsAmongTheHandlersOfFilesAndWebLinks) {
    const fs::path front = test_support::tool("wenlox-share");
    EXPECT_EQ(share_entry("/opt/my apps/wenlox-share"),
              "[Desktop Entry]\nType=Application\nName=wenlox\nExec=\"/opt/my apps/wenlox-share\" %U\n"
              "NoDisplay=true\nTerminal=false\nMimeType=" +
                  std::string(kShareTypes) + "\n");

    const fs::path entry = entry_of("com.wenlox.share-test");
    // An entry another front left is written anew.
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(base::replace_file(entry, share_entry("/elsewhere/wenlox-share")).has_value());
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-test", front).has_value());
    EXPECT_EQ(base::read_regular(entry).value_or(""), share_entry(front));

    for (const std::string_view type : {"application/pdf", "text/plain", "application/octet-stream",
                                        "image/png", "x-scheme-handler/https"}) {
        const std::string said = handlers_of(type);
        const auto registered = said.find("Registered applications:");
        EXPECT_NE(registered, std::string::npos) << type << "\n" << said;
        EXPECT_NE(said.find("\tcom.wenlox.share-test.share.desktop\n", registered), std::string::npos)
            << type << "\n"
            << said;
    }
    // Offered, never set as a default.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(base::read_regular(fs::path(config ? config : "") / "mimeapps.list")
                  .value_or("")
                  .find("com.wenlox.share-test"),
              std::string::npos);
}

TEST(ShareEntry, AnEntryTheIndexMissesIsIndexedAgain) {
    const fs::path front = test_support::tool("wenlox-share");
    const fs::path entry = entry_of("com.wenlox.share-again");
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(base::replace_file(entry, share_entry(front)).has_value());
    EXPECT_EQ(handlers_of("application/pdf").find("com.wenlox.share-again"), std::string::npos);
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-again", front).has_value());
    EXPECT_NE(handlers_of("application/pdf").find("\tcom.wenlox.share-again.share.desktop\n"),
              std::string::npos);
}

TEST(ShareEntry, WithoutTheFrontNoEntryIsWritten) {
    test_support::TempDir empty;
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-none", empty.path() / "wenlox-share").has_value());
    EXPECT_FALSE(fs::exists(entry_of("com.wenlox.share-none")));
}

}  // namespace
}  // namespace shell
