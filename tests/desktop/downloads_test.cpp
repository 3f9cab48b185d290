#include "desktop/downloads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "support/fake_app.hpp"
#include "support/fake_opener.hpp"
#include "support/faked.hpp"
#include "support/stand_ins.hpp"

namespace desktop::downloads {
namespace {

namespace fs = std::filesystem;
using base::Json;
using shell::Download;

class Downloads : public ::testing::Test {
protected:
    Downloads() { manage(app_); }

    Download finished(std::string url, std::optional<fs::path> file, bool succeeded = true) {
        return {.stage = Download::Stage::finished,
                .url = std::move(url),
                .file = std::move(file),
                .succeeded = succeeded};
    }
    Saved& saved() { return *app_.state<Saved>(); }

    test_support::TempDir dir_;
    test_support::FakeApp app_;
    test_support::Faked<mac::Opener, test_support::FakeOpener> opener_;
};

TEST_F(Downloads, EachFinishedFileIsNumberedAndToldToThePages) {
    const fs::path first = test_support::write_file(dir_.path() / "report.pdf", "pdf");
    const fs::path second = test_support::write_file(dir_.path() / "notes.txt", "txt");

    // Asked by a page of anywhere else, a download does not go ahead (the main window's own test has the
    // rest).
    EXPECT_FALSE(on_download(app_, {.stage = Download::Stage::requested, .url = "https://x/a"}));
    EXPECT_TRUE(on_download(app_, finished("https://x/report", first)));
    fs::remove(first);
    // A download that failed, named no file, or whose file is not there uses no id.
    EXPECT_TRUE(on_download(app_, finished("https://x/broken", second, false)));
    EXPECT_TRUE(on_download(app_, finished("https://x/nameless", std::nullopt)));
    EXPECT_TRUE(on_download(app_, finished("https://x/gone", dir_.path() / "gone.bin")));
    EXPECT_TRUE(on_download(app_, finished("https://x/notes", second)));

    const Json failed = Json{{"ok", false}, {"id", nullptr}, {"name", nullptr}};
    const auto with_url = [](std::string url, Json rest) {
        Json out{{"url", std::move(url)}};
        out.update(rest);
        return out;
    };
    EXPECT_EQ(app_.emitted(),
              (std::vector<std::pair<std::string, Json>>{
                  {"download-done",
                   with_url("https://x/report", {{"ok", true}, {"id", "s1"}, {"name", "report.pdf"}})},
                  {"download-done", with_url("https://x/broken", failed)},
                  {"download-done", with_url("https://x/nameless", failed)},
                  {"download-done", with_url("https://x/gone", failed)},
                  {"download-done",
                   with_url("https://x/notes", {{"ok", true}, {"id", "s2"}, {"name", "notes.txt"}})},
              }));
    EXPECT_EQ(saved().find("s1"), first);
    EXPECT_EQ(saved().find("s2"), second);

    // A page that does not hear it changes nothing.
    app_.fail_events("no page");
    EXPECT_TRUE(on_download(app_, finished("https://x/notes", second)));
    EXPECT_EQ(saved().find("s3"), second);
}

TEST_F(Downloads, RevealShowsTheSavedFileByItsCanonicalPath) {
    const fs::path real = test_support::write_file(dir_.path() / "real" / "report.pdf", "pdf");
    fs::create_directory_symlink(dir_.path() / "real", dir_.path() / "link");
    ASSERT_TRUE(on_download(app_, finished("https://x/report", dir_.path() / "link" / "report.pdf")));

    EXPECT_EQ(download_reveal(saved(), "s1"), Json(nullptr));
    EXPECT_EQ(opener_->revealed(), std::vector<fs::path>{fs::canonical(real)});

    EXPECT_EQ(download_reveal(saved(), "s9"),
              std::unexpected(std::string{"This app did not save that file."}));
    EXPECT_EQ(download_reveal(saved(), "S1"),
              std::unexpected(std::string{"This app did not save that file."}));

    opener_->failing =
        mac::OpenFailure{mac::OpenFailure::Kind::ended_in_failure, "The name is not activatable"};
    EXPECT_EQ(download_reveal(saved(), "s1"), std::unexpected(std::string{"The name is not activatable"}));

    fs::rename(real, dir_.path() / "moved.pdf");
    EXPECT_EQ(download_reveal(saved(), "s1"),
              std::unexpected(std::string{"The file is no longer in that folder."}));
    EXPECT_EQ(opener_->revealed().size(), 2u);
}

TEST_F(Downloads, ThePageCommandRevealsThroughTheHandler) {
    app_.handle_commands(commands::handler(app_));
    const fs::path file = test_support::write_file(dir_.path() / "a.txt", "a");
    ASSERT_TRUE(on_download(app_, finished("https://x/a", file)));
    EXPECT_EQ(app_.call("main", "download_reveal", {{"id", "s1"}}), shell::Reply{Json(nullptr)});
    EXPECT_EQ(app_.call("main", "download_reveal", {{"id", "s2"}}),
              shell::Reply{std::unexpected(std::string{kNotSaved})});
    EXPECT_EQ(opener_->revealed(), std::vector<fs::path>{fs::canonical(file)});
}

}  // namespace
}  // namespace desktop::downloads
