// The link scheme's handler entry in the session's temporary home, and the default GIO keeps for it.
#include "shell/scheme_handler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/executable.hpp"
#include "base/files.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path home_folder(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? fs::path(value) : fs::path();
}

TEST(SchemeHandler, TheEntryStartsThisExecutableWithTheLinkAndBecomesTheDefault) {
    const auto program = base::executable();
    ASSERT_TRUE(program.has_value());
    EXPECT_EQ(handler_entry("/opt/my apps/wenlox", "wenlox"),
              "[Desktop Entry]\nType=Application\nName=wenlox\nExec=\"/opt/my apps/wenlox\" %u\n"
              "NoDisplay=true\nTerminal=false\nMimeType=x-scheme-handler/wenlox;\n");

    const fs::path entry = home_folder("XDG_DATA_HOME") / "applications" / "com.wenlox.scheme-test.desktop";
    // An entry another executable left is written anew.
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(base::replace_file(entry, handler_entry("/elsewhere/wenlox", "wenloxtest")).has_value());

    ASSERT_TRUE(keep_scheme_handler("com.wenlox.scheme-test", "wenloxtest").has_value());
    EXPECT_EQ(read(entry), handler_entry(*program, "wenloxtest"));
    EXPECT_NE(read(home_folder("XDG_CONFIG_HOME") / "mimeapps.list")
                  .find("x-scheme-handler/wenloxtest=com.wenlox.scheme-test.desktop"),
              std::string::npos);
}

TEST(SchemeHandler, AnotherHandlerSetStaysTheDefault) {
    const fs::path config = home_folder("XDG_CONFIG_HOME");
    const fs::path other = home_folder("XDG_DATA_HOME") / "applications" / "other-browser.desktop";
    fs::create_directories(other.parent_path());
    ASSERT_TRUE(base::replace_file(other,
                                   "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
                                   "MimeType=x-scheme-handler/wenloxother;\n")
                    .has_value());
    ASSERT_TRUE(
        base::replace_file(config / "mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/wenloxother=other-browser.desktop\n")
            .has_value());

    ASSERT_TRUE(keep_scheme_handler("com.wenlox.scheme-test", "wenloxother").has_value());
    const std::string list = read(config / "mimeapps.list");
    EXPECT_NE(list.find("x-scheme-handler/wenloxother=other-browser.desktop"), std::string::npos) << list;
    EXPECT_EQ(list.find("com.wenlox.scheme-test"), std::string::npos) << list;
}

}  // namespace
}  // namespace shell
