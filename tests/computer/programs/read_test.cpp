#include "computer/programs/read.hpp"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>
#include <vector>

#include "base/tools.hpp"
#include "computer/core/computer.hpp"
#include "home.hpp"
#include "support/chain.hpp"
#include "support/programs.hpp"

namespace computer::programs {
namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::compact;
using test_support::write_file;

// This computer's processor by the answer's names.
std::string this_machine() {
    struct utsname names {};
    EXPECT_EQ(::uname(&names), 0);
    return arch_of(names.machine);
}

class ReadingPrograms : public programs_test::Home {
protected:
    ReadingPrograms() {
        for (const auto& app : {everyones_ / "Foo.app", everyones_ / "Bar.APP",
                                home_ / "Applications/Foo.app", everyones_ / "Safari.app"})
            fs::create_directories(app);
        write_file(home_ / "Applications/notes.txt", "");
        write_file(files_ / "tool", "program");
        write_file(files_ / ".hidden", "");
        fs::create_directories(files_ / "lib");
        tools_.answer({{.when = {"Safari.app", "exec"}, .err = "Safari.app: accepted\nsource=Apple System\n"},
                       {.when = {"-dvv"}, .err = std::string{programs_test::kAuthority}},
                       {.when = {"CFBundleShortVersionString"}, .out = "2.1\n"}});
    }
};

TEST_F(ReadingPrograms, WithoutANameListsEverythingOnce) {
    const std::string listed =
        R"({"success":true,"receipt":"3 apps, 2 program files, 0 from Homebrew.","record":{"act":"look",)"
        R"("subject":"the programs on this computer","changed":false},"apps":["Bar","Foo","Safari"],)"
        R"("files":["lib","tool"],"homebrew":{"present":false,"formulae":[],"casks":[]},)"
        R"("computer":{"arch":")" +
        this_machine() + R"("}})";
    for (const Json& arguments :
         {Json::object(), Json(nullptr), Json{{"program", "   "}}, Json{{"program", 7}}})
        EXPECT_EQ(compact(read(arguments)), listed) << arguments;

    base::tools::Pointed brew{"brew-local", test_support::stand_in("brew")};
    test_support::ScopedEnv formulae{"STAND_IN_FORMULAE", "wget\nnode@20\n"};
    test_support::ScopedEnv casks{"STAND_IN_CASKS", "zed\n"};
    const Json with_homebrew = read(Json::object());
    EXPECT_EQ(with_homebrew["receipt"], "3 apps, 2 program files, 3 from Homebrew.");
    EXPECT_EQ(compact(with_homebrew["homebrew"]),
              R"({"present":true,"formulae":["wget","node@20"],"casks":["zed"]})");
}

TEST(ProgramsArch, TheSystemsMachineNamesReadAsTheDownloadsNames) {
    const struct {
        std::string_view machine;
        std::string_view arch;
    } cases[] = {{"x86_64", "x64"},
                 {"amd64", "x64"},
                 {"aarch64", "arm64"},
                 {"arm64", "arm64"},
                 {"riscv64", "riscv64"}};
    for (const auto& c : cases)
        EXPECT_EQ(arch_of(c.machine), c.arch) << c.machine;
}

TEST_F(ReadingPrograms, WithANameTellsItsFactsOrThatItIsNotInstalled) {
    const std::string foo = (everyones_ / "Foo.app").string();
    const std::string safari = (everyones_ / "Safari.app").string();
    const std::pair<std::string, std::string> cases[] = {
        {"foo.app",
         R"({"success":true,"receipt":"Foo 2.1 is installed at )" + foo +
             R"(.","record":{"act":"read","subject":"foo.app","changed":false},"installed":true,"program":"Foo",)"
             R"("version":"2.1","developer":"Maker Name","team":"ABCDE12345","where":")" +
             foo + R"(","form":"app"})"},
        // macOS's own app is never removed, but it is there: what its bundle says.
        {"Safari", R"({"success":true,"receipt":"Safari 2.1 is installed at )" + safari +
                       R"(.","record":{"act":"read","subject":"Safari","changed":false},"installed":true,)"
                       R"("program":"Safari","version":"2.1","developer":"","team":"","where":")" +
                       safari + R"(","form":"app"})"},
        {" tool ",
         R"({"success":true,"receipt":"tool  is installed at ~/.local/bin/tool.","record":{"act":"read",)"
         R"("subject":"tool","changed":false},"installed":true,"program":"tool","version":"",)"
         R"("developer":"Maker Name","team":"ABCDE12345","where":"~/.local/bin/tool","form":"program file"})"},
        {"Gone",
         R"({"success":true,"receipt":"Gone is not installed here.","record":{"act":"read","subject":"Gone",)"
         R"("changed":false},"installed":false})"},
    };
    for (const auto& [name, answer] : cases)
        EXPECT_EQ(compact(read({{"program", name}})), answer) << name;
}

// The program acts as the act table runs them.
class ProgramsInTheChain : public programs_test::Home {
protected:
    Json answered(Json act) { return chain_.answered(std::move(act)); }

    test_support::Chain chain_{root_};
};

TEST_F(ProgramsInTheChain, TheProgramModuleAnswersItsActsAndRefusesThemAllWhileSwitchedOff) {
    for (const char* name : {"ProgramInstall", "ProgramRemove", "ProgramRead"}) {
        const Json off = answered({{"name", name}});
        EXPECT_EQ(off["receipt"],
                  "The member has switched This computer off in the wenlox app, so nothing was done.")
            << name;
        EXPECT_EQ(off["record"]["reason"], "off") << name;
    }

    chain_.computer().update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(answered({{"name", "ProgramRead"}})["receipt"], "0 apps, 0 program files, 0 from Homebrew.");
    EXPECT_EQ(answered({{"name", "ProgramRemove"}, {"arguments", {{"program", "tool"}}}})["installed"],
              false);
    EXPECT_EQ(answered({{"name", "ProgramInstall"},
                        {"arguments", {{"program", "tool"}, {"source", "tool"}}}})["record"]["reason"],
              "no_means");
}

}  // namespace
}  // namespace computer::programs
