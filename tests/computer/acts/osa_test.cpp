#include "computer/acts/osa.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tools.hpp"
#include "support/stand_ins.hpp"

namespace {

using namespace std::chrono_literals;
using computer::acts::osa;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::split_at_nul;
using test_support::stand_in;

class Osa : public testing::Test {
protected:
    test_support::TempDir temp_;
    base::tools::Pointed osascript_{"osascript", stand_in("record-args")};
    ScopedEnv args_{"STAND_IN_ARGS", (temp_.path() / "args").string()};
};

TEST_F(Osa, PassesTheScriptAndEachValueAsOneArgument) {
    const std::vector<std::string> values{"two words", "say \"hi\" 'there'", "line\nbreak", ""};
    struct Case {
        bool javascript;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {true, {"-l", "JavaScript", "-e", "run()", "two words", "say \"hi\" 'there'", "line\nbreak", ""}},
        {false, {"-e", "run()", "two words", "say \"hi\" 'there'", "line\nbreak", ""}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(osa("run()", c.javascript, values).has_value());
        EXPECT_EQ(split_at_nul(read_file(temp_.path() / "args")), c.argv) << c.javascript;
    }
}

TEST_F(Osa, GivesTheOutputOrTheErrorTrimmed) {
    const std::string thousand(1000, 'e');
    struct Case {
        std::string out;
        std::string err;
        std::string exit;
        std::expected<std::string, std::string> result;
    };
    const Case cases[] = {
        {"  {\"ok\":true}\n", "warning\n", "0", "{\"ok\":true}"},
        {"", "", "0", ""},
        // Not UTF-8: nothing the caller could read.
        {"{\"a\":\"\xff\"}", "", "0", ""},
        {"partial", " \n execution error: Not allowed. (-1743)\n", "1",
         std::unexpected("execution error: Not allowed. (-1743)")},
        {"", "", "1", std::unexpected("")},
        // At most 300 characters (not bytes), counted after the leading blank lines.
        {"", "\n\n" + thousand, "1", std::unexpected(std::string(300, 'e'))},
        {"", "\u00e9" + thousand, "2", std::unexpected("\u00e9" + std::string(299, 'e'))},
    };
    for (const auto& c : cases) {
        ScopedEnv out{"STAND_IN_OUT", c.out};
        ScopedEnv err{"STAND_IN_ERR", c.err};
        ScopedEnv exit{"STAND_IN_EXIT", c.exit};
        EXPECT_EQ(osa("run()", true, {}), c.result) << c.out << "|" << c.err;
    }
}

TEST_F(Osa, ALongAnswerIsNoTimeOut) {
    // More than a pipe holds: the script can end only if its output is read while it runs.
    const std::string answer(120'000, 'a');
    ScopedEnv out{"STAND_IN_OUT", answer};
    EXPECT_EQ(osa("run()", true, {}, 60s), answer);
}

TEST_F(Osa, StopsAScriptThatRunsPastItsLimit) {
    ScopedEnv sleep{"STAND_IN_SLEEP", "60"};
    ScopedEnv out{"STAND_IN_OUT", "too late"};
    EXPECT_EQ(osa("run()", true, {}, 200ms), std::unexpected("The app did not answer in time."));
}

TEST(OsaWithoutOsascript, CouldNotReachTheApp) {
    EXPECT_EQ(osa("run()", true, {}),
              std::unexpected("Could not reach the app: this computer does not have the program"));
    base::tools::Pointed missing{"osascript", stand_in("no-such-osascript")};
    EXPECT_EQ(osa("run()", true, {}), std::unexpected("Could not reach the app: No such file or directory"));
}

}  // namespace
