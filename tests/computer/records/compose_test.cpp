#include "computer/records/compose.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/exchange.hpp"
#include "records_home.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

class ComposingMail : public test_support::RecordsHome {
protected:
    ComposingMail() {
        records.composed = {
            {"from", "me@example.com"}, {"subject", "Hi"}, {"to", Json::array({"ana@example.com"})}};
    }
    Answer send(std::string_view content, std::string_view address = "mail:Outbox") {
        return compose(records, computer_, address, {{"content", content}}, true);
    }
    Answer draft(std::string_view content, std::string_view address = "mail:Drafts") {
        return compose(records, computer_, address, {{"content", content}}, false);
    }
};

TEST_F(ComposingMail, SendsAtTheOutboxAndKeepsADraftAtDrafts) {
    EXPECT_EQ(
        text(answer(send("to: ana@example.com\nsubject: Hi\ntext: Hello", " mail:outbox "))),
        "{\"success\":true,\"receipt\":\"Sent \u201cHi\u201d to ana@example.com from me@example.com. Mail "
        "carries it from its Outbox; it is in Sent once it has gone.\",\"record\":{\"act\":\"sent\","
        "\"subject\":\"Hi\",\"changed\":true,\"left\":true}}");
    EXPECT_EQ(records.calls.back(), "compose send");
    EXPECT_EQ(records.outgoing->people("to"), (std::vector<std::string>{"ana@example.com"}));

    // The draft's answer names no subject and no one.
    records.composed = {{"from", ""}, {"subject", ""}, {"to", Json::array()}};
    const Json drafted =
        answer(change(records, computer_, Place::Mail, "Write", "mail:Drafts", {{"content", "text: a"}}));
    EXPECT_EQ(
        text(drafted),
        "{\"success\":true,\"address\":\"mail:Drafts\",\"receipt\":\"Saved a draft, \u201c(no "
        "subject)\u201d, "
        "in Drafts in Mail. It is sent from there by them, or by Write at mail:Outbox.\",\"record\":{\"act\":"
        "\"drafted\",\"subject\":\"(no subject)\",\"changed\":true}}");
    EXPECT_EQ(records.calls.back(), "compose draft");

    // The send door reaches it.
    records.composed = {{"subject", "Hi"}, {"to", Json::array({"ana@example.com", "bo@example.com"})}};
    const Json act = {
        {"name", "MailSend"},
        {"arguments",
         {{"address", "mail:Outbox"}, {"content", "to: ana@example.com, bo@example.com\ntext: x"}}}};
    EXPECT_EQ(
        act_on(records, computer_, {Place::Mail, Class::send}, act)["receipt"],
        "Sent \u201cHi\u201d to ana@example.com, bo@example.com. Mail carries it from its Outbox; it is in "
        "Sent once it has gone.");
}

TEST_F(ComposingMail, RefusesBeforeMailIsAskedAnything) {
    struct Case {
        bool sending;
        std::string_view address;
        std::string_view content;
        std::string_view refusal;
    };
    const Case cases[] = {
        {true, "mail:Drafts", "to: a@example.com\ntext: x",
         "Nothing was done: a message is sent at mail:Outbox."},
        {false, "mail:OUTBOX", "text: x", "Nothing was done: a message is saved as a draft at mail:Drafts."},
        {false, "mail:Inbox", "text: x",
         "Nothing was written: a message is written at mail:Drafts (a draft, kept there) or mail:Outbox "
         "(sent)."},
        {true, "notes:Outbox", "text: x", "Nothing was done: notes:Outbox is not at mail:."},
        {true, "mail:Outbox", "subject: Hi\ntext: x",
         "Nothing was sent: a message is sent to someone \u2014 `to` names them (or `reply` names the "
         "message it "
         "answers)."},
        {true, "mail:Outbox", "to: a@example.com",
         "Nothing was written: a message has a `subject` or a `text`."},
        {false, "mail:Drafts", "reply: mail:Work/Inbox/M9",
         "Nothing was written: a message has a `subject` or a `text`."},
        {false, "mail:Drafts", "reply: mail:Work/Inbox/M9\nforward: mail:Work/Inbox/M9\ntext: x",
         "Nothing was written: a message answers one (`reply`) or passes one on (`forward`), not both."},
        {false, "mail:Drafts", "subject: x\nattach: ~/Documents",
         "Nothing was written: ~/Documents is not a file on their computer."},
        // What goes into the header is refused whole, before Mail is asked: a carriage return there would
        // start a header line of its own.
        {true, "mail:Outbox", "to: a@example.com\nsubject: Hi\rReply-To: mallory@example.com\ntext: x",
         "Nothing was done: `subject` is one line, without control characters (a carriage return, a tab)."},
        {true, "mail:Outbox", "to: Ana\rBcc: eve@example.com <a@example.com>\ntext: x",
         "Nothing was done: `to` is email addresses, one or more, between commas, without control characters "
         "(a carriage return, a tab)."},
        {false, "mail:Drafts", "subject: x\nattach: ~/Documents/a\rContent-Type: text/html.pdf",
         "Nothing was done: `attach` is files on their computer, between semicolons, their names without "
         "control characters (a carriage return, a tab)."},
        {false, "mail:Drafts", "subject: x\nflagged: yes",
         "Nothing was done: `flagged` is not set by wenlox \u2014 a message that came is not rewritten; a "
         "new one is "
         "Written at mail:Drafts or mail:Outbox. a message takes from, to, cc, bcc, subject, reply, reply "
         "all, "
         "forward, attach, text."},
    };
    for (const Case& c : cases) {
        const Answer got = c.sending ? send(c.content, c.address) : draft(c.content, c.address);
        EXPECT_EQ(refusal(got), c.refusal) << c.content;
    }
    EXPECT_FALSE(changed_anything());
}

TEST_F(ComposingMail, AnswersAndPassesOnMessagesReadFromTheirAddresses) {
    // A reply needs no `to`: Mail addresses it.
    ASSERT_TRUE(send("reply: mail:Work/Inbox/M9\nreply all: yes\ntext: Thanks"));
    ASSERT_TRUE(records.outgoing->reply);
    EXPECT_EQ(records.outgoing->reply->id, "M9");
    EXPECT_TRUE(records.outgoing->reply_all);
    EXPECT_FALSE(records.outgoing->forward);

    // A forward needs nothing of its own.
    ASSERT_TRUE(draft("forward: mail:Work/Inbox/M9"));
    EXPECT_EQ(records.outgoing->forward->title, "Invoice");
    EXPECT_EQ(refusal(draft("forward: mail:Work/Inbox/M404")),
              "Nothing was done: no message is at mail:Work/Inbox/M404 \u2014 it was removed, or the address "
              "is not "
              "one a List gave. List its mailbox again.");
}

TEST_F(ComposingMail, AttachesRegularFilesInsideTheGrantedFolders) {
    const fs::path a = file("Documents/a.pdf");
    const fs::path b = file("Documents/Clients/b.txt");
    EXPECT_EQ(
        answer(draft("subject: Files\nattach: ~/Documents/a.pdf ; ;  ~/Documents/Clients/b.txt "))["receipt"],
        "Saved a draft, \u201cHi\u201d to ana@example.com from me@example.com, with 2 files, in Drafts in "
        "Mail. It "
        "is sent from there by them, or by Write at mail:Outbox.");
    ASSERT_EQ(records.outgoing->attach.size(), 2u);
    EXPECT_EQ(records.outgoing->attach[0].path(), a);
    EXPECT_EQ(records.outgoing->attach[1].path(), b);
    EXPECT_EQ(
        answer(send("to: ana@example.com\nattach: ~/Documents/a.pdf"))["receipt"],
        "Sent \u201cHi\u201d to ana@example.com from me@example.com, with 1 file. Mail carries it from its "
        "Outbox; it is in Sent once it has gone.");

    file("Desktop/c.pdf");
    records.calls.clear();
    EXPECT_EQ(refusal(draft("subject: x\nattach: ~/Documents/a.pdf; ~/Desktop/c.pdf"), "not_granted"),
              fmt::format(fmt::runtime(acts::kOutside), "~/Desktop/c.pdf", "~/Documents"));
    EXPECT_EQ(refusal(draft("subject: x\nattach: ~/Documents/gone.pdf"), ""),
              fmt::format(fmt::runtime(acts::kMissing), "~/Documents/gone.pdf"));
    EXPECT_FALSE(changed_anything());
}

TEST_F(ComposingMail, FilesLargerTogetherThanAMessageCarriesAreRefusedBeforeMailIsAsked) {
    // Sparse: they hold their sizes without taking the room.
    for (const std::string_view name : {"Documents/big.mov", "Documents/more.mov"}) {
        const fs::path big = file(name);
        fs::resize_file(big, kMostAttached / 2 + 1);
    }
    records.calls.clear();
    EXPECT_EQ(refusal(send("to: ana@example.com\nattach: ~/Documents/big.mov; ~/Documents/more.mov")),
              "Nothing was written: the files to attach hold 513 MB together, and a message carries at most "
              "512 MB.");
    EXPECT_FALSE(changed_anything());
    EXPECT_TRUE(answer(send("to: ana@example.com\nattach: ~/Documents/big.mov"))["success"]);
}

class RecordFiles : public test_support::RecordsHome {
protected:
    RecordFiles() { fs::create_directories(home_ / "Documents" / "Mail"); }
    Answer copy(Place kind, std::string_view address, Json arguments) {
        return change(records, computer_, kind, "Copy", address, arguments);
    }
    bool known(const fs::path& path) const {
        return acts::freshness(computer_, path, acts::file_state(path)) == acts::Freshness::known;
    }
};

TEST_F(RecordFiles, SavesAMessagesAttachmentsAsFilesTheAgentHasRead) {
    records.attachment_names = {"a.pdf"};
    const Json one = answer(copy(Place::Mail, "mail:Work/Inbox/M9", {{"to", "~/Documents/Mail"}}));
    const fs::path a = home_ / "Documents" / "Mail" / "a.pdf";
    const Json state = acts::file_state(a);
    EXPECT_EQ(text(one),
              text(Json{{"success", true},
                        {"receipt", "Saved the attachment of \u201cInvoice\u201d: ~/Documents/Mail/a.pdf."},
                        {"record", {{"act", "saved"}, {"subject", "a.pdf"}, {"changed", true}}},
                        {"witness", Json::array({acts::seen(a, nullptr, state)})}}));
    EXPECT_TRUE(known(a));

    records.attachment_names = {"a.pdf", "b.png", "c.txt"};
    const Json three =
        answer(copy(Place::Mail, "mail:Work/Inbox/M9", {{"to", " ~/Documents/Mail "}, {"attachment", ""}}));
    EXPECT_EQ(three["receipt"],
              "Saved the attachments of \u201cInvoice\u201d: ~/Documents/Mail/a.pdf, ~/Documents/Mail/b.png, "
              "~/Documents/Mail/c.txt.");
    EXPECT_EQ(three["record"]["subject"], "a.pdf, b.png, c.txt");
    EXPECT_EQ(three["witness"].size(), 3u);
    EXPECT_TRUE(known(home_ / "Documents" / "Mail" / "c.txt"));

    // Only the one named.
    EXPECT_EQ(answer(copy(Place::Mail, "mail:Work/Inbox/M9",
                          {{"to", "~/Documents/Mail"}, {"attachment", " b.png "}}))["receipt"],
              "Saved the attachment of \u201cInvoice\u201d: ~/Documents/Mail/b.png.");
}

TEST_F(RecordFiles, AFileWrittenWhereTheAgentMayNotGoIsToldButNotKnown) {
    // The names come from whoever sent the message.
    records.attachment_names = {"../../Elsewhere/x.txt", ".zshenv", "ok.txt"};
    const Json saved = answer(copy(Place::Mail, "mail:Work/Inbox/M9", {{"to", "~/Documents/Mail"}}));
    ASSERT_EQ(saved["witness"].size(), 3u);
    EXPECT_EQ(saved["witness"][0]["path"], "~/Documents/Mail/../../Elsewhere/x.txt");
    EXPECT_FALSE(known(home_ / "Elsewhere" / "x.txt"));
    EXPECT_FALSE(known(home_ / "Documents" / "Mail" / "../../Elsewhere/x.txt"));
    EXPECT_FALSE(known(home_ / "Documents" / "Mail" / ".zshenv"));
    EXPECT_TRUE(known(home_ / "Documents" / "Mail" / "ok.txt"));
}

TEST_F(RecordFiles, SavesIntoAFolderOnly) {
    file("Documents/a.txt");
    const std::string folder_only =
        "Nothing was copied: `to` is a folder on their computer (~/\u2026/), inside one they granted.";
    EXPECT_EQ(refusal(copy(Place::Photos, "photos:/X1", {{"to", "~/Documents/a.txt"}})), folder_only);
    EXPECT_EQ(refusal(copy(Place::Mail, "mail:Work/Inbox/M9", {{"to", "~/Documents/a.txt"}})), folder_only);
    EXPECT_EQ(refusal(copy(Place::Photos, "photos:/X1", {{"to", "~/Documents/Gone"}}), ""),
              fmt::format(fmt::runtime(acts::kMissing), "~/Documents/Gone"));
    EXPECT_FALSE(changed_anything());

    const Json exported = answer(copy(Place::Photos, "photos:/X1", {{"to", "~/Documents"}}));
    const fs::path original = home_ / "Documents" / "IMG_0001.JPG";
    EXPECT_EQ(exported["record"]["subject"], "IMG_0001.JPG");
    EXPECT_EQ(exported["witness"], Json::array({acts::seen(original, nullptr, acts::file_state(original))}));
    EXPECT_TRUE(known(original));
}

TEST_F(RecordFiles, ImportsAPictureIntoAnAlbumMadeWhenMissing) {
    const fs::path picture = file("Documents/IMG_1.HEIC");
    const Json imported = answer(
        copy(Place::Photos, "photos:", {{"from", "~/Documents/IMG_1.HEIC"}, {"to", "photos:Holidays"}}));
    EXPECT_EQ(text(imported),
              "{\"success\":true,\"address\":\"photos:Holidays/new-1\",\"receipt\":\"Imported IMG_1.HEIC "
              "into Holidays "
              "in Photos. Its address: photos:Holidays/new-1. The file on their computer "
              "stays.\",\"record\":{\"act\":"
              "\"copied\",\"subject\":\"IMG_1.HEIC in Photos\",\"changed\":true}}");
    // Photos is handed a copy of the file held, under its name, gone once the import is done.
    ASSERT_EQ(records.calls.size(), 3u);
    EXPECT_EQ(std::vector(records.calls.begin(), records.calls.begin() + 2),
              (std::vector<std::string>{"shelves Photos", "make_shelf Photos Holidays"}));
    const std::string handed = records.calls[2];
    ASSERT_TRUE(handed.starts_with("import /") && handed.ends_with("/IMG_1.HEIC Holidays")) << handed;
    const fs::path given = handed.substr(7, handed.size() - 7 - std::string_view(" Holidays").size());
    EXPECT_NE(given, picture);
    EXPECT_FALSE(fs::exists(given));
    EXPECT_TRUE(fs::exists(picture));

    file("Documents/a.pdf");
    fs::create_directories(home_ / "Documents" / "film.mov");
    struct Case {
        Json arguments;
        std::string_view refusal;
    };
    const Case cases[] = {
        {{{"from", "~/Documents/a.pdf"}, {"to", "photos:Holidays"}},
         "Nothing was imported: ~/Documents/a.pdf is not a picture or a film Photos takes."},
        {{{"from", "~/Documents/film.mov"}, {"to", "photos:Holidays"}},
         "Nothing was imported: ~/Documents/film.mov is not a picture or a film Photos takes."},
        {{{"from", "~/Documents/IMG_1.HEIC"}, {"to", "photos:"}},
         "Nothing was imported: `to` is an album, by its name (photos:Album)."},
        {{{"from", "~/Documents/IMG_1.HEIC"}, {"to", "photos:Holidays/X1"}},
         "Nothing was imported: `to` is an album, by its name (photos:Album)."},
        {{{"from", "~/Documents/IMG_1.HEIC"}, {"to", "~/Pictures"}},
         "Nothing was done: ~/Pictures is not at photos:."},
    };
    records.calls.clear();
    for (const Case& c : cases)
        EXPECT_EQ(refusal(copy(Place::Photos, "photos:", c.arguments)), c.refusal) << c.arguments;
    EXPECT_FALSE(changed_anything());
}

}  // namespace
}  // namespace computer::records
