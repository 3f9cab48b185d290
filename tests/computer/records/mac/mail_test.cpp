// Mail on the Mac: the script's answers read into items and mailboxes, and its runs through the stand-in
// osascript.
#include "computer/records/mac/mail.hpp"

#include <gtest/gtest.h>

#include <string>

#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/records/mac/this_mac.hpp"
#include "computer/records/outgoing.hpp"
#include "computer/scripts/mail.hpp"
#include "support/local_zone.hpp"
#include "support/stand_ins.hpp"

namespace computer::records::mac {
namespace {

using namespace std::chrono_literals;
using base::Json;

Json parsed(std::string_view text) {
    return base::json::parse(text).value();
}

TEST(MailItem, AMessageReadsAsItsFieldsWithTheSizesOfItsAttachments) {
    const Item item =
        mail_item(parsed(R"({"id":"42","mailbox":"Work/INBOX","subject":"","from":"Ann <a@x.org>",)"
                         R"("to":"b@x.org","cc":"","date":"2026-11-18 09:05","read":"yes",)"
                         R"("flagged":"no","text":"Hello","attachments":[)"
                         R"({"name":"a.pdf","size":1025},{"name":"b.png","size":0},{"size":1024},)"
                         R"({"name":"c","size":-4},{"name":"d","size":2048.5},{"name":"e"}]})"));
    EXPECT_EQ(item, (Item{.id = "42",
                          .title = "(no subject)",
                          .shelf = "Work/INBOX",
                          .fields = {{"from", "Ann <a@x.org>"},
                                     {"to", "b@x.org"},
                                     {"date", "2026-11-18 09:05"},
                                     {"mailbox", "Work/INBOX"},
                                     {"read", "yes"},
                                     {"flagged", "no"},
                                     {"attachments", "a.pdf (2 KB); b.png; attachment (1 KB); c; d; e"},
                                     {"text", "Hello"}}}));
    // Keys of another type count as missing.
    EXPECT_EQ(mail_item(parsed(R"({"id":7,"subject":["x"],"attachments":"a.pdf"})")),
              (Item{.title = "(no subject)"}));
}

TEST(MailShelves, AnAccountsAddressesShowOnItsFirstMailboxAndUnreadCountsOnEach) {
    const auto shelves = mail_shelves(parsed(
        R"([{"name":"Inbox","account":"every account","unread":0},)"
        R"({"name":"Home/INBOX","account":"Home","unread":3,"addresses":["ann@home.org","a@home.org"]},)"
        R"({"name":"Home/Archive","account":"Home","unread":0,"addresses":["ann@home.org"]},)"
        R"({"name":"Home/Later","account":"Home","unread":2,"addresses":["ann@home.org"]},)"
        R"({"name":"Work/INBOX","account":"Work","unread":"5","addresses":[]},)"
        R"({"name":"Work/Sent","account":"Work","unread":1.5,"addresses":[7,"w@work.com"]}])"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Inbox", "every account"}, {"Home/INBOX", "Home \u00b7 ann@home.org, a@home.org \u00b7 3 unread"},
        {"Home/Archive", "Home"},   {"Home/Later", "Home \u00b7 2 unread"},
        {"Work/INBOX", "Work"},     {"Work/Sent", "Work \u00b7 w@work.com"},
    };
    ASSERT_EQ(shelves.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shelves[i], (Shelf{.name = expected[i].first,
                                     .id = expected[i].first,
                                     .about = expected[i].second,
                                     .writable = true}));
    }
    EXPECT_TRUE(mail_shelves(parsed(R"({"name":"Inbox"})")).empty());
}

TEST(MailMessage, TheMessageToWriteGoesToTheScriptAsJsonInItsOrder) {
    Outgoing message{
        .fields = {{"text", "Hi\nthere"}, {"to", " bo@x.org ;; cy@x.org; "}, {"subject", "Plan “B”"}},
        .attach = {acts::Handed::own("/home/ann/a.pdf"), acts::Handed::own("/home/ann/b c.png")},
        .reply = Item{.id = "42", .shelf = "Work/INBOX"},
        .reply_all = true};
    EXPECT_EQ(base::json::compact(mail_message(message)).value(),
              R"({"from":"","subject":"Plan “B”","text":"Hi\nthere","to":["bo@x.org","cy@x.org"],"cc":[],)"
              R"("bcc":[],"reply":{"mailbox":"Work/INBOX","id":"42"},"replyAll":true,"forward":null,)"
              R"("attach":["/home/ann/a.pdf","/home/ann/b c.png"]})");
}

class MailOnThisMac : public ::testing::Test {
protected:
    MailOnThisMac() {
        clock.set_wall(std::chrono::sys_days{std::chrono::year{2026} / 11 / 18} + 9h + 30min + 12s);
    }

    void says(std::string out, int exit = 0, std::string err = "") {
        stand_in.answer({{.exit = exit, .out = std::move(out), .err = std::move(err)}});
    }
    // The arguments of each run after the script.
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> after;
        for (const auto& call : stand_in.calls()) {
            EXPECT_GE(call.size(), 4u);
            EXPECT_EQ(std::vector(call.begin(), call.begin() + 3),
                      (std::vector<std::string>{"-l", "JavaScript", "-e"}));
            EXPECT_EQ(call[3], scripts::mail);
            after.emplace_back(call.begin() + 4, call.end());
        }
        return after;
    }

    test_support::LocalZone zone{"UTC"};
    test_support::StandIn stand_in{{"osascript"}};
    base::ManualClock clock;
    ThisMac here{clock};
};

TEST_F(MailOnThisMac, AListingRunsTheScriptWithItsWindowInMillisecondsAndReadsTheRows) {
    says(
        R"([{"id":"7","mailbox":"Work/INBOX","subject":"","from":"Ann","date":"2026-11-18 09:00","read":"no"},)"
        R"({"id":8,"subject":"Hi"},"stray"])");
    const Span span{Civil{2026, 11, 1, 0, 0, false}, Civil{2026, 11, 18, 10, 0, false}};
    const auto items =
        here.items(Place::Mail, Shelf{.name = "Work/INBOX", .id = "Work/INBOX"}, span, "plan", 20);
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(*items, (std::vector<Item>{
                          {.id = "7",
                           .title = "(no subject)",
                           .shelf = "Work/INBOX",
                           .fields = {{"from", "Ann"}, {"date", "2026-11-18 09:00"}, {"read", "no"}}},
                          {.title = "Hi", .fields = {{"from", ""}, {"date", ""}, {"read", ""}}},
                          {.title = "(no subject)", .fields = {{"from", ""}, {"date", ""}, {"read", ""}}},
                      }));
    // Without a window or a mailbox: every account mailbox over the fourteen days up to now, to the minute.
    says("{}");
    EXPECT_EQ(here.items(Place::Mail, std::nullopt, std::nullopt, "", 100).value(), std::vector<Item>{});
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"list", "quit", "Work/INBOX", "1793491200000", "1794996000000", "plan", "20"},
                          {"list", "quit", "", "1793784600000", "1794994200000", "", "100"},
                      }));
}

TEST_F(MailOnThisMac, AnswersThatAreNotJsonOrRefuseBecomeTheirTexts) {
    const struct {
        std::string out;
        int exit;
        std::string err;
        std::string error;
    } cases[] = {
        {"Mail says hello", 0, "", "Mail did not answer in a way wenlox could read."},
        {"", 0, "", "Mail did not answer in a way wenlox could read."},
        {R"({"refused":"No such verb."})", 0, "", acts::why("no_means", "Nothing was done: No such verb.")},
        {"", 1, "execution error: Mail got an error (-1743)", "execution error: Mail got an error (-1743)"},
    };
    for (const auto& c : cases) {
        says(c.out, c.exit, c.err);
        EXPECT_EQ(here.shelves(Place::Mail).error(), c.error) << c.out;
    }
    // A refusal that is not a text is an answer like any other.
    says(R"({"refused":true})");
    EXPECT_EQ(mail("mailboxes", {}).value(), parsed(R"({"refused":true})"));
}

TEST_F(MailOnThisMac, AMessageThatIsGoneOrNeverWasIsNone) {
    for (const std::string id : {"17a", "", "-3", "1 7"})
        EXPECT_EQ(here.item(Place::Mail, "Work/INBOX", id, std::nullopt).value(), std::nullopt) << id;
    EXPECT_TRUE(stand_in.calls().empty());

    for (const std::string refusal :
         {"That message is not in Mail any more.",
          "There is no mailbox “Work/Old” in their Mail. List mail: names them."}) {
        says(R"({"refused":")" + refusal + R"("})");
        EXPECT_EQ(here.item(Place::Mail, "Work/Old", "17", std::nullopt).value(), std::nullopt) << refusal;
    }
    says(R"({"refused":"Mail is busy."})");
    EXPECT_EQ(here.item(Place::Mail, "Work/Old", "17", std::nullopt).error(),
              acts::why("no_means", "Nothing was done: Mail is busy."));
    EXPECT_EQ(runs().back(), (std::vector<std::string>{"read", "quit", "Work/Old", "17"}));
}

TEST_F(MailOnThisMac, AReadOfAMegabyteArrivesWhole) {
    const std::string text(1 << 20, 'x');
    says(R"({"id":"17","subject":"Big","text":")" + text + R"("})");
    const auto item = here.item(Place::Mail, "Inbox", "17", std::nullopt);
    ASSERT_TRUE(item && *item) << (item ? "none" : item.error());
    EXPECT_EQ((*item)->field("text").size(), text.size());
}

TEST_F(MailOnThisMac, ChangesRunTheirVerbsWithTheMessageWhereItLies) {
    const Item message{.id = "17", .title = "Plan", .shelf = "Work/INBOX"};
    says(R"({"id":"17","subject":"Plan","read":"yes"})");
    EXPECT_EQ(here.change(Place::Mail, message, {{"read", "yes"}}).value().field("read"), "yes");
    says(R"({"id":"90"})");
    EXPECT_EQ(here.put_in(Place::Mail, message, Shelf{.name = "Work/Archive", .id = "Work/Archive"}).value(),
              "90");
    says(R"({"id":""})");
    EXPECT_EQ(here.put_in(Place::Mail, message, Shelf{.name = "Work/Archive", .id = "Work/Archive"}).value(),
              std::nullopt);
    says(R"({"ok":true})");
    EXPECT_TRUE(here.remove(Place::Mail, message));
    says(R"(["/home/ann/a.pdf",3,"/home/ann/b 2.pdf"])");
    const test_support::TempDir folder;
    const std::string into = std::filesystem::canonical(folder.path()).string();
    const auto held = acts::hold({into}, into, true);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(here.attachments(message, *held, "").value(),
              (std::vector<std::filesystem::path>{"/home/ann/a.pdf", "/home/ann/b 2.pdf"}));
    says(R"({"from":"me@x.org","subject":"Hi","to":["bo@x.org"]})");
    EXPECT_EQ(here.compose(Outgoing{.fields = {{"subject", "Hi"}}}, false).value()["from"], "me@x.org");

    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{
                          {"mark", "quit", "Work/INBOX", "17", "yes", ""},
                          {"move", "quit", "Work/INBOX", "17", "Work/Archive"},
                          {"move", "quit", "Work/INBOX", "17", "Work/Archive"},
                          {"delete", "quit", "Work/INBOX", "17"},
                          {"save", "quit", "Work/INBOX", "17", into, ""},
                          {"compose", "quit", "draft",
                           R"({"from":"","subject":"Hi","text":"","to":[],"cc":[],"bcc":[],"reply":null,)"
                           R"("replyAll":false,"forward":null,"attach":[]})"},
                      }));

    // What Mail itself does not make, nothing is run for.
    EXPECT_EQ(here.create(Place::Mail, std::nullopt, {{"subject", "Hi"}}).error(),
              "A message is written by `compose`.");
    EXPECT_EQ(here.make_shelf(Place::Mail, "Later").error(), "A new mailbox is made in Evolution itself.");
    EXPECT_EQ(stand_in.calls().size(), 6u);
}

}  // namespace
}  // namespace computer::records::mac
