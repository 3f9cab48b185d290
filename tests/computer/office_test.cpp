#include "computer/office.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps/running.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/frame.hpp"
#include "computer/see/libreoffice.hpp"
#include "computer/versions.hpp"
#include "mac/permissions.hpp"
#include "mac/temporary.hpp"
#include "mac/workspace.hpp"
#include "support/executor.hpp"
#include "support/fake_ax.hpp"
#include "support/fake_opener.hpp"
#include "support/fake_permissions.hpp"
#include "support/fake_workspace.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace computer::office {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using test_support::Reply;

using Args = std::vector<std::string>;

// An edit's answer as the engine frames it: the JSON part's length in four bytes, big-endian, the JSON, the
// new file.
std::string framed(std::string_view json, std::string_view file) {
    const auto n = static_cast<std::uint32_t>(json.size());
    std::string bytes{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                      static_cast<char>(n)};
    return bytes.append(json).append(file);
}

// The length alone, for answers whose length lies.
std::string length(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

std::optional<std::string> reason_of(const Json& answer) {
    const Json* record = base::json::member(answer, "record");
    if (record == nullptr) return std::nullopt;
    return base::json::as_text(record->value("reason", Json()));
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// A member's home with Documents granted and Word's plan.docx in it, a loopback executor playing the office
// engine, a stand-in for `osascript`, `open` and LibreOffice's `soffice`, and a workspace where Excel or Word
// may run.
class Office : public testing::Test, protected test_support::GrantedHome {
protected:
    Office() : GrantedHome({"Documents"}) {
        fs::create_directories(scratch_);
        fs::permissions(scratch_, fs::perms::owner_all);
        plan_ = test_support::write_file(documents_ / "plan.docx", std::string("PK\0old", 6));
    }

    Json act(std::string name, std::string_view path, std::string call_id = "c-1") {
        return {{"name", std::move(name)},
                {"call_id", std::move(call_id)},
                {"nonce", "n-1"},
                {"arguments", {{"path", path}}}};
    }
    Json run(const Json& act, std::chrono::milliseconds limit = kEngineLimit) {
        const Verb verb = act["name"] == "ComputerEditFile" ? Verb::edit : Verb::read;
        return perform(executor_client(), pairing_, "1.2.3", computer_, act, verb, limit);
    }
    Json read(std::string_view path = "~/Documents/plan.docx") { return run(act("ComputerReadFile", path)); }
    Json edit(std::string_view path = "~/Documents/plan.docx", std::string call_id = "c-1") {
        return run(act("ComputerEditFile", path, std::move(call_id)));
    }
    void engine(Reply reply, std::string call_id = "c-1") {
        executor_.answer("POST", "/api/executor/acts/" + call_id + "/office", std::move(reply));
    }
    void know(const fs::path& file) { acts::know(computer_, file, acts::file_state(file)); }
    // An app of that name runs, whose scripting answers the document's state with `word`; `open` answers
    // with `opened` (its exit status).
    void runs(std::string app, std::string word, int opened = 0) {
        workspace_->apps = {::mac::RunningApp{
            .bundle = fs::path{"/Applications/" + app + ".app"}, .shown = app, .pid = 4, .regular = true}};
        stand_in_.answer({{.when = {"tell application"}, .out = std::move(word)},
                          {.exit = opened, .err = opened == 0 ? "" : "LSOpenURLsWithRole() failed"}});
    }
    std::vector<std::string> beside() const { return test_support::names_in(documents_); }

    const fs::path documents_ = home_ / "Documents";
    const fs::path scratch_ = root_ / "tmp";
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = scratch_.string(), .shared = root_, .uid = ::geteuid()})};
    test_support::Faked<::mac::Workspace, test_support::FakeWorkspace> workspace_;
    test_support::StandIn stand_in_{{"osascript", "open", "soffice", "uno-python"}};
    test_support::OpenProgram opener_;
    test_support::Executor executor_;
    Pairing pairing_{.token = "tok", .api = executor_.api(), .user = "member"};
    fs::path plan_;
};

TEST_F(Office, SendsTheDocumentAsTheEngineTakesIt) {
    executor_.answer("POST", "/api/executor/acts/a%2Fb%20c/office", Reply{.body = "{}"});
    const Json answer = run(act("ComputerReadFile", "~/Documents/plan.docx", "a/b c"));
    ASSERT_EQ(answer.value("success", false), true) << answer.dump();

    const auto requests = executor_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/api/executor/acts/a%2Fb%20c/office");
    EXPECT_EQ(sent.pairs(), (std::vector<std::pair<std::string, std::string>>{{"nonce", "n-1"}}));
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("X-Wenlox-Executor"), "desktop/1.2.3");
    EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(sent.body, std::string("PK\0old", 6));
}

TEST_F(Office, AReadAnswersWithTheEnginesKeysAndItsOwnWitness) {
    engine(Reply{.body =
                     R"({"content":"Plan","receipt":"engine's","witness":["x"],"success":false,"pages":2})"});
    const Json answer = read();
    EXPECT_EQ(keys_of(answer),
              (std::vector<std::string>{"success", "receipt", "content", "witness", "pages"}));
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["receipt"], "engine's");
    const Json state = acts::file_state(plan_);
    EXPECT_EQ(answer["witness"], Json::array({acts::seen(plan_, state, nullptr)}));
    EXPECT_FALSE(answer.contains("record"));
    EXPECT_EQ(computer_.read().find(plan_.string()), state["sha256"].get<std::string>());

    // A value that is no object adds nothing; what is no JSON is refused and recorded nowhere.
    computer_.read().forget(plan_.string());
    engine(Reply{.body = "[1, 2]"});
    EXPECT_EQ(keys_of(read()), (std::vector<std::string>{"success", "receipt", "witness"}));
    computer_.read().forget(plan_.string());
    engine(Reply{.body = "{} and more"});
    const Json refused = read();
    EXPECT_EQ(refused["receipt"], "wenlox's answer could not be read.");
    EXPECT_FALSE(computer_.read().find(plan_.string()));
}

TEST_F(Office, AKeptPartIsSentAndReadWithoutEnteringTheReadMap) {
    test_support::write_raw_zip(documents_ / "R.zip", {{.name = "2024/notes.docx", .data = "DOCX"}});
    executor_.answer("POST", "/api/executor/acts/c-1/office",
                     Reply{.body = R"({"content":"old notes","witness":["x"]})"});
    const Json answer = read("~/Documents/R.zip/2024/notes.docx");
    EXPECT_EQ(
        answer,
        (Json{{"success", true}, {"receipt", "Read 2024/notes.docx in R.zip."}, {"content", "old notes"}}));
    ASSERT_EQ(executor_.requests().size(), 1u);
    EXPECT_EQ(executor_.requests()[0].body, "DOCX");
    EXPECT_FALSE(computer_.read().find((documents_ / "R.zip").string()));
}

// Pages, Numbers and Keynote documents, which LibreOffice (a stand-in here) turns into what the engine reads.
TEST_F(Office, APagesNumbersOrKeynoteDocumentIsSentAsTheDocumentLibreOfficeMakesOfIt) {
    const struct {
        std::string name, into;
    } cases[] = {{"plan.pages", "docx"}, {"sums.numbers", "xlsx"}, {"talk.key", "pptx"}};
    for (const auto& c : cases) {
        const fs::path file = test_support::write_file(documents_ / c.name, "their bytes");
        stand_in_.answer(
            {{.when = {"draw", "Apple"}, .out = "drawn", .write = "-1", .file = "PK " + c.into}});
        engine(Reply{.body = R"({"content":"their words"})"});
        const Json state = acts::file_state(file);
        EXPECT_EQ(read("~/Documents/" + c.name),
                  (Json{{"success", true},
                        {"receipt", "Read " + c.name + "."},
                        {"content", "their words"},
                        {"witness", Json::array({acts::seen(file, state, nullptr)})}}));
        EXPECT_EQ(executor_.requests().back().body, "PK " + c.into);
        // What is known read is the member's document, not what was sent.
        EXPECT_EQ(computer_.read().find(file.string()), state["sha256"].get<std::string>());
    }
    EXPECT_EQ(executor_.requests().size(), 3u);

    // An earlier part of one, an entry of an archive here, is converted too, and known as read nowhere.
    test_support::write_raw_zip(documents_ / "R.zip", {{.name = "2024/sums.numbers", .data = "NUMBERS"}});
    stand_in_.answer({{.when = {"draw", "Apple"}, .out = "drawn", .write = "-1", .file = "PK xlsx"}});
    const Json kept = read("~/Documents/R.zip/2024/sums.numbers");
    EXPECT_EQ(kept, (Json{{"success", true},
                          {"receipt", "Read 2024/sums.numbers in R.zip."},
                          {"content", "their words"}}));
    EXPECT_EQ(executor_.requests().back().body, "PK xlsx");
    EXPECT_FALSE(computer_.read().find((documents_ / "R.zip").string()));
    see::libreoffice::rest();
    for (const auto& name : test_support::names_in(scratch_))
        EXPECT_FALSE(name.starts_with("wenlox-soffice-")) << name;
}

TEST_F(Office, ADocumentLibreOfficeCannotReadIsRefusedAndNothingIsSent) {
    const fs::path sums = test_support::write_file(documents_ / "sums.numbers", "not what it claims");
    const struct {
        test_support::Answer said;
        std::string receipt;
    } cases[] = {
        {{.when = {"draw", "Apple"}, .exit = 5, .err = "source file could not be loaded\n"},
         "LibreOffice could not read sums.numbers (source file could not be loaded)."},
        {{.when = {"draw", "Apple"}, .exit = 81},
         "LibreOffice could not read sums.numbers (it gave no document)."},
    };
    for (const auto& c : cases) {
        stand_in_.answer({c.said});
        EXPECT_EQ(read("~/Documents/sums.numbers"), acts::fail(c.receipt));
    }
    {
        base::tools::Pointed no_soffice{"soffice", ""};
        EXPECT_EQ(read("~/Documents/sums.numbers"), acts::fail("No app here reads sums.numbers this way."));
    }
    // The member keeps LibreOffice from the agent: it is not run.
    stand_in_.forget_calls();
    computer_.update([](Config& config) { config.never_apps = {"LibreOffice"}; });
    EXPECT_EQ(read("~/Documents/sums.numbers"),
              acts::fail(apps::ensure_app(computer_, "LibreOffice").value()));
    EXPECT_TRUE(stand_in_.calls().empty());
    EXPECT_TRUE(executor_.requests().empty());
    EXPECT_FALSE(computer_.read().find(sums.string()));
}

TEST_F(Office, LibreOfficeReadsTheAppsOwnDocumentsOnlyWhereTheirAppsAreNotThere) {
    // The stand-in answers every script: the apps are there.
    EXPECT_FALSE(converts("numbers"));
    stand_in_.answer({{.when = {"id of application"}, .exit = 1, .err = "Can't get application."}});
    for (const std::string_view kind : {"pages", "numbers", "key"})
        EXPECT_TRUE(converts(kind)) << kind;
    for (const std::string_view kind : {"docx", "pdf", "txt", ""})
        EXPECT_FALSE(converts(kind)) << kind;
    base::tools::Pointed no_soffice{"soffice", ""};
    EXPECT_FALSE(converts("key"));
}

TEST_F(Office, SwitchedOffNothingIsSent) {
    computer_.update([](Config& config) { config.enabled = false; });
    for (const Json& answer : {read(), edit()}) {
        EXPECT_EQ(answer["receipt"], acts::kSwitchedOff);
        EXPECT_EQ(reason_of(answer), std::nullopt);
    }
    EXPECT_TRUE(executor_.requests().empty());
}

TEST_F(Office, TheEnginesRefusalsAndFailuresSayWhatHappened) {
    const struct {
        Reply reply;
        std::string receipt;
    } cases[] = {
        {{.status = 404, .body = R"({"error":{"message":"gone"}})"},
         "Nothing was done: the turn that asked for this has ended."},
        {{.status = 422, .body = R"({"error":{"message":" That sheet is protected. "}})"},
         "That sheet is protected."},
        {{.status = 413, .body = R"({"detail":"Too big for the engine."})"}, "Too big for the engine."},
        {{.status = 422, .body = ""}, "Nothing was done: wenlox could not work on the file just now (422)."},
        {{.status = 503, .body = R"({"error":{"message":"busy"}})"},
         "Nothing was done: wenlox could not work on the file just now (503)."},
        {{.body = R"({"content":"a long text that is cut"})", .ending = Reply::Ending::cut},
         "Nothing was done: wenlox's answer did not arrive whole."},
    };
    for (const auto& c : cases) {
        engine(c.reply);
        const Json answer = read();
        EXPECT_EQ(answer["success"], false);
        EXPECT_EQ(answer["receipt"], c.receipt) << c.reply.status;
        EXPECT_EQ(reason_of(answer), std::nullopt);
        EXPECT_FALSE(computer_.read().find(plan_.string()));
    }
}

TEST_F(Office, AnEngineThatCannotBeReachedOrStallsIsNotWaitedForBeyondTheLimit) {
    executor_.hold("/api/executor/acts/c-1/office");
    const Json stalled = run(act("ComputerReadFile", "~/Documents/plan.docx"), 300ms);
    EXPECT_EQ(stalled["receipt"], "Nothing was done: wenlox could not be reached with the file.");
    executor_.release();

    std::string nobody;
    {
        test_support::Executor gone;
        nobody = gone.api();
    }
    pairing_.api = nobody;
    EXPECT_EQ(read()["receipt"], "Nothing was done: wenlox could not be reached with the file.");
}

TEST_F(Office, FiftyMegabytesAreSentAndOneByteMoreIsNot) {
    const fs::path large = documents_ / "large.pptx";
    test_support::write_file(large, "");
    fs::resize_file(large, kMost);  // sparse
    engine(Reply{.body = "{}"});
    ASSERT_EQ(read("~/Documents/large.pptx")["success"], true);
    ASSERT_EQ(executor_.requests().size(), 1u);
    EXPECT_EQ(executor_.requests()[0].body.size(), kMost);

    fs::resize_file(large, kMost + 1);
    EXPECT_EQ(read("~/Documents/large.pptx")["receipt"],
              "Nothing was done: large.pptx is larger than the 50 MB wenlox works on from a computer. It is "
              "changed in its own app.");
    EXPECT_EQ(executor_.requests().size(), 1u);
}

TEST_F(Office, AnEditAnswerIsReadOnlyWhenItsFramingHolds) {
    know(plan_);
    const Prepared held{plan_, "plan.docx", {}, std::nullopt, acts::file_state(plan_), true};
    const std::string unreadable = "wenlox's answer could not be read \u2014 nothing was changed.";
    const struct {
        std::string answer;
        std::string receipt;  // the refusal, or the receipt of the change
    } cases[] = {
        {std::string("\0\0\0", 3), unreadable},
        {length(10) + R"({"a":1})", unreadable},
        {length(0xFFFFFFFF) + R"({"applied":[]}new)", unreadable},
        {length(0xFFFFFFFC) + "new", unreadable},
        {framed(R"({"applied":["x"]})", ""), "wenlox's answer held no file \u2014 nothing was changed."},
        {framed(R"({"applied":[]} x)", "new"), unreadable},
        {framed(R"({"applied":{}})", "new"), unreadable},
        {framed(R"({"changes":[]})", "new"), unreadable},
        {framed(R"(["applied"])", "new"), unreadable},
        {framed("{\"applied\":[\"Set B2.\",3,\"Added a row.\"]} \n\t", "new"),
         "Changed plan.docx on their computer. Set B2. Added a row."},
        {framed(R"({"applied":[]})", "newer"), "Changed plan.docx on their computer."},
    };
    for (const auto& c : cases) {
        auto place = std::make_shared<const acts::Held>(
            acts::hold({documents_.string()}, plan_.string(), true).value());
        auto done = write_back(
            computer_,
            Prepared{held.path, held.name, {}, std::nullopt, acts::file_state(plan_), true, std::move(place)},
            c.answer);
        EXPECT_EQ(done ? (*done)["receipt"].get<std::string>() : done.error(), c.receipt);
        EXPECT_EQ(beside(), std::vector<std::string>{"plan.docx"});
    }
    EXPECT_EQ(test_support::read_file(plan_), "newer");
}

TEST_F(Office, AnEditNeedsAReadOfTheFileAsItIsNowBeforeAnythingIsSent) {
    Json answer = edit();
    EXPECT_EQ(
        answer["receipt"],
        "Nothing was changed: you have not read plan.docx. Read it first \u2014 the read gives the addresses "
        "a change is made at.");
    EXPECT_EQ(reason_of(answer), "unread");

    know(plan_);
    test_support::write_file(plan_, "edited elsewhere");
    answer = edit();
    EXPECT_EQ(
        answer["receipt"],
        "Nothing was changed: plan.docx has changed since you last read it \u2014 it was edited outside "
        "wenlox. Read it again, then make the change.");
    EXPECT_EQ(reason_of(answer), "unread");
    EXPECT_TRUE(executor_.requests().empty());
}

TEST_F(Office, ADocumentWithUnsavedChangesInItsAppIsNotSent) {
    know(plan_);
    runs("Microsoft Word", "unsaved");
    const Json answer = edit();
    EXPECT_EQ(
        answer["receipt"],
        "Nothing was changed: plan.docx is open in Microsoft Word with changes they have not saved, and "
        "changing the file under it would lose one or the other. Ask them to save it or close it, then "
        "make the change.");
    EXPECT_EQ(reason_of(answer), "busy");
    EXPECT_TRUE(executor_.requests().empty());
    EXPECT_EQ(test_support::read_file(plan_), std::string("PK\0old", 6));
}

TEST_F(Office, ADocumentOpenAndCleanIsClosedChangedAndOpenedAgain) {
    const fs::path budget = test_support::write_file(documents_ / "budget.xlsx", "old sheet");
    ASSERT_EQ(::chmod(budget.c_str(), 0640), 0);
    const bool attributes = ::setxattr(budget.c_str(), "user.tag", "Blue", 4, 0) == 0;
    know(budget);
    const Json before = acts::file_state(budget);
    runs("Microsoft Excel", "clean");
    engine(Reply{.body = framed(R"({"applied":["Set B2 to 7."]})", "new sheet"),
                 .content_type = "application/octet-stream"});

    const Json answer = edit("~/Documents/budget.xlsx");
    EXPECT_EQ(
        answer["receipt"],
        "Changed budget.xlsx on their computer. Set B2 to 7. It was open in Microsoft Excel with nothing "
        "unsaved, so it was closed for the change and opened again behind what they are doing.");
    EXPECT_EQ(answer["record"], (Json{{"act", "edited"}, {"subject", "budget.xlsx"}, {"changed", true}}));
    const Json after = acts::file_state(budget);
    EXPECT_EQ(answer["witness"], Json::array({acts::seen(budget, before, after)}));
    EXPECT_EQ(test_support::read_file(budget), "new sheet");
    EXPECT_EQ(beside(), (std::vector<std::string>{"budget.xlsx", "plan.docx"}));
    struct stat info {};
    ASSERT_EQ(::stat(budget.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(budget.c_str(), "user.tag", value, sizeof value), 4);
    }
    // Asked before sending, asked again and closed, then opened behind the member's work.
    const auto calls = stand_in_.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].back(), "state");
    EXPECT_EQ(calls[1].back(), "state");
    EXPECT_EQ(calls[2].back(), "close");
    EXPECT_EQ(calls[3], (Args{"-g", "-a", "Microsoft Excel", budget.string()}));
    // The change is known: a further edit needs no new read.
    EXPECT_EQ(computer_.read().find(budget.string()), after["sha256"].get<std::string>());
}

TEST_F(Office, AReopeningThatFailsIsToldNotClaimed) {
    know(plan_);
    runs("Microsoft Word", "clean", 1);
    engine(Reply{.body = framed(R"({"applied":[]})", "new")});
    const Json answer = edit();
    const std::string receipt = answer["receipt"];
    EXPECT_TRUE(receipt.starts_with(
        "Changed plan.docx on their computer. It was open in Microsoft Word with nothing unsaved, so it was "
        "closed for the change and could not be opened again: "))
        << receipt;
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(test_support::read_file(plan_), "new");
}

TEST_F(Office, AFileChangedWhileTheEngineWorkedIsLeftAsItWas) {
    know(plan_);
    executor_.answer("POST", "/api/executor/acts/c-1/office", [this](const test_support::Recorded&) {
        test_support::write_file(plan_, "theirs");
        return Reply{.body = framed(R"({"applied":["x"]})", "ours")};
    });
    const Json answer = edit();
    EXPECT_EQ(
        answer["receipt"],
        "Nothing was changed: plan.docx changed while wenlox was working on it. Read it again, then make "
        "the change.");
    EXPECT_EQ(reason_of(answer), "unread");
    EXPECT_EQ(test_support::read_file(plan_), "theirs");
    EXPECT_EQ(beside(), std::vector<std::string>{"plan.docx"});
}

TEST_F(Office, OfTwoEditsOfOneVersionExactlyOneLands) {
    know(plan_);
    for (const std::string call : {"one", "two"})
        engine(Reply{.body = framed(R"({"applied":[]})", "by " + call)}, call);
    executor_.hold("/api/executor/acts/one/office");
    executor_.hold("/api/executor/acts/two/office");
    auto first = std::async(std::launch::async, [&] { return edit("~/Documents/plan.docx", "one"); });
    auto second = std::async(std::launch::async, [&] { return edit("~/Documents/plan.docx", "two"); });
    ASSERT_TRUE(executor_.await_held(2));
    executor_.release();

    const Json answers[] = {first.get(), second.get()};
    int landed = 0;
    for (const Json& answer : answers) {
        if (answer["success"] == true) {
            ++landed;
            continue;
        }
        EXPECT_EQ(reason_of(answer), "unread") << answer.dump();
    }
    EXPECT_EQ(landed, 1);
    const std::string now = test_support::read_file(plan_);
    EXPECT_TRUE(now == "by one" || now == "by two") << now;
    EXPECT_EQ(beside(), std::vector<std::string>{"plan.docx"});
}

// Word shows plan.docx in its front window, the program is trusted for Accessibility, and the working frame
// records the holds it gives and gets back.
class OfficeInAWindow : public Office {
protected:
    OfficeInAWindow() {
        auto window = test_support::FakeElement::make("AXWindow", "plan.docx");
        window->with("AXDocument", "file://" + plan_.string());
        auto word = test_support::FakeElement::make("AXApplication", "Microsoft Word");
        word->with("AXWindows", ::mac::Elements{window});
        ax_->add_app(7, word);
        know(plan_);
    }

    ::mac::Installed<::mac::Permissions> permissions_{
        std::make_unique<test_support::FakePermissions>(true, false)};
    test_support::Faked<::mac::Accessibility, test_support::FakeAccessibility> ax_;
    base::Replaced<decltype(apps::window_app)::Signature> word_{
        apps::window_app, [](Computer&, std::string_view name) -> apps::Found {
            if (name == "Microsoft Word")
                return apps::Running{
                    .name = "Microsoft Word", .process = "Word", .names = {"Microsoft Word"}, .pid = 7};
            return std::nullopt;
        }};
    int held_ = 0;
    int released_ = 0;
    bool paused_ = false;
    base::Replaced<decltype(frame::enter)::Signature> frame_{
        frame::enter,
        [this](std::string_view, std::string_view, std::int64_t pid, bool) -> std::optional<frame::Working> {
            EXPECT_EQ(pid, 7);
            ++held_;
            if (paused_) return std::nullopt;
            return frame::Working{[this] { ++released_; }};
        }};
};

TEST_F(OfficeInAWindow, TheDocumentsWindowIsHeldFromBeforeThePreparationToTheAnswer) {
    // Held while the engine works, given back once the answer is built, whichever way the act ends.
    int held_while_sent = -1;
    executor_.answer("POST", "/api/executor/acts/c-1/office", [&](const test_support::Recorded&) {
        held_while_sent = held_ - released_;
        return Reply{.body = framed(R"({"applied":[]})", "new")};
    });
    EXPECT_EQ(edit()["success"], true);
    EXPECT_EQ(held_while_sent, 1);
    EXPECT_EQ(std::pair(held_, released_), std::pair(1, 1));

    know(plan_);
    engine(Reply{.status = 404});
    EXPECT_EQ(edit()["success"], false);
    EXPECT_EQ(std::pair(held_, released_), std::pair(2, 2));

    test_support::write_file(plan_, "changed elsewhere");
    EXPECT_EQ(reason_of(edit()), "unread");
    EXPECT_EQ(std::pair(held_, released_), std::pair(3, 3));

    // A read takes no hold; the member working in the window themselves pauses the edit before anything.
    know(plan_);
    read();
    EXPECT_EQ(held_, 3);
    paused_ = true;
    const auto requests = executor_.requests().size();
    EXPECT_EQ(reason_of(edit()), "paused");
    EXPECT_EQ(executor_.requests().size(), requests);
}

TEST_F(Office, TheRestoreOfAVersionAsksTheSameQuestion) {
    ASSERT_TRUE(versions::open_there.filled());
    runs("Microsoft Word", "unsaved");
    const auto word = apps::owner("docx");
    ASSERT_TRUE(word);
    EXPECT_EQ(acts::plain(*versions::open_there(computer_, *word, plan_, "plan.docx")).code, "busy");
    runs("Microsoft Word", "clean");
    EXPECT_EQ(versions::open_there(computer_, *word, plan_, "plan.docx"), std::nullopt);
}

}  // namespace
}  // namespace computer::office
