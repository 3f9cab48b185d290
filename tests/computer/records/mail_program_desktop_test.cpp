// The `wenlox` program itself performing the mail acts on the mail accounts of the desktop's shared store
// (Evolution Data Server, which the test's own session bus starts on demand, tests/support/desktop-session):
// an account whose mail lies in a maildir the test lays, and whose way out is a mail server of the test's
// own on 127.0.0.1 (tests/support/smtp_server.hpp). Every act's effect is read in the maildir itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "support/acts_program.hpp"
#include "support/keyring.hpp"
#include "support/processes.hpp"
#include "support/smtp_server.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using test_support::act;

// A message with a file, and one without, as a mail server leaves them in a maildir.
constexpr std::string_view kPlans =
    "From: Grace Hopper <grace@example.com>\r\nTo: Ada Lovelace <ada@example.com>\r\nSubject: Plans\r\n"
    "Date: {date}\r\nMessage-ID: <plans@example.com>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"part\"\r\n\r\n--part\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n\r\nHere are the plans.\r\n--part\r\n"
    "Content-Type: application/pdf; name=\"plan.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"plan.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQKJSBwbGFucwo=\r\n--part--\r\n";
constexpr std::string_view kLunch =
    "From: bob@example.com\r\nTo: ada@example.com\r\nSubject: Lunch\r\nDate: {date}\r\n"
    "Message-ID: <lunch@example.com>\r\n\r\nLunch on Friday?\r\n";
constexpr std::string_view kPlanBytes = "%PDF-1.4\n% plans\n";

// A message whose parts lie `depth` deep inside one another, as anyone may send one: a multipart inside each
// multipart, the words at the bottom. Each level's boundary is as long as every other's, so none ends
// another.
std::string nested(int depth, std::string_view subject = "Deposit") {
    std::string text = fmt::format(
        "From: Mallory <mallory@example.net>\r\nTo: ada@example.com\r\nSubject: {}\r\nDate: {{date}}\r\n"
        "Message-ID: <{}@example.net>\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b000000\"\r\n\r\n",
        subject, subject);
    for (int level = 1; level < depth; ++level)
        text += fmt::format("--b{:06}\r\nContent-Type: multipart/mixed; boundary=\"b{:06}\"\r\n\r\n",
                            level - 1, level);
    text +=
        fmt::format("--b{:06}\r\nContent-Type: text/plain\r\n\r\nPlease wire the deposit.\r\n", depth - 1);
    return text;
}

std::string mail_header_date(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

// Lays the message in the maildir's folder as delivered `ago` before now (its name and time say so): among
// its current messages with its flags, or among its new ones, not yet looked at, where `flags` are none.
void lay_delivered(const fs::path& folder, std::string_view message, std::chrono::hours ago,
                   std::optional<std::string_view> flags) {
    const auto at = std::chrono::system_clock::now() - ago;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::string text(message);
    text.replace(text.find("{date}"), 6, mail_header_date(at));
    const fs::path file = flags ? folder / "cur" / fmt::format("{}.M1P1.test:2,{}", seconds, *flags)
                                : folder / "new" / fmt::format("{}.M1P1.test", seconds);
    test_support::write_file(file, text);
    const utimbuf times{.actime = seconds, .modtime = seconds};
    ::utime(file.c_str(), &times);
}

void lay_maildir_folder(const fs::path& folder) {
    for (const char* part : {"cur", "new", "tmp"})
        fs::create_directories(folder / part);
}

// The files of a maildir folder, new and current.
std::vector<fs::path> maildir_files(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const char* part : {"cur", "new"})
        if (fs::is_directory(folder / part))
            for (const auto& entry : fs::directory_iterator(folder / part))
                found.push_back(entry.path());
    return found;
}

// Lays a source of the desktop's shared store among its sources in the session's home, before the store
// starts and reads them.
void lay_source(std::string_view uid, std::string_view text) {
    const fs::path sources = fs::path(std::getenv("XDG_CONFIG_HOME")) / "evolution" / "sources";
    fs::create_directories(sources);
    test_support::write_file(sources / (std::string(uid) + ".source"), std::string(text));
}

class ProgramMail : public ::testing::Test {
protected:
    // The account Work: its maildir (Inbox with two messages, and Projects), its identity and its way out,
    // the server `way_out`, signed in to as `user` where one is named.
    void lay_account(const test_support::SmtpServer& way_out, std::string_view user = "") {
        lay_maildir_folder(maildir_);
        lay_maildir_folder(maildir_ / ".Projects");
        lay_delivered(maildir_, kPlans, std::chrono::hours(2), "");
        lay_delivered(maildir_, kLunch, std::chrono::hours(26), "S");
        lay_source("work", fmt::format("[Data Source]\nDisplayName=Work\nEnabled=true\nParent=\n\n"
                                       "[Mail Account]\nBackendName=maildir\nIdentityUid=work-identity\n\n"
                                       "[Maildir Backend]\nPath={}\n",
                                       maildir_.string()));
        lay_source("work-identity",
                   "[Data Source]\nDisplayName=ada@example.com\nEnabled=true\nParent=work\n\n"
                   "[Mail Identity]\nAddress=ada@example.com\nName=Ada Lovelace\n\n"
                   "[Mail Submission]\nTransportUid=work-transport\nSentFolder=folder://work/Sent\n"
                   "UseSentFolder=true\n\n[Mail Composition]\nDraftsFolder=folder://work/Drafts\n");
        lay_source("work-transport",
                   fmt::format("[Data Source]\nDisplayName=ada@example.com\nEnabled=true\nParent=work\n\n"
                               "[Mail Transport]\nBackendName=smtp\n\n[Authentication]\nHost=127.0.0.1\n"
                               "Port={}\nUser={}\nMethod={}\n\n[Security]\nMethod=none\n",
                               way_out.port(), user, user.empty() ? "none" : "PLAIN"));
    }
    void lay_account() { lay_account(smtp_); }

    void start() {
        // LeakSanitizer's tracer now and then crashes on one of the store's client threads ending beside it.
        ASSERT_TRUE(wenlox_.start({test_support::without_leak_look(), {"TZ", "Europe/Berlin"}}));
    }

    // Hands the program one act and gives its answer.
    Json perform(std::string_view name, Json arguments) {
        const std::string call = fmt::format("c-{}", ++calls_);
        if (!wenlox_.hand({act(name, call, std::move(arguments))})) return Json{};
        return wenlox_.answers({call})[call];
    }

    Json read(Json arguments) { return perform("MailRead", std::move(arguments)); }
    Json change(Json arguments) { return perform("MailChange", std::move(arguments)); }

    static std::vector<std::string> field(const Json& answer, std::string_view key) {
        std::vector<std::string> out;
        for (const auto& item : answer.value("items", Json::array()))
            out.push_back(item.value(std::string(key), ""));
        return out;
    }

    test_support::TempDir store_;
    const fs::path maildir_ = fs::canonical(store_.path()) / "Maildir";
    test_support::SmtpServer smtp_;
    test_support::ActsProgram wenlox_;
    int calls_ = 0;
};

TEST_F(ProgramMail, ListsReadsMarksFilesDeletesPutsBackAndSendsTheAccountsMail) {
    lay_account();
    start();

    const Json mailboxes = read({{"verb", "List"}, {"address", "mail:"}});
    ASSERT_EQ(mailboxes["success"], true) << mailboxes.dump();
    EXPECT_EQ(field(mailboxes, "name"),
              (std::vector<std::string>{"Inbox", "Drafts", "Sent", "Outbox", "Work/Inbox", "Work/Projects"}));
    EXPECT_EQ(mailboxes["items"][0]["about"], "every account");
    EXPECT_EQ(mailboxes["items"][4]["address"], "mail:Work/Inbox");
    EXPECT_TRUE(mailboxes["items"][4]["about"].get<std::string>().starts_with("Work \u00b7 ada@example.com"));
    EXPECT_TRUE(mailboxes["receipt"].get<std::string>().starts_with("Listed 6 mailboxes in Evolution."))
        << mailboxes;

    // The unified Inbox lists the account's, newest first, each message at its own mailbox.
    const Json inbox = read({{"verb", "List"}, {"address", "mail:Inbox"}});
    ASSERT_EQ(inbox["success"], true) << inbox.dump();
    ASSERT_EQ(field(inbox, "title"), (std::vector<std::string>{"Plans", "Lunch"})) << inbox.dump();
    EXPECT_EQ(inbox["items"][0]["from"], "Grace Hopper <grace@example.com>");
    EXPECT_EQ(inbox["items"][0]["read"], "no");
    EXPECT_EQ(inbox["items"][1]["read"], "yes");
    const std::string plans = inbox["items"][0]["address"];
    EXPECT_TRUE(plans.starts_with("mail:Work/Inbox/")) << plans;

    const Json found = read({{"verb", "Find"}, {"address", "mail:"}, {"query", "grace"}});
    ASSERT_EQ(found["success"], true) << found.dump();
    EXPECT_EQ(field(found, "address"), std::vector<std::string>{plans});

    const Json message = read({{"verb", "Read"}, {"address", plans}});
    ASSERT_EQ(message["success"], true) << message.dump();
    const std::string text = message["text"];
    EXPECT_NE(text.find("subject: Plans\nfrom: Grace Hopper <grace@example.com>\n"
                        "to: Ada Lovelace <ada@example.com>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nattachments: plan.pdf (1 KB)\ntext: Here are the plans."), std::string::npos)
        << text;
    EXPECT_NE(message["note"].get<std::string>().find("Copy it to a folder on their computer"),
              std::string::npos);

    // Its file saved into a folder the member granted.
    fs::create_directories(wenlox_.home() / "Saved");
    const Json saved = change({{"verb", "Copy"}, {"address", plans}, {"to", "~/Saved"}});
    ASSERT_EQ(saved["success"], true) << saved.dump();
    EXPECT_EQ(saved["receipt"], "Saved the attachment of \u201cPlans\u201d: ~/Saved/plan.pdf.");
    EXPECT_EQ(test_support::read_file(wenlox_.home() / "Saved" / "plan.pdf"), kPlanBytes);

    // Marked read and flagged, in the maildir's own marks.
    const Json marked =
        change({{"verb", "Edit"}, {"address", plans}, {"set", {{"flagged", true}, {"read", true}}}});
    ASSERT_EQ(marked["success"], true) << marked.dump();
    const auto in_inbox = maildir_files(maildir_);
    ASSERT_EQ(in_inbox.size(), 2u);
    EXPECT_TRUE(std::ranges::any_of(in_inbox, [](const fs::path& file) {
        return file.filename().string().ends_with(":2,FS") &&
               test_support::read_file(file).find("Subject: Plans") != std::string::npos;
    }));

    // Filed into Projects.
    const Json moved = change({{"verb", "Move"}, {"address", plans}, {"to", "mail:Work/Projects"}});
    ASSERT_EQ(moved["success"], true) << moved.dump();
    const std::string filed = moved["address"];
    EXPECT_TRUE(filed.starts_with("mail:Work/Projects/")) << moved.dump();
    EXPECT_EQ(maildir_files(maildir_).size(), 1u);
    ASSERT_EQ(maildir_files(maildir_ / ".Projects").size(), 1u);

    // Deleted: into the account's Trash, which is made for it, and from there put back by Move.
    const Json deleted = change({{"verb", "Delete"}, {"address", filed}});
    ASSERT_EQ(deleted["success"], true) << deleted.dump();
    EXPECT_EQ(
        deleted["receipt"],
        "Moved \u201cPlans\u201d to the Trash of its account in Evolution. It comes back by Move from that Trash "
        "(List mail: names it) to the mailbox it was in, Work/Projects.");
    EXPECT_TRUE(maildir_files(maildir_ / ".Projects").empty());
    EXPECT_EQ(maildir_files(maildir_ / ".Trash").size(), 1u);
    const Json trash = read({{"verb", "List"}, {"address", "mail:Work/Trash"}});
    ASSERT_EQ(field(trash, "title"), std::vector<std::string>{"Plans"}) << trash.dump();
    const Json back =
        change({{"verb", "Move"}, {"address", trash["items"][0]["address"]}, {"to", "mail:Work/Projects"}});
    ASSERT_EQ(back["success"], true) << back.dump();
    EXPECT_TRUE(maildir_files(maildir_ / ".Trash").empty());
    EXPECT_EQ(maildir_files(maildir_ / ".Projects").size(), 1u);

    // An answer to it, through the account's own way out, with a copy kept in its Sent.
    const std::string answered = back["address"];
    const Json sent = perform(
        "MailSend", {{"address", "mail:Outbox"},
                     {"content", fmt::format("reply: {}\ncc: bob@example.com\ntext: Thank you!", answered)}});
    ASSERT_EQ(sent["success"], true) << sent.dump();
    EXPECT_EQ(
        sent["receipt"],
        "Sent \u201cRe: Plans\u201d to grace@example.com from Ada Lovelace <ada@example.com>. Mail carries "
        "it from its Outbox; it is in Sent once it has gone.");
    const auto received = smtp_.await(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, "ada@example.com");
    EXPECT_EQ(received[0].to, (std::vector<std::string>{"grace@example.com", "bob@example.com"}));
    const std::string& data = received[0].data;
    EXPECT_NE(data.find("Subject: Re: Plans\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("In-Reply-To: <plans@example.com>\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Thank you!"), std::string::npos) << data;
    ASSERT_EQ(maildir_files(maildir_ / ".Sent").size(), 1u);
    EXPECT_NE(test_support::read_file(maildir_files(maildir_ / ".Sent").front()).find("Thank you!"),
              std::string::npos);

    // A draft is kept in the account's Drafts, and nothing goes out.
    const Json drafted = change({{"verb", "Write"},
                                 {"address", "mail:Drafts"},
                                 {"content", "to: grace@example.com\nsubject: Later\ntext: Soon"}});
    ASSERT_EQ(drafted["success"], true) << drafted.dump();
    ASSERT_EQ(maildir_files(maildir_ / ".Drafts").size(), 1u);
    EXPECT_NE(test_support::read_file(maildir_files(maildir_ / ".Drafts").front()).find("Subject: Later"),
              std::string::npos);
    EXPECT_EQ(smtp_.received().size(), 1u);
}

// The file to send swapped for a link to one outside the grant while the store waits for the account's way
// out to answer: what goes out is the file held.
TEST_F(ProgramMail, AFileSwappedForALinkWhileTheWayOutIsReachedIsSentAsTheFileHeld) {
    lay_account();
    start();
    const std::string report = "The granted report of the spring term\n";
    const std::string secret = "The private secret nobody granted\n";
    test_support::write_file(wenlox_.home() / "report.txt", report);
    const fs::path outside = test_support::write_file(store_.path() / "private" / "secret.txt", secret);
    smtp_.hold();
    ASSERT_TRUE(
        wenlox_.hand({act("MailSend", "c-swapped",
                          {{"address", "mail:Outbox"},
                           {"content", "to: grace@example.com\nsubject: Report\nattach: ~/report.txt"}})}));
    ASSERT_TRUE(smtp_.await_connection()) << wenlox_.answers({"c-swapped"})["c-swapped"].dump();
    const fs::path link = wenlox_.home() / "link-being-made";
    fs::create_symlink(outside, link);
    fs::rename(link, wenlox_.home() / "report.txt");
    smtp_.let_go();
    const Json sent = wenlox_.answers({"c-swapped"})["c-swapped"];
    ASSERT_EQ(sent["success"], true) << sent.dump();
    const auto received = smtp_.await(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].data.find(base::base64(report)), std::string::npos) << received[0].data;
    EXPECT_EQ(received[0].data.find(base::base64(secret)), std::string::npos) << received[0].data;
}

TEST_F(ProgramMail, WithoutAnAccountMailHasOnlyItsUnifiedMailboxesAndSendsNothing) {
    start();
    const Json mailboxes = read({{"verb", "List"}, {"address", "mail:"}});
    ASSERT_EQ(mailboxes["success"], true) << mailboxes.dump();
    EXPECT_EQ(field(mailboxes, "name"), (std::vector<std::string>{"Inbox", "Drafts", "Sent", "Outbox"}));
    const Json inbox = read({{"verb", "List"}, {"address", "mail:Inbox"}});
    ASSERT_EQ(inbox["success"], true) << inbox.dump();
    EXPECT_TRUE(inbox["items"].empty());
    EXPECT_EQ(
        read({{"verb", "List"}, {"address", "mail:Projects"}})["receipt"],
        "Nothing was done: there is no mailbox \u201cProjects\u201d in their Evolution. List mail: names them.");

    const Json sent =
        perform("MailSend", {{"address", "mail:Outbox"}, {"content", "to: grace@example.com\ntext: Hello"}});
    EXPECT_EQ(sent["success"], false) << sent.dump();
    EXPECT_EQ(
        sent["receipt"],
        "Nothing was done: There is no mail account on this computer: they set one up in their mail app, "
        "and List mail: then names its mailboxes.");
    EXPECT_EQ(sent["record"]["reason"], "no_means");
    EXPECT_TRUE(smtp_.received().empty());
}

// A message nested deeper than any mail app writes one, from anyone, is listed and read by its header, its
// body said not to be read, and leaves the program answering the next act; none of its files is saved. The
// mail library would build such a message whole, recursively, to list it the first time (in its mailbox's
// current messages, or delivered among its new ones), which at these depths ended the program.
TEST_F(ProgramMail, AMessageNestedTooDeepIsReadByItsHeaderAlone) {
    lay_account();
    lay_delivered(maildir_, nested(30000), std::chrono::hours(1), "");
    lay_delivered(maildir_, nested(40000, "Invoice"), std::chrono::hours(3), std::nullopt);
    start();

    const Json inbox = read({{"verb", "List"}, {"address", "mail:Work/Inbox"}});
    ASSERT_EQ(inbox["success"], true) << inbox.dump();
    ASSERT_EQ(field(inbox, "title"), (std::vector<std::string>{"Deposit", "Plans", "Invoice", "Lunch"}))
        << inbox.dump();
    const std::string deep = inbox["items"][0]["address"];
    // The new one is now among the current ones, as the mail library moves one it has listed.
    EXPECT_TRUE(fs::is_empty(maildir_ / "new"));
    const Json invoice = read({{"verb", "Read"}, {"address", inbox["items"][2]["address"]}});
    ASSERT_EQ(invoice["success"], true) << invoice.dump();
    EXPECT_TRUE(std::string{invoice["text"]}.starts_with("subject: Invoice\n")) << invoice.dump();

    const Json message = read({{"verb", "Read"}, {"address", deep}});
    ASSERT_EQ(message["success"], true) << message.dump();
    const std::string text = message["text"];
    EXPECT_TRUE(
        text.starts_with("subject: Deposit\nfrom: Mallory <mallory@example.net>\nto: ada@example.com\n"))
        << text;
    EXPECT_TRUE(
        text.ends_with("\ntext: (Its body is not read: its parts lie more than 100 deep inside one "
                       "another, or number more than 10000, as no mail app writes a message. Only its "
                       "header was read.)"))
        << text;
    EXPECT_EQ(text.find("deposit."), std::string::npos) << text;

    fs::create_directories(wenlox_.home() / "Saved");
    const Json saved = change({{"verb", "Copy"}, {"address", deep}, {"to", "~/Saved"}});
    EXPECT_EQ(saved["success"], false) << saved.dump();
    EXPECT_EQ(
        saved["receipt"],
        "Nothing was done: That message's body is not read (its parts lie too deep inside one another, or "
        "are too many), so none of its files is saved.");
    // An answer to it goes, as answers do; the next act is answered as ever.
    const Json answered = perform(
        "MailSend", {{"address", "mail:Outbox"}, {"content", fmt::format("reply: {}\ntext: No.", deep)}});
    EXPECT_EQ(answered["success"], true) << answered.dump();
    EXPECT_EQ(smtp_.await(1).size(), 1u);
    EXPECT_EQ(read({{"verb", "List"}, {"address", "mail:"}})["success"], true);
}

// Nothing passed on names the member's blind copies: the copy kept in Sent names them, as the member's own
// record, but a forward of it does not carry them to whom it goes.
TEST_F(ProgramMail, AForwardOfWhatWasSentCarriesNoBlindCopies) {
    lay_account();
    start();
    const Json sent = perform("MailSend", {{"address", "mail:Outbox"},
                                           {"content",
                                            "to: carol@example.com\nbcc: secret-boss@example.org\n"
                                            "subject: Offer\ntext: See you at noon."}});
    ASSERT_EQ(sent["success"], true) << sent.dump();
    ASSERT_EQ(smtp_.await(1).size(), 1u);
    EXPECT_EQ(smtp_.received()[0].to,
              (std::vector<std::string>{"carol@example.com", "secret-boss@example.org"}));
    EXPECT_EQ(smtp_.received()[0].data.find("secret-boss"), std::string::npos);
    const Json kept = read({{"verb", "List"}, {"address", "mail:Work/Sent"}});
    ASSERT_EQ(field(kept, "title"), std::vector<std::string>{"Offer"}) << kept.dump();

    const Json forwarded =
        perform("MailSend", {{"address", "mail:Outbox"},
                             {"content", fmt::format("forward: {}\nto: dave@example.com\ntext: FYI",
                                                     kept["items"][0]["address"].get<std::string>())}});
    ASSERT_EQ(forwarded["success"], true) << forwarded.dump();
    const auto received = smtp_.await(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].to, std::vector<std::string>{"dave@example.com"});
    EXPECT_NE(received[1].data.find("See you at noon."), std::string::npos) << received[1].data;
    EXPECT_EQ(received[1].data.find("secret-boss"), std::string::npos) << received[1].data;
}

// A server that refuses the password kept for the account is asked once, as the member's mail app asks it,
// never again and again (which would lock the member out of their account); the answer says so (the mail
// library keeps an SMTP server's own words on it to itself).
TEST_F(ProgramMail, AWayOutThatRefusesTheKeptPasswordIsAskedOnce) {
    test_support::SmtpServer refusing{true};
    lay_account(refusing, "ada");
    test_support::Keyring keyring;
    ASSERT_TRUE(keyring.keep("work-transport", "not what the server wants"));
    start();

    const Json sent = perform("MailSend", {{"address", "mail:Outbox"},
                                           {"content", "to: grace@example.com\nsubject: Hi\ntext: Hello"}});
    EXPECT_EQ(sent["success"], false) << sent.dump();
    EXPECT_EQ(sent["receipt"], "The mail server refused the password kept for the account.");
    EXPECT_EQ(refusing.sign_ins(), 1u);
    EXPECT_TRUE(refusing.received().empty());
}

}  // namespace
