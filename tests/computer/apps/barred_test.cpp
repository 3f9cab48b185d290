#include "computer/apps/barred.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/acts/answers.hpp"
#include "computer/core/asking.hpp"
#include "computer/core/computer.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using acts::No;
using test_support::write_file;

TEST(Barred, RefusesByFragmentNameCategoryQuestionAndExclusionInThatOrder) {
    const std::string never = "never";
    const std::string none;
    const struct {
        std::vector<std::string> names;
        std::string category;
        std::vector<std::string> never_apps;
        bool asking;
        std::string reason;  // empty: not refused
        std::string text;
    } cases[] = {
        {{"Terminal"}, "", {}, false, never, "{} is never available to the agent."},
        {{"iTerm2"}, "", {}, false, never, "{} is never available to the agent."},
        {{"Warp"}, "", {}, false, never, "{} is never available to the agent."},
        {{"1Password 7"}, "", {}, false, never, "{} is never available to the agent."},
        {{"my installer"}, "", {}, false, never, "{} is never available to the agent."},
        {{"KEYCHAIN ACCESS"}, "", {}, false, never, "{} is never available to the agent."},
        {{"bash5.2"}, "", {}, false, never, "{} is never available to the agent."},
        {{"Ruby.exe"}, "", {}, false, never, "{} is never available to the agent."},
        {{"  python3.11.exe "}, "", {}, false, never, "{} is never available to the agent."},
        {{"NODE"}, "", {}, false, never, "{} is never available to the agent."},
        // The short form keeps the space, so it is no barred name.
        {{"conhost 2"}, "", {}, false, none, ""},
        {{"Rubyist"}, "", {}, false, none, ""},
        {{"Safari", "Preview"}, "", {}, false, none, ""},
        // Any of the names bars the app.
        {{"Safari", "zsh"}, "", {}, false, never, "{} is never available to the agent."},
        {{"Forge"},
         "public.app-category.developer-tools",
         {},
         false,
         never,
         "{} runs code, and is never available to the agent: code is run by a coding agent its member runs."},
        {{"Forge"}, "public.app-category.developer-tools ", {}, false, none, ""},
        {{"WenLox Helper"},
         "",
         {},
         true,
         "busy",
         "wenlox is asking them something itself, and that is theirs to answer. Nothing was done there."},
        {{"WenLox Helper"}, "", {}, false, none, ""},
        {{"Slack"},
         "",
         {" SLACK "},
         false,
         "not_granted",
         "They keep wenlox out of {}. Nothing was done there."},
        {{"Slack"}, "", {"Slacker"}, false, none, ""},
        // The earlier rule answers first.
        {{"Terminal"},
         "public.app-category.developer-tools",
         {"Terminal"},
         true,
         never,
         "{} is never available to the agent."},
        {{"wenlox"},
         "",
         {"wenlox"},
         true,
         "busy",
         "wenlox is asking them something itself, and that is theirs to answer. Nothing was done there."},
    };
    for (const auto& c : cases) {
        std::optional<OnScreen> question;
        if (c.asking) question.emplace();
        const auto refusal = barred(c.names, c.category, c.never_apps, "Shown");
        const std::string label = c.names.back() + (c.asking ? " while asking" : "");
        if (c.reason.empty()) {
            EXPECT_EQ(refusal, std::nullopt) << label;
            continue;
        }
        std::string text = c.text;
        if (const auto hole = text.find("{}"); hole != std::string::npos) text.replace(hole, 2, "Shown");
        EXPECT_EQ(refusal, acts::why(c.reason, text)) << label;
    }
}

TEST(Barred, ARefusalKeepsItsReasonThroughFail) {
    const auto answer = acts::fail(*barred({"Terminal"}, "", {}, "Terminal"));
    EXPECT_EQ(
        base::json::compact(answer),
        R"({"success":false,"receipt":"Terminal is never available to the agent.","record":{"act":"refused",)"
        R"("subject":"","changed":false,"reason":"never"}})");
}

TEST(Barred, KindsThatActWhenOpenedComeFromTheTableThenTheSystem) {
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    workspace->types = {{"sh", "public.shell-script"}, {"txt", "public.plain-text"}};
    workspace->conformances = {{"public.shell-script", "public.executable"}};
    const struct {
        std::string kind;
        bool acts;
    } cases[] = {{"PKG", true},    {"zip", true}, {"settingcontent-ms", true},
                 {"xz", true},     {"sh", true},  {"txt", false},
                 {"pages", false}, {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(acts_when_opened(c.kind), c.acts) << c.kind;
    }
}

TEST(HeldBack, RefusesWhatRunsAndWhatCannotBeExamined) {
    test_support::TempDir dir;
    const fs::path text = write_file(dir.path() / "notes.txt", "hello");
    const fs::path program = write_file(dir.path() / "run.txt", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    const fs::path only_others = write_file(dir.path() / "others.txt", "x");
    ::chmod(only_others.c_str(), 0601);
    const fs::path folder = dir.path() / "Folder";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    fs::create_symlink(program, dir.path() / "alias.txt");

    const No guarded{No::Code::guarded, std::string{kGuarded}};
    const No as_program{No::Code::failed, std::string{kRunsAsProgram}};
    const No unreachable{No::Code::failed, "It is not reachable."};
    const struct {
        fs::path path;
        std::optional<No> held;
    } cases[] = {
        // The kind is enough: the file need not be there.
        {dir.path() / "Setup.PKG", guarded},
        {dir.path() / "archive.tar", guarded},
        {program, as_program},
        {only_others, as_program},
        {dir.path() / "alias.txt", as_program},
        {dir.path() / "missing.txt", unreachable},
        {fs::path{std::string{"/tmp/a\0b.txt", 12}}, unreachable},
        {text, std::nullopt},
        {folder, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(held_back(c.path), c.held) << c.path;
    }
    EXPECT_EQ(
        guarded.text,
        "Opening this kind of file runs, installs or unpacks something on this computer, so wenlox does not "
        "open it.");
    EXPECT_EQ(guarded.word(), "guarded");
    EXPECT_EQ(as_program.text, "That file can run as a program, so wenlox does not open it.");
    EXPECT_EQ(No{"Plain."}, (No{No::Code::failed, "Plain."}));
    const struct {
        No::Code code;
        std::string word;
    } words[] = {{No::Code::failed, "failed"},
                 {No::Code::guarded, "guarded"},
                 {No::Code::shown, "shown"},
                 {No::Code::place, "place"},
                 {No::Code::unpaired, "unpaired"}};
    for (const auto& w : words) {
        EXPECT_EQ((No{w.code, ""}.word()), w.word);
    }
}

class ByDefault : public ::testing::Test {
protected:
    Config config() const {
        Config made;
        made.enabled = true;
        made.never_apps = {"TextEdit"};
        return made;
    }
    std::optional<std::string> opened_by(const fs::path& app) {
        workspace->default_for_file[file] = app;
        return by_default(computer, file);
    }

    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", config()};
    fs::path file = write_file(dir.path() / "notes.txt", "hello");
};

TEST_F(ByDefault, RefusesAFileWhoseDefaultAppIsKeptFromTheAgent) {
    const auto refusal = opened_by("/System/Applications/Utilities/Terminal.app");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "This computer opens this kind of file in Terminal, so nothing was opened. " +
                            acts::why("never", "Terminal is never available to the agent."));
    const auto answer = acts::fail(*refusal);
    EXPECT_EQ(answer["receipt"],
              "This computer opens this kind of file in Terminal, so nothing was opened. Terminal is never "
              "available "
              "to the agent.");
    EXPECT_EQ(answer["record"]["reason"], "never");
}

TEST_F(ByDefault, LooksAtTheAppAsTheSystemResolvesIt) {
    // An innocent name that leads to a terminal.
    fs::create_directory(dir.path() / "Terminal.app");
    fs::create_directory_symlink(dir.path() / "Terminal.app", dir.path() / "Notepad.app");
    const struct {
        fs::path app;
        std::optional<std::string> text;
    } cases[] = {
        {"/Applications/Preview.app", std::nullopt},
        {"/Applications/Preview.app/", std::nullopt},
        {dir.path() / "Notepad.app",
         "This computer opens this kind of file in Notepad, so nothing was opened. " +
             acts::why("never", "Notepad is never available to the agent.")},
        {"/Applications/TextEdit.app",
         "This computer opens this kind of file in TextEdit, so nothing was opened. " +
             acts::why("not_granted", "They keep wenlox out of TextEdit. Nothing was done there.")},
        {"C:/Windows/System32/OpenWith.exe",
         acts::why("no_means",
                   "No program opens this kind of file on this PC: Windows would ask them which. Nothing was "
                   "opened.")},
        {"/Applications/MICROS~1.app",
         "MICROS~1 is found on this computer only by a short name that could not be read as its own, so "
         "nothing "
         "was opened."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opened_by(c.app), c.text) << c.app;
    }
    workspace->default_for_file.clear();
    EXPECT_EQ(by_default(computer, file), std::nullopt);
}

}  // namespace
}  // namespace computer::apps
