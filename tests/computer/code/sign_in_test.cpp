#include "computer/code/sign_in.hpp"

#include <gtest/gtest.h>

#include "base/digest.hpp"
#include "computer/acts/answers.hpp"
#include "support/coding.hpp"
#include "support/processes.hpp"

namespace computer::code {
namespace {

namespace fs = std::filesystem;
using base::Json;
using programs::State;
using test_support::eventually;

// A Claude Code whose status says what a test wants and whose browser sign-in lasts until the test ends it.
class SigningIn : public ::testing::Test {
protected:
    test_support::CodingMac mac;
    fs::path logins = mac.dir.path() / "logins";
    fs::path go = mac.dir.path() / "go";

    // No sign-in outlives the jobs it reports to.
    void TearDown() override {
        test_support::write_file(go, "");
        EXPECT_TRUE(eventually([&] {
            auto locked = mac.jobs.jobs();
            return std::ranges::none_of(
                locked.list, [](const programs::Job& job) { return job.state == State{State::Working{}}; });
        }));
    }

    void place_claude(test_support::Variables status) {
        status.push_back({"STAND_IN_LOGINS", logins.string()});
        status.push_back({"STAND_IN_LOGIN_GO", go.string()});
        mac.place_claude(status);
    }

    // The sign-ins started so far.
    std::size_t logins_started() const {
        const std::string said = test_support::read_file(logins);
        return std::count(said.begin(), said.end(), '\n');
    }

    // Lets every browser sign-in end and waits for the jobs to say so.
    void finish(const std::vector<std::string>& ids) {
        test_support::write_file(go, "");
        for (const auto& id : ids)
            EXPECT_TRUE(eventually([&] {
                return mac.jobs.state_of(id) == State{State::Answered{Json{{"success", true}}}};
            })) << id;
    }
};

TEST_F(SigningIn, ASignedInClaudeCodeStartsNothing) {
    place_claude({{"STAND_IN_STATUS", R"({"loggedIn": true, "authMethod": "claude.ai"})"}});
    EXPECT_EQ(*base::json::compact(sign_in(mac.finder, mac.jobs)),
              R"({"success":true,"receipt":"Claude Code is already signed in on this computer.",)"
              R"("record":{"act":"signed_in","subject":"Claude Code","changed":false}})");
    EXPECT_TRUE(mac.jobs.jobs().list.empty());
    EXPECT_EQ(logins_started(), 0u);
}

TEST_F(SigningIn, AnythingButTrueStartsTheSignInAsAJob) {
    for (const std::string status : {R"({"loggedIn": "true"})", R"({"loggedIn": 1})",
                                     R"({"authMethod": "none"})", "Not logged in", ""}) {
        place_claude({{"STAND_IN_STATUS", status}});
        const std::size_t before = logins_started();
        const Json answer = sign_in(mac.finder, mac.jobs);
        const std::string id = answer["session"];
        EXPECT_TRUE(id.starts_with("signin-") && base::is_uuid(id.substr(7))) << id;
        EXPECT_EQ(
            *base::json::compact(answer),
            R"({"success":true,"receipt":"Claude Code's sign-in is opening in their browser. Signing in is )"
            R"(theirs; say so in a line.","record":{"act":"signing_in","subject":"Claude Code",)"
            R"("changed":false},"session":")" +
                id + R"("})")
            << status;
        EXPECT_TRUE(eventually([&] { return logins_started() == before + 1; })) << status;
        {
            auto locked = mac.jobs.jobs();
            ASSERT_FALSE(locked.list.empty());
            EXPECT_EQ(locked.list.back().id, id);
            EXPECT_EQ(locked.list.back().key, "work:" + id);
            EXPECT_EQ(locked.list.back().state, State{State::Working{}});
        }
        EXPECT_TRUE(mac.jobs.ended_lately().empty());
        finish({id});
        EXPECT_EQ(mac.jobs.ended_lately(), std::vector<std::string>{id});
        mac.jobs.forget(id);
        std::filesystem::remove(go);
    }
}

TEST_F(SigningIn, TwoActsStartTwoJobs) {
    place_claude({{"STAND_IN_STATUS", R"({"loggedIn": false})"}});
    const std::string first = sign_in(mac.finder, mac.jobs)["session"];
    const std::string second = sign_in(mac.finder, mac.jobs)["session"];
    EXPECT_NE(first, second);
    EXPECT_TRUE(eventually([&] { return logins_started() == 2; }));
    finish({first, second});
}

TEST_F(SigningIn, AStatusThatHangsIsNotSignedInAtItsLimit) {
    place_claude({{"STAND_IN_STATUS_HANG", "1"}});
    const std::string id = sign_in(mac.finder, mac.jobs, {.status = 500ms})["session"];
    EXPECT_TRUE(id.starts_with("signin-"));
    finish({id});
}

TEST_F(SigningIn, WithoutClaudeCodeTheAgentIsToldHowToInstallIt) {
    const Json refused = sign_in(mac.finder, mac.jobs);
    EXPECT_EQ(refused["receipt"], install_text());
    EXPECT_EQ(refused["record"]["reason"], "no_means");
    EXPECT_TRUE(mac.jobs.jobs().list.empty());
}

}  // namespace
}  // namespace computer::code
