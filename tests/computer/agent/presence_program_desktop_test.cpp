// The `wenlox` program itself telling the service of the screen lock on its long poll, as the login session
// says it: python3-dbusmock plays logind's session (the desktop test's session bus named as the program's
// system bus too) or, where no system bus answers, the desktop's screensaver on the session bus. A lock and
// an unlock while a poll is outstanding each hand that poll off and send a fresh one carrying the new state.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "support/executor.hpp"
#include "support/login_session.hpp"
#include "support/long_poll.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"

namespace {

using base::Json;

// The value of the query's pair of that key; none when the poll has none.
std::optional<std::string> pair_of(const test_support::Recorded& poll, std::string_view key) {
    for (const auto& [name, value] : poll.pairs())
        if (name == key) return value;
    return std::nullopt;
}

bool answered(const test_support::Executor& executor, std::string_view call) {
    for (const auto& request : executor.requests())
        if (request.method == "POST" && request.path == "/api/executor/acts/" + std::string(call))
            return true;
    return false;
}

// Answers poll `n` with one act, a listing of the home, called "c-<n>".
void hand(test_support::LongPoll& polls, std::size_t n) {
    const std::string call = "c-" + std::to_string(n);
    const Json act = {{"name", "ComputerFiles"},
                      {"call_id", call},
                      {"nonce", "n-" + std::to_string(n)},
                      {"by", "Ada"},
                      {"arguments", {{"path", "~"}}}};
    polls.answer(n, {.body = Json{{"acts", Json::array({act})}}.dump()});
}

TEST(ProgramPresence, ALockAndAnUnlockEachHandOffTheOutstandingPollAndShowInTheFreshOne) {
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(session, nullptr);
    for (const bool through_logind : {true, false}) {
        SCOPED_TRACE(through_logind ? "logind's session on the system bus"
                                    : "the screensaver, where no system bus answers");
        std::optional<test_support::Logind> logind;
        std::optional<test_support::ScreenSaver> screensaver;
        if (through_logind)
            logind.emplace("/org/freedesktop/login1/session/c1", true);
        else
            screensaver.emplace();
        // Locked after four minutes away; unlocked by the member, back at once.
        const auto lock = [&](bool locked) {
            const guint32 away = locked ? 240 : 0;
            if (logind)
                logind->set(locked, locked, static_cast<guint64>(g_get_real_time()) - away * 1'000'000ull);
            else
                screensaver->set(locked, away);
        };
        lock(false);
        test_support::PairedProgram program;
        test_support::LongPoll polls{program.executor()};
        ASSERT_TRUE(program.start({{"DBUS_SYSTEM_BUS_ADDRESS",
                                    through_logind ? session : "unix:path=/nonexistent/system_bus_socket"}}));

        const auto first = polls.await(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(pair_of(*first, "locked"), "false") << first->query;
        EXPECT_EQ(pair_of(*first, "quiet"), "0.0") << first->query;

        // Locked while the first poll waits: a fresh poll says so, the first still unanswered.
        lock(true);
        const auto locked = polls.await(1);
        ASSERT_TRUE(locked);
        EXPECT_EQ(pair_of(*locked, "locked"), "true") << locked->query;
        EXPECT_GE(std::stod(pair_of(*locked, "quiet").value_or("0")), 240.0) << locked->query;
        // The poll handed off is still read: its act is performed.
        hand(polls, 0);
        EXPECT_TRUE(test_support::eventually([&] { return answered(program.executor(), "c-0"); }));

        lock(false);
        const auto unlocked = polls.await(2);
        ASSERT_TRUE(unlocked);
        EXPECT_EQ(pair_of(*unlocked, "locked"), "false") << unlocked->query;
        EXPECT_EQ(pair_of(*unlocked, "quiet"), "0.0") << unlocked->query;
        hand(polls, 1);
        EXPECT_TRUE(test_support::eventually([&] { return answered(program.executor(), "c-1"); }));
    }
}

}  // namespace
