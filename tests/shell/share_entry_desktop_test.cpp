// The share front in the session's temporary home: offered among a file's actions in the file manager (as
// PCManFM's library finds them, and starting the front with the file), and the default handler of no kind of
// file or link, also where an earlier build's entry and MIME package made every kind a kind it took.
#include "shell/share_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "shell/autostart.hpp"
#include "support/desktop_home.hpp"
#include "support/file_actions.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path data_home() {
    const char* data = std::getenv("XDG_DATA_HOME");
    return fs::path(data ? data : "");
}

fs::path entry_of(std::string_view identifier) {
    return data_home() / "applications" / (std::string(identifier) + ".share.desktop");
}

fs::path action_of(std::string_view identifier) {
    return data_home() / kActionsFolder / (std::string(identifier) + ".share.desktop");
}

// What `gio mime` says of a type: its default and every registered handler.
std::string handlers_of(std::string_view type) {
    const auto said =
        base::proc::run({.program = "/usr/bin/gio", .args = {"mime", std::string(type)}, .limit = 30s});
    return said.out + said.err;
}

// Kinds no app of the test's home takes, files of a type nobody knows and web links among them: each would
// open in a handler of a kind it is of, were there one.
constexpr std::string_view kKinds[] = {
    "application/octet-stream", "text/plain",    "text/csv",  "application/zip",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/pdf",          "image/png",     "audio/ogg", "application/x-7z-compressed",
    "x-scheme-handler/https",   "x-scheme-handler/http",
};

// The package and the entry an earlier build laid: every kind above a kind of a type the entry took.
void lay_earlier_build(std::string_view identifier, const fs::path& front) {
    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-wenlox-share\"><comment>Add to a wenlox workspace</comment>"
        "</mime-type>\n";
    for (const std::string_view kind : kKinds)
        package += "  <mime-type type=\"" + std::string(kind) +
                   "\"><sub-class-of type=\"application/x-wenlox-share\"/></mime-type>\n";
    package += "</mime-info>\n";
    const fs::path mime = data_home() / kMimeFolder;
    fs::create_directories(mime / kMimePackages);
    ASSERT_TRUE(base::replace_file(mime / kMimePackages / (std::string(identifier) + ".share.xml"), package));
    ASSERT_TRUE(base::proc::run({.program = "/usr/bin/update-mime-database", .args = {mime.string()}, .limit = 60s})
                    .ok());
    fs::create_directories(entry_of(identifier).parent_path());
    ASSERT_TRUE(base::replace_file(entry_of(identifier),
                                   "[Desktop Entry]\nType=Application\nName=Add to a wenlox workspace\nExec=" +
                                       front.string() + " %U\nNoDisplay=true\nMimeType=application/x-wenlox-share;\n"));
    ASSERT_TRUE(base::proc::run({.program = "/usr/bin/update-desktop-database",
                                 .args = {entry_of(identifier).parent_path().string()},
                                 .limit = 60s})
                    .ok());
}

TEST(ShareEntry, TheFrontIsNamedForWhatItDoesAndTakesNoKindOfFile) {
    EXPECT_EQ(share_entry("/opt/my apps/wenlox-share", "com.wenlox.desktop"),
              "[Desktop Entry]\nType=Application\nName=Add to a wenlox workspace\n"
              "Name[ko]=wenlox \uC6CC\uD06C\uC2A4\uD398\uC774\uC2A4\uC5D0 \uCD94\uAC00\n"
              "Icon=com.wenlox.desktop\nExec=\"/opt/my apps/wenlox-share\" %U\nNoDisplay=true\n"
              "Terminal=false\n");
    EXPECT_EQ(share_action("/opt/my apps/wenlox-share", "com.wenlox.desktop"),
              "[Desktop Entry]\nType=Action\nName=Add to a wenlox workspace\n"
              "Name[ko]=wenlox \uC6CC\uD06C\uC2A4\uD398\uC774\uC2A4\uC5D0 \uCD94\uAC00\n"
              "Tooltip=Add to a wenlox workspace\n"
              "Tooltip[ko]=wenlox \uC6CC\uD06C\uC2A4\uD398\uC774\uC2A4\uC5D0 \uCD94\uAC00\n"
              "Icon=com.wenlox.desktop\nProfiles=files;\n\n[X-Action-Profile files]\n"
              "Name=Add to a wenlox workspace\nMimeTypes=all/allfiles;!inode/directory;\n"
              "Exec=\"/opt/my apps/wenlox-share\" %U\n");
}

TEST(ShareEntry, TheFileManagerOffersTheFrontForFilesAndStartsItWithTheOneChosen) {
    const fs::path home = std::getenv("HOME");
    const fs::path front = test_support::write_file(
        home / "bin" / "wenlox-share", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/front.log\"\n");
    fs::permissions(front, fs::perms::owner_all);
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-offered", front).has_value());
    EXPECT_EQ(base::read_regular(action_of("com.wenlox.share-offered")).value_or(""),
              share_action(front, "com.wenlox.share-offered"));

    const fs::path folder = home / "Documents";
    const std::vector<fs::path> files = {
        test_support::write_file(folder / "Letter.docx", "PK\x03\x04 not much of a document"),
        test_support::write_file(folder / "photos 2024.zip", "PK\x05\x06"),
        test_support::write_file(folder / "notes.txt", "my notes"),
        test_support::write_file(folder / "blob", std::string("\x00\x01\x02\xff", 4)),
    };
    const test_support::FileAction offered{std::string(kShareName), exec_argument(front.string()) + " %U"};
    for (const fs::path& file : files) {
        const auto actions = test_support::file_actions(file);
        EXPECT_NE(std::ranges::find(actions, offered), actions.end()) << file;
    }
    // A folder is not: the sheet adds files.
    for (const auto& action : test_support::file_actions(folder))
        EXPECT_NE(action.name, kShareName);

    // Chosen, it starts the front with the file, as a file: URI.
    ASSERT_EQ(test_support::choose_action(files[1], std::string(kShareName)), std::nullopt);
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(home / "front.log"); }));
    EXPECT_TRUE(test_support::eventually([&] {
        return base::read_regular(home / "front.log").value_or("") == "file://" + folder.string() + "/photos%202024.zip\n";
    })) << base::read_regular(home / "front.log").value_or("");
}

TEST(ShareEntry, TheFrontIsTheDefaultOfNoKindEvenWhereAnEarlierBuildMadeItOne) {
    // An app of the member's for PDFs and text, laid before anything asks GIO.
    test_support::DesktopHome home;
    home.entry("reader", "Reader", "reader", "%f", "application/pdf;text/plain;");
    const fs::path front = test_support::tool("wenlox-share");
    lay_earlier_build("com.wenlox.share-test", front);
    // As it was: the front, the default of every kind the reader does not take.
    ASSERT_NE(handlers_of("application/zip").find("Default application for \u201capplication/zip\u201d: "
                                                  "com.wenlox.share-test.share.desktop"),
              std::string::npos)
        << handlers_of("application/zip");

    ASSERT_TRUE(keep_share_entry("com.wenlox.share-test", front).has_value());
    EXPECT_EQ(base::read_regular(entry_of("com.wenlox.share-test")).value_or(""),
              share_entry(front, "com.wenlox.share-test"));
    EXPECT_FALSE(fs::exists(data_home() / kMimeFolder / kMimePackages / "com.wenlox.share-test.share.xml"));
    for (const std::string_view kind : kKinds) {
        const std::string said = handlers_of(kind);
        EXPECT_EQ(said.find("com.wenlox.share-test"), std::string::npos) << kind << "\n" << said;
    }
    // The member's own app keeps its kinds.
    for (const std::string_view kind : {"application/pdf", "text/plain", "text/csv"})
        EXPECT_NE(handlers_of(kind).find("Default application for \u201c" + std::string(kind) +
                                         "\u201d: reader.desktop"),
                  std::string::npos)
            << handlers_of(kind);
    // Nor is it ever set as a default.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    EXPECT_EQ(base::read_regular(fs::path(config ? config : "") / "mimeapps.list")
                  .value_or("")
                  .find("com.wenlox.share-test"),
              std::string::npos);
}

TEST(ShareEntry, WithoutTheFrontNoEntryIsWrittenAndAnEarlierPackageStillGoes) {
    test_support::TempDir empty;
    lay_earlier_build("com.wenlox.share-none", empty.path() / "gone" / "wenlox-share");
    ASSERT_TRUE(keep_share_entry("com.wenlox.share-none", empty.path() / "wenlox-share").has_value());
    EXPECT_FALSE(fs::exists(action_of("com.wenlox.share-none")));
    EXPECT_FALSE(fs::exists(data_home() / kMimeFolder / kMimePackages / "com.wenlox.share-none.share.xml"));
    EXPECT_EQ(handlers_of("application/zip").find("com.wenlox.share-none"), std::string::npos);
}

}  // namespace
}  // namespace shell
