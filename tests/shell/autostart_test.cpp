#include "shell/autostart.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/hook.hpp"
#include "base/text.hpp"
#include "shell/headless.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// The Exec value of an entry as written.
std::string exec_of(const std::string& entry) {
    for (const auto line : base::text::lines(entry))
        if (line.starts_with("Exec=")) return std::string(line.substr(5));
    return {};
}

class LoginItem : public ::testing::Test {
protected:
    fs::path entry() const { return dir.path() / "config" / "autostart" / "com.wenlox.desktop.desktop"; }

    test_support::TempDir dir;
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    // A program whose path needs quoting.
    fs::path program = dir.path() / "my \"apps\"" / "wenlox";
    base::Replaced<std::optional<fs::path>()> executable{base::executable, [this] { return program; }};
    Headless app;
};

TEST_F(LoginItem, EnablingWritesAnEntryThatStartsThisProgramHidden) {
    Autostart& login = app.autostart();
    EXPECT_EQ(login.enabled(), false);
    ASSERT_TRUE(login.enable());
    const std::string written = read_file(entry());
    EXPECT_TRUE(written.starts_with("[Desktop Entry]\nType=Application\n")) << written;
    // The icon the program lays in the icon theme under its identifier.
    EXPECT_NE(written.find(fmt::format("\nIcon={}\n", build::kIdentifier)), std::string::npos) << written;
    const auto arguments = exec_arguments(exec_of(written));
    ASSERT_TRUE(arguments) << written;
    EXPECT_EQ(*arguments, (std::vector<std::string>{program.string(), "--hidden"}));
    EXPECT_EQ(login.enabled(), true);

    ASSERT_TRUE(login.disable());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(login.enabled(), false);
    EXPECT_TRUE(login.disable()) << "an entry already gone is no failure";
}

TEST_F(LoginItem, AnEntryThatStartsAnotherProgramOrIsSwitchedOffDoesNotCount) {
    const struct {
        std::string_view what;
        std::string entry;
        bool enabled;
    } cases[] = {
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other --hidden\n", false},
        {"this program, hidden",
         "[Desktop Entry]\nExec=" + exec_argument(program.string()) + "\nHidden=true\n", false},
        {"no Exec line", "[Desktop Entry]\nType=Application\n", false},
        {"an Exec line in another group",
         "[Desktop Action x]\nExec=" + exec_argument(program.string()) + "\n", false},
        {"this program, switched off",
         "[Desktop Entry]\nExec=" + exec_argument(program.string()) + "\nX-GNOME-Autostart-enabled=false\n",
         false},
        {"this program",
         "[Desktop Entry]\nName=wenlox\nExec = " + exec_argument(program.string()) + " --hidden\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(entry(), c.entry);
        EXPECT_EQ(app.autostart().enabled(), c.enabled);
    }
}

TEST_F(LoginItem, AnEntryAnEarlierBuildWroteIsBroughtUpToThisOnesAndNoOtherIsTouched) {
    const std::string earlier =
        "[Desktop Entry]\nType=Application\nName=wenlox\nExec=" + exec_argument(program.string()) +
        " --hidden\n";
    write_file(entry(), earlier);
    ASSERT_TRUE(app.login_item().refresh());
    const std::string now = read_file(entry());
    EXPECT_NE(now.find(fmt::format("\nIcon={}\n", build::kIdentifier)), std::string::npos) << now;
    EXPECT_EQ(app.autostart().enabled(), true);

    // Switched off, another program's, or none at all: left as it is.
    for (const std::string& other :
         {"[Desktop Entry]\nExec=" + exec_argument(program.string()) + "\nHidden=true\n",
          std::string("[Desktop Entry]\nExec=/usr/bin/other --hidden\n")}) {
        write_file(entry(), other);
        ASSERT_TRUE(app.login_item().refresh());
        EXPECT_EQ(read_file(entry()), other);
    }
    fs::remove(entry());
    ASSERT_TRUE(app.login_item().refresh());
    EXPECT_FALSE(fs::exists(entry()));
}

TEST(ExecLine, EveryPathReadsBackWhole) {
    const std::string paths[] = {
        "/usr/bin/wenlox",
        "/opt/my apps/wenlox",
        "/opt/\"q\"/wenlox",
        "/opt/back\\slash",
        "/opt/$HOME/`x`",
        "/opt/100%/%f",
        "/opt/tab\there",
        "/opt/line\nbreak",
        "/opt/it's (new)/a;b|c",
        "/opt/\\\"both\\\"",
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string written = exec_argument(path) + " " + exec_argument("--hidden");
        EXPECT_EQ(written.find('\n'), std::string::npos) << "an Exec value is one line";
        EXPECT_EQ(exec_arguments(written), (std::vector<std::string>{path, "--hidden"}));
    }
    EXPECT_EQ(exec_argument("/usr/bin/wenlox"), "/usr/bin/wenlox");
    EXPECT_EQ(exec_argument("/opt/my \"apps\""), R"("/opt/my \\"apps\\"")");
    EXPECT_EQ(exec_arguments("\"unfinished"), std::nullopt);
}

}  // namespace
}  // namespace shell
