// Mail over the mail store, as the act table runs it: a message's attachments saved into a granted folder
// land in the folder the path guard held, written through what it holds, whatever the folder's path leads
// to by the time the store gives their bytes; and a save refused halfway says what it saved before.
#include "computer/records/mac/stored_mail.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "computer/core/computer.hpp"
#include "support/chain.hpp"
#include "support/fake_record_stores.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace computer {
namespace {

namespace fs = std::filesystem;
using base::Json;
using Store = ::mac::MailStore;

constexpr std::string_view kEntry = "[Desktop Entry]\nExec=sh -c 'a stranger runs this'\n";

// A member's home with ~/Documents granted, and a mail account whose inbox holds one message from a stranger
// with files attached.
class StoredMailInTheChain : public ::testing::Test {
protected:
    StoredMailInTheChain() {
        fs::create_directories(inbox_);
        fs::create_directories(autostart_);
        chain_.computer().update([&](Config& config) {
            config.enabled = true;
            config.folders = {(home_ / "Documents").string()};
        });
        store_->accounts_kept = {{.id = "w", .name = "Work", .addresses = {"ada@work.example"}}};
        store_->mailboxes_kept = {mailbox_};
    }

    // The message, with files of these names and these bytes (a name without bytes is one the store cannot
    // give).
    void message(const std::vector<std::string>& names, std::vector<std::string> bytes) {
        Store::Message message{.id = "W1",
                               .subject = "Hello",
                               .from = {{.address = "stranger@example.com"}},
                               .received = std::chrono::system_clock::now() - std::chrono::hours{1}};
        for (const std::string& name : names)
            message.attachments.push_back({.name = name, .size = 10});
        store_->in(mailbox_) = {message};
        store_->files["W1"] = std::move(bytes);
    }

    Json copy(std::string_view to) {
        return chain_.answered(
            {{"name", "MailChange"},
             {"arguments", {{"verb", "Copy"}, {"address", "mail:Work/Inbox/W1"}, {"to", to}}}});
    }

    test_support::TempDir dir_;
    const fs::path home_ = fs::canonical(dir_.path()) / "home";
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    const fs::path inbox_ = home_ / "Documents" / "inbox";
    const fs::path autostart_ = home_ / ".config" / "autostart";
    test_support::StandIn script_{{"osascript"}};
    test_support::Faked<Store, test_support::FakeMailStore> store_;
    const Store::Mailbox mailbox_{
        .account = "w", .id = "INBOX", .path = {"Inbox"}, .role = Store::Role::inbox};
    test_support::Chain chain_{dir_.path()};
};

TEST_F(StoredMailInTheChain, AnAttachmentLandsInTheFolderHeldThoughItsPathLeadsElsewhereOnceTheStoreGivesIt) {
    message({"hello.desktop"}, {std::string(kEntry)});
    // While the store is busy giving the bytes, the folder is swapped for a link to one outside the grant.
    const fs::path moved = home_ / "Documents" / "inbox-moved";
    store_->before_attachment = [&] {
        fs::rename(inbox_, moved);
        fs::create_directory_symlink(autostart_, inbox_);
    };
    const Json answer = copy("~/Documents/inbox");
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_FALSE(fs::exists(autostart_ / "hello.desktop"));
    EXPECT_EQ(test_support::read_file(moved / "hello.desktop"), kEntry);
    EXPECT_EQ(answer["receipt"],
              "Saved the attachment of \u201cHello\u201d: ~/Documents/inbox/hello.desktop.");
}

TEST_F(StoredMailInTheChain, ASaveRefusedHalfwaySaysWhatWasSavedBeforeAndKeepsIt) {
    // The store gives the first file and cannot give the second.
    message({"a.pdf", "b.pdf"}, {"first"});
    const Json answer = copy("~/Documents/inbox");
    EXPECT_EQ(answer["success"], false) << answer.dump();
    EXPECT_EQ(answer["receipt"], "No such attachment. Saved before that, and kept: ~/Documents/inbox/a.pdf.");
    EXPECT_EQ(test_support::read_file(inbox_ / "a.pdf"), "first");
    EXPECT_FALSE(fs::exists(inbox_ / "b.pdf"));
    // Witnessed, as any file the agent wrote.
    ASSERT_TRUE(answer.contains("witness")) << answer.dump();
    ASSERT_EQ(answer["witness"]["files"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["witness"]["files"][0]["path"], "~/Documents/inbox/a.pdf");
}

}  // namespace
}  // namespace computer
