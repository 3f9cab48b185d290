// The share front's desktop entry and MIME package in the session's temporary home, and the handlers GIO
// then lists.
#include "shell/share_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "support/desktop_home.hpp"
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

// The kinds the machine's MIME database makes each type a kind of.
std::map<std::string, std::vector<std::string>> machine_kinds() {
    std::map<std::string, std::vector<std::string>> parents;
    std::istringstream lines(base::read_regular("/usr/share/mime/subclasses").value_or(""));
    for (std::string type, parent; lines >> type >> parent;)
        parents[type].push_back(parent);
    return parents;
}

TEST(ShareEntry, TheFrontIsNamedForWhatItDoesAndTakesAKindOfItsOwn) {
    EXPECT_EQ(share_entry("/opt/my apps/wenlox-share", "com.wenlox.desktop"),
              "[Desktop Entry]\nType=Application\nName=Add to a wenlox workspace\n"
              "Name[ko]=wenlox \uC6CC\uD06C\uC2A4\uD398\uC774\uC2A4\uC5D0 \uCD94\uAC00\n"
              "Icon=com.wenlox.desktop\nExec=\"/opt/my apps/wenlox-share\" %U\nNoDisplay=true\n"
              "Terminal=false\nMimeType=application/x-wenlox-share;\n");
    // Each kind made a kind of the program's own is one no other kind holds: a file's other kinds, and
    // their apps, come before the front.
    const auto parents = machine_kinds();
    ASSERT_FALSE(parents.empty());
    const std::string package = share_types_package();
    for (std::string_view types = kShareTypes; !types.empty();) {
        const auto end = types.find(';');
        const std::string type(types.substr(0, end));
        types.remove_prefix(end == std::string_view::npos ? types.size() : end + 1);
        if (type.empty()) continue;
        EXPECT_FALSE(parents.contains(type)) << type << " is a kind of " << parents.at(type).front();
        EXPECT_NE(package.find("<mime-type type=\"" + type +
                               "\"><sub-class-of type=\"application/x-wenlox-share\"/></mime-type>"),
                  std::string::npos)
            << type;
    }
}

TEST(ShareEntry, TheFrontComesAfterAFilesOwnAppsAndIsTheDefaultOfNoneOfTheirKinds) {
    // An app of the member's for PDFs and text, laid before anything asks GIO.
    test_support::DesktopHome home;
    home.entry("reader", "Reader", "reader", "%f", "application/pdf;text/plain;");
    const fs::path front = test_support::tool("wenlox-share");
    const fs::path entry = entry_of("com.wenlox.share-test");
    // An entry another front left is written anew.
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(base::replace_file(entry, share_entry("/elsewhere/wenlox-share", "com.wenlox.share-test")).has_value());
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-test", front).has_value());
    EXPECT_EQ(base::read_regular(entry).value_or(""), share_entry(front, "com.wenlox.share-test"));

    // PDFs and text, CSV among it, open in the reader first, and by default.
    for (const std::string_view type : {"application/pdf", "text/plain", "text/csv"}) {
        const std::string said = handlers_of(type);
        EXPECT_NE(said.find("Default application for \u201c" + std::string(type) + "\u201d: reader.desktop"),
                  std::string::npos)
            << said;
        const auto registered = said.find("Registered applications:\n\treader.desktop\n");
        ASSERT_NE(registered, std::string::npos) << said;
        EXPECT_NE(said.find("\tcom.wenlox.share-test.share.desktop\n", registered), std::string::npos) << said;
    }
    // Files of other kinds, and web links, are offered to the front too.
    for (const std::string_view type : {"application/vnd.oasis.opendocument.text", "image/png",
                                        "application/octet-stream", "audio/ogg", "x-scheme-handler/https"}) {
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
    ASSERT_TRUE(base::replace_file(entry, share_entry(front, "com.wenlox.share-again")).has_value());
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
