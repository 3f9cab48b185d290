// The records acts as the chain of act modules runs them on this build.
#include "computer/records/mac/this_mac.hpp"

#include <gtest/gtest.h>

#include "computer/computer.hpp"
#include "computer/executor.hpp"
#include "computer/perform_one.hpp"
#include "shell/headless.hpp"
#include "support/executor.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

using base::Json;

class RecordsInTheChain : public ::testing::Test {
protected:
    Json answered(Json act) {
        Task task{app, computer, executor_client(), pairing, "1.2.3", std::move(act)};
        return answer(task);
    }
    static Json read(std::string_view door, std::string_view address) {
        return {{"name", door}, {"arguments", {{"verb", "List"}, {"address", address}}}};
    }

    test_support::Executor executor;
    test_support::TempDir dir;
    Computer computer{dir.path() / "computer.json", Config{}};
    shell::Headless app;
    Pairing pairing{.token = "tok", .api = executor.api(), .user = "member"};
};

TEST_F(RecordsInTheChain, TheRecordsModuleTakesItsDoorsAlone) {
    EXPECT_EQ(taker({{"name", "CalendarRead"}}), Module::records);
    EXPECT_EQ(taker({{"name", "MailSend"}}), Module::records);
    EXPECT_EQ(taker({{"name", "calendarread"}}), std::nullopt);
    computer.update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(answered(read("calendarread", "calendar:"))["receipt"],
              "calendarread is not an act this computer performs.");
}

TEST_F(RecordsInTheChain, OnThisBuildTheStoresAreClosedAndTheScriptsCannotStart) {
    EXPECT_EQ(answered(read("CalendarRead", "calendar:"))["record"]["reason"], "off");

    computer.update([](Config& config) { config.enabled = true; });
    EXPECT_EQ(
        base::json::compact(answered(read("CalendarRead", "calendar:Work"))).value(),
        R"({"success":false,"receipt":"Nothing was done: macOS is not giving the wenlox app Calendars )"
        R"(access, which this needs. The member is shown a button for it under this step — tell them so in )"
        R"(one line, and do not write out the steps.","record":{"act":"refused","subject":"",)"
        R"("changed":false,"reason":"calendars"}})");
    for (const auto& [door, reason] :
         {std::pair{"RemindersErase", "reminders"}, std::pair{"ContactsRead", "contacts"},
          std::pair{"PhotosSee", "photos"}})
        EXPECT_EQ(answered(read(door, ""))["record"]["reason"], reason) << door;

    EXPECT_EQ(
        base::json::compact(answered(read("NotesRead", "notes:"))).value(),
        R"({"success":false,"receipt":"Could not reach the app: this computer does not have the program",)"
        R"("record":{"act":"refused","subject":"","changed":false}})");
    EXPECT_EQ(answered(read("MailRead", "mail:Inbox/17"))["receipt"],
              "Could not reach the app: this computer does not have the program");
}

}  // namespace
}  // namespace computer
