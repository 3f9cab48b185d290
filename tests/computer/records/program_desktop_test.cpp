// The `wenlox` program itself performing the records acts of Calendar, Reminders, Contacts and Notes on the
// desktop's shared store (Evolution Data Server), which the test's own session bus starts on demand
// (tests/support/desktop-session), against a loopback executor that hands it one act at a time. Every act's
// effect is read in the store by a second client (tests/support/shared_store.hpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "computer/core/config.hpp"
#include "support/executor.hpp"
#include "support/long_poll.hpp"
#include "support/memory.hpp"
#include "support/processes.hpp"
#include "support/shared_store.hpp"
#include "support/shotwell_library.hpp"
#include "support/stand_ins.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// The store starts its factories on the first act, slower in a sanitizer build; an answer not in by then is
// a failure, said before the test runner's own limit ends the test.
constexpr auto kAnswersWithin = 60s;

// A weekly stand-up at 10:00 in Berlin (the program's own zone here) from Wednesday 2 December 2026.
constexpr std::string_view kWeekly =
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20261201T000000Z\r\n"
    "DTSTART;TZID=Europe/Berlin:20261202T100000\r\nDTEND;TZID=Europe/Berlin:20261202T110000\r\n"
    "RRULE:FREQ=WEEKLY\r\nSUMMARY:Standup\r\nEND:VEVENT\r\n";

// In this build's words, which say what this computer lacks.
constexpr std::string_view kNoAccess = "Nothing was done: this needs {} \u2014 tell them so in one line.";

std::string no_access(std::string_view lacking) {
    std::string text(kNoAccess);
    text.replace(text.find("{}"), 2, lacking);
    return text;
}

// The program, paired with a loopback executor in a home of its own and switched on, handed one act at each
// poll.
class ProgramRecords : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = test_support::SharedStore::open();
        ASSERT_TRUE(opened) << opened.error();
        peer = std::move(*opened);
    }

    void TearDown() override { stop(); }

    void stop() {
        if (!run_) return;
        if (run_->started) {
            // It ends as it should, with nothing left behind that a sanitizer would report.
            EXPECT_TRUE(run_->started->signal(SIGTERM));
            const auto ended = test_support::ends(*run_->started);
            // What it said on its way out (a sanitizer's report among it), for a test that sees it end badly.
            std::string said;
            ::fcntl(run_->started->errors.get(), F_SETFL, O_NONBLOCK);
            char buffer[4096];
            for (ssize_t got; (got = ::read(run_->started->errors.get(), buffer, sizeof buffer)) > 0;)
                said.append(buffer, static_cast<std::size_t>(got));
            EXPECT_EQ(ended, (base::proc::Ended{.exited = true, .code = 0})) << said;
            run_->started->end();
        }
        run_.reset();
    }

    // Starts the program afresh, with its own executor, and with `env` on top of the test's environment.
    void start(std::vector<std::pair<std::string, std::string>> env = {}) {
        stop();
        run_ = std::make_unique<Run>();
        computer::Config config;
        config.schema = 1;
        config.enabled = true;
        config.machine = "m-1";
        config.pairing = computer::Pairing{.token = "tok", .api = run_->executor.api(), .user = "member"};
        const fs::path folder = home_ / ".config" / computer::kIdentifier;
        fs::create_directories(folder);
        test_support::write_file(folder / "computer.json", *computer::serialise(config));
        env.insert(env.end(), {{"HOME", home_.string()}, {"XDG_CONFIG_HOME", ""}, {"TZ", "Europe/Berlin"}});
        // LeakSanitizer's tracer now and then crashes on one of the store's client threads ending beside it
        // ("Tracer caught signal 11"), and the program then ends aborted though nothing leaked.
        env.push_back(test_support::without_leak_look());
        auto started = base::proc::start({.program = test_support::tool("wenlox"), .env = std::move(env)});
        ASSERT_TRUE(started) << started.error();
        run_->started = std::move(*started);
    }

    // Hands the program the act at its next poll and gives the result it posted.
    Json perform(std::string_view name, Json arguments, Json more = Json::object()) {
        if (!run_) return Json{};
        const std::size_t n = run_->acts++;
        const std::string call = "c-" + std::to_string(n);
        Json act = {{"name", name},
                    {"call_id", call},
                    {"nonce", "n-" + std::to_string(n)},
                    {"by", "Ada"},
                    {"arguments", std::move(arguments)}};
        for (auto& [key, value] : more.items())
            act[key] = value;
        if (!run_->polls.await(n)) return Json{};
        run_->polls.answer(n, {.body = Json{{"acts", Json::array({act})}}.dump()});
        for (const auto until = std::chrono::steady_clock::now() + kAnswersWithin;
             std::chrono::steady_clock::now() < until && run_->started && !run_->started->ended();) {
            for (const auto& request : run_->executor.requests())
                if (request.method == "POST" && request.path == "/api/executor/acts/" + call)
                    if (const auto body = base::json::parse(request.body)) return (*body)["result"];
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << name << " was not answered";
        return Json{};
    }

    static std::vector<std::string> titles(const Json& answer) {
        std::vector<std::string> out;
        for (const auto& item : answer.value("items", Json::array()))
            out.push_back(item.value("title", ""));
        return out;
    }

    std::unique_ptr<test_support::SharedStore> peer;
    test_support::TempDir root_;
    const fs::path home_ = fs::canonical(root_.path());
    struct Run {
        test_support::Executor executor;
        test_support::LongPoll polls{executor};
        std::optional<base::proc::Started> started;
        std::size_t acts = 0;
    };
    std::unique_ptr<Run> run_;
};

TEST_F(ProgramRecords, MakesAnEventListsItInItsRangeAndErasesItAfterItsSignOff) {
    start();
    const Json made = perform("CalendarChange", {{"verb", "Write"},
                                                 {"address", "calendar:"},
                                                 {"content",
                                                  "title: Dentist\nstarts: 2026-12-18 09:30\n"
                                                  "ends: 2026-12-18 10:30\nlocation: Harley Street"}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const std::string address = made.value("address", "");
    EXPECT_TRUE(address.starts_with("calendar:Personal/" + peer->calendar() + "~")) << address;
    const auto kept = peer->events_with("SUMMARY:Dentist");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("Europe/Berlin:20261218T093000"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("LOCATION:Harley Street"), std::string::npos) << kept[0];

    const Json listed = perform("CalendarRead", {{"verb", "List"},
                                                 {"address", "calendar:Personal"},
                                                 {"since", "2026-12-18"},
                                                 {"until", "2026-12-19"}});
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["address"], address);
    EXPECT_EQ(listed["items"][0]["title"], "Dentist");
    EXPECT_EQ(listed["items"][0]["starts"], "2026-12-18 09:30");
    EXPECT_EQ(listed["items"][0]["ends"], "2026-12-18 10:30");
    const Json later = perform("CalendarRead", {{"verb", "List"},
                                                {"address", "calendar:Personal"},
                                                {"since", "2026-12-19"},
                                                {"until", "2026-12-31"}});
    ASSERT_EQ(later["success"], true) << later.dump();
    EXPECT_TRUE(later["items"].empty()) << later.dump();

    // Erasing waits for the member; the sign-off of that very card releases it once.
    const Json held =
        perform("CalendarErase", {{"address", address}}, {{"approvals", Json::array({"erases"})}});
    ASSERT_EQ(held["error"], "held") << held.dump();
    EXPECT_EQ(peer->events_with("SUMMARY:Dentist").size(), 1u);
    const Json erased =
        perform("CalendarErase", {{"address", address}},
                {{"approvals", Json::array({"erases"})},
                 {"signoff", {{"hash", held["held"]["hash"]}, {"doc", held["held"]["doc"]}, {"id", "s-1"}}}});
    ASSERT_EQ(erased["success"], true) << erased.dump();
    EXPECT_EQ(erased["receipt"], "Deleted \u201cDentist\u201d from Calendar for good.");
    EXPECT_TRUE(peer->events().empty());
}

TEST_F(ProgramRecords, AChangeOfOneOccurrenceOfAWeeklyEventChangesThatOneOnly) {
    ASSERT_EQ(peer->add_event(kWeekly), "weekly-1");
    start();
    const Json december = {
        {"verb", "List"}, {"address", "calendar:Personal"}, {"since", "2026-12-01"}, {"until", "2026-12-31"}};
    const Json listed = perform("CalendarRead", december);
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_EQ(titles(listed), std::vector<std::string>(5, "Standup")) << listed.dump();
    const std::string second = listed["items"][1]["address"];
    EXPECT_EQ(second, "calendar:Personal/" + peer->calendar() + "~weekly-1@2026-12-09T10:00");
    EXPECT_EQ(listed["items"][1]["repeats"], "every week");

    const Json changed =
        perform("CalendarChange", {{"verb", "Edit"},
                                   {"address", second},
                                   {"set", {{"title", "Standup, moved"}, {"starts", "2026-12-09 12:00"}}}});
    ASSERT_EQ(changed["success"], true) << changed.dump();
    EXPECT_NE(changed["receipt"].get<std::string>().find("Only this occurrence changed"), std::string::npos)
        << changed.dump();

    // In the store: the event as it was, and the one occurrence kept apart, moved and renamed.
    const auto events = peer->events();
    ASSERT_EQ(events.size(), 2u);
    const auto detached = peer->events_with("RECURRENCE-ID;TZID=Europe/Berlin:20261209T100000");
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_NE(detached[0].find("SUMMARY:Standup\\, moved"), std::string::npos) << detached[0];
    EXPECT_NE(detached[0].find(":20261209T120000"), std::string::npos) << detached[0];
    const auto master = peer->events_with("RRULE:FREQ=WEEKLY\n");
    ASSERT_EQ(master.size(), 1u);
    EXPECT_NE(master[0].find("SUMMARY:Standup\n"), std::string::npos) << master[0];

    const Json again = perform("CalendarRead", december);
    EXPECT_EQ(titles(again),
              (std::vector<std::string>{"Standup", "Standup, moved", "Standup", "Standup", "Standup"}));
    EXPECT_EQ(again["items"][1]["starts"], "2026-12-09 12:00");
    EXPECT_EQ(again["items"][2]["starts"], "2026-12-16 10:00");
}

TEST_F(ProgramRecords, AnAddressWithALineBreakInItIsRefusedAndTheEventKeepsItsOwn) {
    start();
    const Json made = perform("CalendarChange", {{"verb", "Write"},
                                                 {"address", "calendar:"},
                                                 {"content",
                                                  "title: Review\nstarts: 2026-12-18 09:30\n"
                                                  "url: https://example.com/plan"}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const std::string address = made.value("address", "");
    const auto before = peer->events();
    ASSERT_EQ(before.size(), 1u);

    // A line feed would start a rule of the address's own, a carriage return alone a guest.
    const Json cases[] = {
        {{"verb", "Edit"},
         {"address", address},
         {"set", {{"url", "https://example.com/plan\r\nRRULE:FREQ=SECONDLY"}}}},
        {{"verb", "Edit"},
         {"address", address},
         {"set", {{"url", "https://example.com/plan\rATTENDEE:mailto:eve@example.com"}}}},
        {{"verb", "Write"},
         {"address", "calendar:"},
         {"content",
          "title: Lunch\nstarts: 2026-12-19 12:00\nurl: https://example.com/\rRRULE:FREQ=SECONDLY"}},
    };
    for (const Json& arguments : cases) {
        const Json answer = perform("CalendarChange", arguments);
        EXPECT_EQ(answer["success"], false) << answer.dump();
        EXPECT_EQ(answer["receipt"], "Nothing was done: `url` is an address that starts https://.")
            << answer.dump();
    }
    const auto after = peer->events();
    EXPECT_EQ(after, before);
    ASSERT_EQ(after.size(), 1u);
    std::vector<std::string> urls;
    for (const auto line : std::views::split(std::string_view(after[0]), '\n'))
        if (std::string_view(line).starts_with("URL")) urls.emplace_back(std::string_view(line));
    EXPECT_EQ(urls, std::vector<std::string>{"URL:https://example.com/plan"}) << after[0];
    EXPECT_EQ(after[0].find("RRULE"), std::string::npos) << after[0];
    EXPECT_EQ(after[0].find("ATTENDEE"), std::string::npos) << after[0];
}

TEST_F(ProgramRecords, AYearOfAnEventRepeatingEveryMinuteIsListedAtOnce) {
    ASSERT_EQ(peer->add_event("BEGIN:VEVENT\r\nUID:minutely-1\r\nDTSTAMP:20261201T000000Z\r\n"
                              "DTSTART;TZID=Europe/Berlin:20261201T090000\r\n"
                              "DTEND;TZID=Europe/Berlin:20261201T090100\r\n"
                              "RRULE:FREQ=MINUTELY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n"),
              "minutely-1");
    start();
    const Json year = perform("CalendarRead", {{"verb", "List"},
                                               {"address", "calendar:Personal"},
                                               {"since", "2026-12-01"},
                                               {"until", "2027-11-30"}});
    ASSERT_EQ(year["success"], true) << year.dump();
    ASSERT_EQ(year["items"].size(), 100u);
    EXPECT_EQ(year["items"][0]["starts"], "2026-12-01 09:00");
    EXPECT_EQ(year["items"][99]["starts"], "2026-12-01 10:39");
    EXPECT_EQ(year["note"], "There are more than 100: narrow `since` and `until`.");

    // One occurrence renamed: a Find for its words gets it alone, without going through the half million
    // that have the event's own words (a calendar that could not be read in time would answer none).
    const Json renamed =
        perform("CalendarChange",
                {{"verb", "Edit"}, {"address", year["items"][1]["address"]}, {"set", {{"title", "Tock"}}}});
    ASSERT_EQ(renamed["success"], true) << renamed.dump();
    const Json tock =
        perform("CalendarRead", {{"verb", "Find"}, {"address", "calendar:"}, {"query", "Tock"}});
    ASSERT_EQ(tock["success"], true) << tock.dump();
    EXPECT_EQ(titles(tock), std::vector<std::string>{"Tock"}) << tock.dump();
    EXPECT_EQ(tock["items"][0]["starts"], "2026-12-01 09:01") << tock.dump();
    // The event's own words: the first fifty, the renamed one not among them.
    const Json tick = perform("CalendarRead",
                              {{"verb", "Find"}, {"address", "calendar:"}, {"query", "Tick"}, {"limit", 50}});
    ASSERT_EQ(tick["success"], true) << tick.dump();
    ASSERT_EQ(titles(tick), std::vector<std::string>(50, "Tick")) << tick.dump();
    EXPECT_EQ(tick["items"][1]["starts"], "2026-12-01 09:02");
    EXPECT_EQ(tick["items"][49]["starts"], "2026-12-01 09:50");

    // Every second: the fifty a Find gives lie within its first minute.
    ASSERT_EQ(peer->add_event("BEGIN:VEVENT\r\nUID:secondly-1\r\nDTSTAMP:20261201T000000Z\r\n"
                              "DTSTART;TZID=Europe/Berlin:20261216T090000\r\n"
                              "RRULE:FREQ=SECONDLY\r\nSUMMARY:Buzz\r\nEND:VEVENT\r\n"),
              "secondly-1");
    const Json fortnight = perform(
        "CalendarRead", {{"verb", "Find"}, {"address", "calendar:"}, {"query", "Buzz"}, {"limit", 50}});
    ASSERT_EQ(fortnight["success"], true) << fortnight.dump();
    ASSERT_EQ(fortnight["items"].size(), 50u);
    EXPECT_EQ(fortnight["items"][49]["starts"], "2026-12-16 09:00");

    // The agent's memory stayed that of a few hundred events.
    EXPECT_LT(test_support::peak_memory(run_->started->pid()), std::int64_t{1} << 30);
}

TEST_F(ProgramRecords, MakesAndCompletesAReminder) {
    start();
    const Json made =
        perform("RemindersChange", {{"verb", "Write"},
                                    {"address", "reminders:"},
                                    {"content", "title: Call the bank\ndue: 2026-12-18\npriority: high"}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const std::string address = made.value("address", "");
    EXPECT_TRUE(address.starts_with("reminders:Personal/" + peer->tasks() + "~")) << address;
    auto kept = peer->todos_with("SUMMARY:Call the bank");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("DUE;VALUE=DATE:20261218"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("PRIORITY:1"), std::string::npos) << kept[0];
    EXPECT_EQ(kept[0].find("COMPLETED"), std::string::npos) << kept[0];

    const Json done =
        perform("RemindersChange", {{"verb", "Edit"}, {"address", address}, {"set", {{"done", "yes"}}}});
    ASSERT_EQ(done["success"], true) << done.dump();
    kept = peer->todos_with("SUMMARY:Call the bank");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("STATUS:COMPLETED"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("\nCOMPLETED:"), std::string::npos) << kept[0];

    const Json listed = perform("RemindersRead", {{"verb", "List"}, {"address", "reminders:Personal"}});
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["done"], "yes");
}

TEST_F(ProgramRecords, MakesAPersonFindsThemByEmailFilesThemInAGroupAndErasesThem) {
    start();
    const Json made =
        perform("ContactsChange", {{"verb", "Write"},
                                   {"address", "contacts:"},
                                   {"content",
                                    "given: Ada\nfamily: Lovelace\nemail: ada@example.com (work)\n"
                                    "phone: +44 20 7946 0018 (mobile)\nbirthday: --12-10"}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const std::string address = made.value("address", "");
    EXPECT_TRUE(address.starts_with("contacts:/" + peer->book() + "~")) << address;
    const auto kept = peer->cards_with("FN:Ada Lovelace");
    ASSERT_EQ(kept.size(), 1u);
    for (const std::string_view part : {"N:Lovelace;Ada;;;", "EMAIL;TYPE=WORK:ada@example.com",
                                        "TYPE=CELL:+44 20 7946 0018", "BDAY:--1210"})
        EXPECT_NE(kept[0].find(part), std::string::npos) << part << " in\n" << kept[0];

    const Json found =
        perform("ContactsRead", {{"verb", "Find"}, {"address", "contacts:"}, {"query", "ada@example.com"}});
    ASSERT_EQ(found["success"], true) << found.dump();
    ASSERT_EQ(found["items"].size(), 1u) << found.dump();
    EXPECT_EQ(found["items"][0]["title"], "Ada Lovelace");
    EXPECT_EQ(found["items"][0]["email"], "ada@example.com (work)");
    EXPECT_EQ(found["items"][0]["phone"], "+44 20 7946 0018 (mobile)");

    // A group named that is not there yet is made, as one of the store's contact lists.
    const Json filed =
        perform("ContactsChange", {{"verb", "Copy"}, {"address", address}, {"to", "contacts:Club"}});
    ASSERT_EQ(filed["success"], true) << filed.dump();
    const auto lists = peer->cards_with("X-EVOLUTION-LIST:TRUE");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find("FN:Club"), std::string::npos) << lists[0];
    EXPECT_NE(lists[0].find("ada@example.com"), std::string::npos) << lists[0];
    const Json read = perform("ContactsRead", {{"verb", "Read"}, {"address", address}});
    ASSERT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find("groups: Club"), std::string::npos) << read.dump();

    const Json erased = perform("ContactsErase", {{"address", address}}, {{"approvals", Json::array()}});
    ASSERT_EQ(erased["success"], true) << erased.dump();
    EXPECT_EQ(erased["receipt"], "Deleted \u201cAda Lovelace\u201d from Contacts for good.");
    EXPECT_TRUE(peer->cards_with("FN:Ada Lovelace").empty());
    EXPECT_EQ(peer->cards_with("X-EVOLUTION-LIST:TRUE")[0].find("ada@example.com"), std::string::npos);
}

// Notes are the store's memos, in its default memo list (Personal) and a second one, Work.
class ProgramNotes : public ProgramRecords {
protected:
    void SetUp() override {
        work = test_support::SharedStore::lay_memo_list("Work");
        ProgramRecords::SetUp();
        personal = peer->memo_list();
    }

    Json change(std::string_view verb, std::string_view address, Json arguments = Json::object()) {
        arguments["verb"] = verb;
        arguments["address"] = address;
        return perform("NotesChange", std::move(arguments), {{"approvals", Json::array()}});
    }

    Json list(std::string_view address) {
        return perform("NotesRead", {{"verb", "List"}, {"address", address}});
    }

    std::string work, personal;
};

// A note made in the default list is listed, found, read and changed, each step read back in the store.
TEST_F(ProgramNotes, MakesListsFindsAndChangesANote) {
    start();
    const Json folders = list("notes:");
    ASSERT_EQ(folders["success"], true) << folders.dump();
    ASSERT_EQ(folders["items"].size(), 2u) << folders.dump();
    EXPECT_EQ(folders["items"][0]["address"], "notes:Personal");
    EXPECT_EQ(folders["items"][1]["address"], "notes:Work");

    const Json made = change("Write", "notes:", {{"content", "title: Groceries\ntext: Milk and eggs"}});
    ASSERT_EQ(made["success"], true) << made.dump();
    const std::string address = made.value("address", "");
    EXPECT_TRUE(address.starts_with("notes:Personal/" + personal + "~")) << address;
    EXPECT_EQ(made["receipt"], "Made \u201cGroceries\u201d in Personal. Its address: " + address + ".");
    auto kept = peer->memos(personal);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("SUMMARY:Groceries\n"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("DESCRIPTION:Milk and eggs\n"), std::string::npos) << kept[0];

    const Json listed = list("notes:Personal");
    ASSERT_EQ(listed["success"], true) << listed.dump();
    ASSERT_EQ(titles(listed), std::vector<std::string>{"Groceries"}) << listed.dump();
    EXPECT_EQ(listed["items"][0]["address"], address);
    const Json found = perform("NotesRead", {{"verb", "Find"}, {"address", "notes:"}, {"query", "eggs"}});
    ASSERT_EQ(titles(found), std::vector<std::string>{"Groceries"}) << found.dump();
    const Json read = perform("NotesRead", {{"verb", "Read"}, {"address", address}});
    ASSERT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find("Milk and eggs"), std::string::npos) << read.dump();

    // A new title keeps the text.
    const Json edited = change("Edit", address, {{"set", {{"title", "Shopping"}}}});
    ASSERT_EQ(edited["success"], true) << edited.dump();
    kept = peer->memos(personal);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("SUMMARY:Shopping\n"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("DESCRIPTION:Milk and eggs\n"), std::string::npos) << kept[0];
}

// A note filed into Work, deleted to Recently Deleted and put back, each step read back in the store.
TEST_F(ProgramNotes, FilesANoteInAnotherListDeletesItAndPutsItBack) {
    ASSERT_EQ(peer->add_memo(personal,
                             "BEGIN:VJOURNAL\r\nUID:memo-1\r\nDTSTAMP:20261201T000000Z\r\n"
                             "SUMMARY:Shopping\r\nDESCRIPTION:Milk and eggs\r\nEND:VJOURNAL\r\n"),
              "memo-1");
    start();
    const std::string address = "notes:Personal/" + personal + "~memo-1";

    // Filed into Work, it leaves Personal under an address in Work.
    const Json moved = change("Move", address, {{"to", "notes:Work"}});
    ASSERT_EQ(moved["success"], true) << moved.dump();
    const std::string there = moved.value("address", "");
    EXPECT_EQ(there, "notes:Work/" + work + "~memo-1");
    EXPECT_EQ(moved["receipt"], "Moved \u201cShopping\u201d to Work. Its address: " + there + ".");
    EXPECT_TRUE(peer->memos(personal).empty());
    auto kept = peer->memos(work);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("SUMMARY:Shopping\n"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("DESCRIPTION:Milk and eggs\n"), std::string::npos) << kept[0];
    EXPECT_TRUE(list("notes:Personal")["items"].empty());

    // Deleted, it is kept aside in its list until it is put back.
    const Json deleted = change("Delete", there);
    ASSERT_EQ(deleted["success"], true) << deleted.dump();
    EXPECT_EQ(deleted["receipt"],
              "Moved \u201cShopping\u201d to Recently Deleted in Notes. Restore " + there + " puts it back.");
    kept = peer->memos(work);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("STATUS:CANCELLED"), std::string::npos) << kept[0];
    EXPECT_TRUE(list("notes:Work")["items"].empty());
    EXPECT_EQ(perform("NotesRead", {{"verb", "Read"}, {"address", there}})["success"], false);

    const Json restored = change("Restore", there);
    ASSERT_EQ(restored["success"], true) << restored.dump();
    EXPECT_EQ(restored["receipt"], "Put \u201cShopping\u201d back in Work. Its address: " + there + ".");
    kept = peer->memos(work);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].find("STATUS:CANCELLED"), std::string::npos) << kept[0];
    EXPECT_EQ(titles(list("notes:Work")), std::vector<std::string>{"Shopping"});
}

// A memo another app laid, with a file in it: read with the remark about its files, and a new text leaves the
// file where it is.
TEST_F(ProgramNotes, AMemoAnotherAppMadeIsReadAndANewTextKeepsItsFile) {
    ASSERT_EQ(peer->add_memo(personal,
                             "BEGIN:VJOURNAL\r\nUID:memo-1\r\nDTSTAMP:20261201T000000Z\r\n"
                             "SUMMARY:Plans\\, 2027\r\nDESCRIPTION:First the roadmap\\nthen the budget\r\n"
                             "ATTACH:file:///home/ada/plan.pdf\r\nEND:VJOURNAL\r\n"),
              "memo-1");
    start();
    const std::string address = "notes:Personal/" + personal + "~memo-1";
    const Json listed = list("notes:Personal");
    ASSERT_EQ(titles(listed), std::vector<std::string>{"Plans, 2027"}) << listed.dump();
    EXPECT_EQ(listed["items"][0]["address"], address);
    const Json read = perform("NotesRead", {{"verb", "Read"}, {"address", address}});
    ASSERT_EQ(read["success"], true) << read.dump();
    EXPECT_NE(read.dump().find("First the roadmap\\nthen the budget"), std::string::npos) << read.dump();
    EXPECT_NE(read.dump().find("It holds 1 pictures or files"), std::string::npos) << read.dump();

    const Json edited = change("Edit", address, {{"set", {{"text", "Done"}}}});
    ASSERT_EQ(edited["success"], true) << edited.dump();
    const auto kept = peer->memos(personal);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("DESCRIPTION:Done\n"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("ATTACH:file:///home/ada/plan.pdf\n"), std::string::npos) << kept[0];
    EXPECT_NE(kept[0].find("SUMMARY:Plans\\, 2027\n"), std::string::npos) << kept[0];
}

TEST_F(ProgramRecords, BadInputEndsInItsRefusalWithTheStoreUnchanged) {
    ASSERT_EQ(peer->add_event(kWeekly), "weekly-1");
    ASSERT_FALSE(
        peer->add_card("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Hopper;Grace;;;\r\nFN:Grace Hopper\r\nEND:VCARD\r\n")
            .empty());
    start();
    const Json listed =
        perform("ContactsRead", {{"verb", "Find"}, {"address", "contacts:"}, {"query", "Grace"}});
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    const std::string grace = listed["items"][0]["address"];
    const std::string weekly = "calendar:Personal/" + peer->calendar() + "~weekly-1";
    const auto events = peer->events();
    const auto todos = peer->todos();
    const auto cards = peer->cards();

    const struct {
        std::string_view name;
        Json arguments;
        std::string refusal;  // how the receipt begins
    } cases[] = {
        {"CalendarChange",
         {{"verb", "Edit"},
          {"address", "calendar:Personal/" + peer->calendar() + "~nope"},
          {"set", {{"title", "x"}}}},
         "Nothing was done: no event is at calendar:Personal/"},
        {"CalendarChange",
         {{"verb", "Edit"}, {"address", weekly + "@2026-12-10T10:00"}, {"set", {{"title", "x"}}}},
         "Nothing was done: no event is at " + weekly + "@2026-12-10T10:00"},
        {"CalendarChange",
         {{"verb", "Edit"}, {"address", weekly}, {"set", {{"repeats", "FREQ=FORTNIGHTLY;BYDAY=XX"}}}},
         "Nothing was done: `repeats` is not set by wenlox"},
        {"CalendarChange",
         {{"verb", "Write"}, {"address", "calendar:"}, {"content", "title: Lunch\nstarts: 2026-02-30 12:00"}},
         "Nothing was done: `starts` is a date"},
        {"CalendarChange",
         {{"verb", "Edit"},
          {"address", weekly},
          {"set", {{"starts", "2026-12-09 12:00"}, {"ends", "2026-12-09 11:00"}}}},
         "Nothing was done: an event `ends` after it `starts`."},
        {"RemindersChange",
         {{"verb", "Write"}, {"address", "reminders:"}, {"content", "title: Pay\ncolour: red"}},
         "Nothing was done: a reminder has no field \u201ccolour\u201d."},
        {"RemindersChange",
         {{"verb", "Write"}, {"address", "reminders:Errands"}, {"content", "title: Pay"}},
         "Nothing was done: there is no list \u201cErrands\u201d in their Reminders."},
        {"ContactsChange",
         {{"verb", "Edit"}, {"address", grace}, {"set", {{"birthday", "someday"}}}},
         "Nothing was done: `birthday` is a day"},
        {"ContactsErase",
         {{"address", "contacts:/" + peer->book() + "~nope"}},
         "Nothing was done: no person is at contacts:/"},
    };
    for (const auto& c : cases) {
        const Json answer = perform(c.name, c.arguments, {{"approvals", Json::array()}});
        EXPECT_EQ(answer["success"], false) << answer.dump();
        EXPECT_TRUE(answer.value("receipt", "").starts_with(c.refusal)) << answer.dump();
        EXPECT_EQ(answer["record"]["reason"], "no_means") << answer.dump();
    }
    EXPECT_EQ(peer->events(), events);
    EXPECT_EQ(peer->todos(), todos);
    EXPECT_EQ(peer->cards(), cards);
}

// Photos are the member's Shotwell library, laid as Shotwell keeps it (tests/support/shotwell_library.hpp)
// where the program's data folder is: a photo and a video, in an event and under a tag.
class ProgramPhotos : public ProgramRecords {
protected:
    void SetUp() override {
        ProgramRecords::SetUp();
        fs::create_directories(home_ / "Pictures");
        fs::copy_file(fs::path{WENLOX_FIXTURES} / "pictures" / "taken.jpg", home_ / "Pictures" / "beach.jpg");
        test_support::write_file(home_ / "Pictures" / "clip.mp4", "a film");
        library.emplace(data_);
        library->add({.id = 1,
                      .file = home_ / "Pictures" / "beach.jpg",
                      .width = 8,
                      .height = 8,
                      .exposure = 1714746600,
                      .timestamp = 1714746600,
                      .flags = test_support::ShotwellLibrary::kFlagged,
                      .event = 1,
                      .title = "Beach day",
                      .comment = "Waves at noon"});
        library->add({.id = 1,
                      .video = true,
                      .file = home_ / "Pictures" / "clip.mp4",
                      .width = 320,
                      .height = 240,
                      .timestamp = 1714750000,
                      .event = 1,
                      .duration = 75});
        library->event(1, "Seaside");
        library->tag(1, "Family", {test_support::ShotwellLibrary::named(1)});
    }

    void start_here() { start({{"XDG_DATA_HOME", data_.string()}}); }

    const fs::path data_ = home_ / ".local" / "share";
    std::optional<test_support::ShotwellLibrary> library;
};

TEST_F(ProgramPhotos, ReadsAndDrawsTheShotwellLibraryAndNeverChangesIt) {
    start_here();
    const std::string before = test_support::read_file(library->file());
    const std::string beach = "photos:Family/" + test_support::ShotwellLibrary::named(1);

    const Json albums = perform("PhotosRead", {{"verb", "List"}, {"address", "photos:"}});
    ASSERT_EQ(albums["success"], true) << albums.dump();
    EXPECT_EQ(albums["items"],
              Json::parse(R"([{"name": "Seaside", "address": "photos:Seaside", "read_only": true},
                                              {"name": "Family", "address": "photos:Family", "read_only": true}])"));
    const Json seaside = perform("PhotosRead", {{"verb", "List"}, {"address", "photos:Seaside"}});
    ASSERT_EQ(seaside["success"], true) << seaside.dump();
    EXPECT_EQ(titles(seaside), (std::vector<std::string>{"clip.mp4", "beach.jpg"})) << seaside.dump();

    // What Shotwell keeps of it: its flag is the favourite, its comment the caption; the program's clock is
    // Berlin's.
    const Json read = perform("PhotosRead", {{"verb", "Read"}, {"address", beach}});
    ASSERT_EQ(read["success"], true) << read.dump();
    EXPECT_EQ(read["text"],
              "file: beach.jpg\ntaken: 2024-05-03 16:30\nkind: photo\nsize: 8 \u00d7 8\nalbums: Seaside; "
              "Family\nfavourite: yes\ntitle: Beach day\ncaption: Waves at noon");

    const Json seen = perform("PhotosSee", {{"address", beach}});
    ASSERT_EQ(seen["success"], true) << seen.dump();
    const auto jpeg = base::unbase64(seen.value("image", ""));
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->starts_with("\xff\xd8")) << seen.dump();
    EXPECT_EQ(seen["receipt"], "Looked at \u201cbeach.jpg\u201d.");
    const Json film =
        perform("PhotosSee", {{"address", "photos:/" + test_support::ShotwellLibrary::named(1, true)}});
    EXPECT_EQ(film["success"], false) << film.dump();
    EXPECT_EQ(
        film["receipt"],
        "Nothing was seen: \u201cclip.mp4\u201d is a video, which is not drawn as a picture. Read it for its "
        "details.");

    const Json changed =
        perform("PhotosChange", {{"verb", "Edit"}, {"address", beach}, {"set", {{"favourite", "no"}}}},
                {{"approvals", Json::array()}});
    EXPECT_EQ(changed["success"], false) << changed.dump();
    EXPECT_EQ(
        changed["receipt"],
        "Nothing was changed: their photos are in Shotwell's library, which wenlox reads and never changes "
        "\u2014 they change it in Shotwell itself.");
    EXPECT_EQ(changed["record"]["reason"], "no_means");
    EXPECT_EQ(test_support::read_file(library->file()), before);
}

// A session bus that starts no service: a desktop without the store installed.
constexpr std::string_view kBareBus =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:path={}</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

TEST_F(ProgramRecords, WithNoStoreOnTheBusTheActsAnswerAsWhenTheMacGivesNoAccess) {
    const fs::path socket = home_ / "bare-bus";
    std::string config(kBareBus);
    config.replace(config.find("{}"), 2, socket.string());
    test_support::write_file(home_ / "bare-bus.conf", config);
    auto bare = base::proc::start(
        {.program = "/usr/bin/dbus-daemon",
         .args = {"--config-file=" + (home_ / "bare-bus.conf").string(), "--nofork", "--nopidfile"}});
    ASSERT_TRUE(bare) << bare.error();
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(socket); }));

    // No bus at all, a bus address where nothing answers, and a bus without the store.
    const std::vector<std::vector<std::pair<std::string, std::string>>> sessions = {
        {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", (home_ / "no-runtime").string()}},
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-bus").string()}},
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.string()}},
    };
    for (const auto& env : sessions) {
        start(env);
        const struct {
            std::string_view name;
            Json arguments;
            std::string_view reason, pane;
        } cases[] = {
            {"CalendarRead",
             {{"verb", "List"}, {"address", "calendar:"}},
             "calendars",
             "the desktop's calendar store (Evolution Data Server), which does not answer on this computer"},
            {"RemindersChange",
             {{"verb", "Write"}, {"address", "reminders:"}, {"content", "title: Pay"}},
             "reminders",
             "the desktop's task lists (Evolution Data Server), which do not answer on this computer"},
            {"ContactsRead",
             {{"verb", "Find"}, {"address", "contacts:"}, {"query", "Ada"}},
             "contacts",
             "the desktop's contact store (Evolution Data Server), which does not answer on this computer"},
        };
        for (const auto& c : cases) {
            const Json answer = perform(c.name, c.arguments);
            EXPECT_EQ(answer["success"], false) << answer.dump();
            EXPECT_EQ(answer["receipt"], no_access(c.pane)) << answer.dump();
            EXPECT_EQ(answer.value("record", Json::object()).value("reason", ""), c.reason) << answer.dump();
        }
    }
    // The program ends before the bus it is on.
    stop();
}

}  // namespace
