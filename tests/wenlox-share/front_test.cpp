#include "wenlox-share/front.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "base/proc.hpp"
#include "base/url.hpp"
#include "support/paired_program.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "wenlox/build.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(ShareFront, ReadsWhatTheCommandLineShares) {
    const auto read = wenlox_share::given({"a.txt", "--link", "https://example.com/x", "--text", "hi",
                                           "--workspace", "w2", "--picture", "-", "--", "--b.txt"},
                                          [] { return std::string("bytes"); });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->workspace, "w2");
    ASSERT_EQ(read->attachments.size(), 5u);
    const std::vector<std::string> first = {"public.file-url", "public.url", "public.plain-text",
                                            "public.image", "public.file-url"};
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(read->attachments[i]->registered().front(), first[i]) << i;
    std::optional<std::string> picture;
    read->attachments[3]->load_data("public.image", [&](std::optional<std::string> data) { picture = data; });
    EXPECT_EQ(picture, "bytes");
    read->attachments[4]->load_item("public.file-url", [](mac::Loaded item) {
        ASSERT_TRUE(std::holds_alternative<mac::LoadedUrl>(item));
        EXPECT_TRUE(std::get<mac::LoadedUrl>(item).absolute.ends_with("/--b.txt"));
    });

    EXPECT_TRUE(read->window);
    EXPECT_FALSE(wenlox_share::given({"--no-window", "a.txt"}, [] { return std::string(); })->window);

    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"--link"}, {"--size", "3"}, {"a.txt", "--workspace"}})
        EXPECT_EQ(wenlox_share::given(wrong, [] { return std::string(); }),
                  std::unexpected(std::string(wenlox_share::kUsage)));
}

// What a desktop hands over when the member opens something with the front: URIs among the files.
TEST(ShareFront, ReadsTheUrisADesktopHandsOver) {
    // Each word, and the file or the link it shares.
    const std::vector<std::pair<std::string, std::shared_ptr<mac::ItemProvider>>> cases = {
        {"file:///home/m/My%20Notes.txt", mac::file_item("/home/m/My Notes.txt")},
        {"FILE://localhost/tmp/a%25b", mac::file_item("/tmp/a%b")},
        {"https://example.com/x?y=1", mac::link_item("https://example.com/x?y=1")},
        {"http://example.com", mac::link_item("http://example.com")},
        {"sftp://server/a.txt", mac::link_item("sftp://server/a.txt")},
        {"file://server/share/a.txt", mac::link_item("file://server/share/a.txt")},
        {"notes:2024.txt", mac::file_item("notes:2024.txt")},
        {"://x", mac::file_item("://x")},
    };
    const auto url = [](mac::ItemProvider& item) {
        std::string absolute;
        item.load_item(item.registered().front(), [&](mac::Loaded loaded) {
            if (const auto* found = std::get_if<mac::LoadedUrl>(&loaded)) absolute = found->absolute;
        });
        return absolute;
    };
    for (const auto& [word, shared] : cases) {
        const auto read = wenlox_share::given({word}, [] { return std::string(); });
        ASSERT_TRUE(read && read->attachments.size() == 1u) << word;
        auto& item = *read->attachments.front();
        EXPECT_EQ(item.registered(), shared->registered()) << word;
        EXPECT_EQ(url(item), url(*shared)) << word;
        EXPECT_FALSE(url(item).empty()) << word;
    }
}

// The front run in a home of the test's own, English and without a locale of the machine's, and headless.
base::proc::Result share(const fs::path& front, const std::vector<std::pair<std::string, std::string>>& home,
                         std::vector<std::string> args) {
    auto env = home;
    env.insert(env.end(), {{"LANGUAGE", ""},
                           {"LC_ALL", ""},
                           {"LC_MESSAGES", ""},
                           {"LANG", "en_US.UTF-8"},
                           {"DISPLAY", ""},
                           {"WAYLAND_DISPLAY", ""}});
    return base::proc::run({.program = front,
                            .args = std::move(args),
                            .limit = std::chrono::seconds{60},
                            .env = std::move(env)});
}

TEST(ShareFront, SaysToSignInWhenTheDesktopProgramNeverPreparedItsFolder) {
    TempDir home;
    const auto run = share(test_support::tool("wenlox-share"),
                           {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}}, {"/etc/hostname"});
    EXPECT_EQ(run.end, base::proc::Result::End::exited);
    EXPECT_EQ(run.code, wenlox_share::kSignIn);
    EXPECT_EQ(run.out, "Sign in to wenlox first\nOpen the wenlox app and sign in, then share again.\n");
}

TEST(ShareFront, NothingThatCanBeAddedEndsWithoutAShare) {
    TempDir home;
    const fs::path folder = home.path() / ".config" / "com.wenlox.desktop" / "share";
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    write_file(folder / "workspaces.json", R"({"workspaces":[{"id":"w1","name":"Team"}]})");
    const fs::path fake = write_file(home.path() / "fake.jpg", "%PDF-1.4 no picture at all");
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home.path().string()},
                                                                  {"XDG_CONFIG_HOME", ""}};
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--picture", fake.string()},
                                                 std::vector<std::string>{home.path().string()}}) {
        const auto run = share(test_support::tool("wenlox-share"), env, args);
        EXPECT_EQ(run.code, wenlox_share::kNotAdded) << run.out << run.err;
        EXPECT_TRUE(run.out.starts_with("Nothing here can be added.")) << run.out;
        EXPECT_TRUE(test_support::names_in(folder / "in").empty());
    }
    const auto run = share(test_support::tool("wenlox-share"), env, {"--workspace", "w9", fake.string()});
    EXPECT_EQ(run.code, wenlox_share::kNotAdded);
    EXPECT_EQ(run.err, "wenlox-share: no workspace offered has the id w9\n");
    EXPECT_TRUE(test_support::names_in(folder / "in").empty());
}

// The program and the front from a folder of the test's own, so that no program another test runs counts as
// this one running.
fs::path laid(const fs::path& folder, std::string_view name) {
    const fs::path from = test_support::tool(name);
    const fs::path to = folder / from.filename();
    std::error_code failed;
    fs::create_hard_link(from, to, failed);
    if (failed) fs::copy_file(from, to);
    return to;
}

TEST(ShareFront, CtrlCCancelsWhileItWaitsForAnAnswer) {
    TempDir home;
    TempDir bin;
    // Alone in its folder: no desktop program lies beside it to be woken.
    const fs::path front = laid(bin.path(), "wenlox-share");
    const fs::path folder = home.path() / ".config" / "com.wenlox.desktop" / "share";
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    write_file(folder / "workspaces.json", R"({"workspaces":[{"id":"w1","name":"Team"}]})");
    auto started = base::proc::start({.program = front,
                                      .args = {write_file(home.path() / "a.txt", "a").string()},
                                      .env = {{"HOME", home.path().string()},
                                              {"XDG_CONFIG_HOME", ""},
                                              {"LANGUAGE", ""},
                                              {"LC_ALL", ""},
                                              {"LC_MESSAGES", ""},
                                              {"LANG", "en_US.UTF-8"},
                                              {"DISPLAY", ""},
                                              {"WAYLAND_DISPLAY", ""}}});
    ASSERT_TRUE(started) << started.error();
    ::fcntl(started->output.get(), F_SETFL, O_NONBLOCK);
    std::string out;
    const auto read_on = [&] {
        char buffer[256];
        for (ssize_t got; (got = ::read(started->output.get(), buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(got));
    };
    ASSERT_TRUE(test_support::eventually([&] {
        read_on();
        return out.ends_with("Adding\xE2\x80\xA6\n");
    })) << out;
    started->signal(SIGINT);
    const auto ended = test_support::ends(*started);
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (base::proc::Ended{.exited = true, .code = wenlox_share::kNotAdded}));
    read_on();
    EXPECT_EQ(out, "a.txt\nAdding\xE2\x80\xA6\n");
    // What was published stays for the desktop program.
    const auto published = test_support::names_in(folder / "in");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(test_support::names_in(folder / "in" / published.front()),
              (std::vector<std::string>{"a.txt", "item.json"}));
}

class ShareEndToEnd : public ::testing::Test {
protected:
    ShareEndToEnd() {
        program.executor().answer(
            "GET", "/api/executor/workspaces",
            test_support::Reply{.body = R"({"workspaces":[{"id":"w1","name":"Team"}]})"});
        notes = write_file(program.home() / "notes.txt", "my notes");
    }

    fs::path share_folder() const { return program.settings().parent_path() / "share"; }
    bool offered() const { return fs::exists(share_folder() / "workspaces.json"); }

    // What was put where in the workspace: the query's path and the body of each upload.
    std::vector<std::pair<std::string, std::string>> uploads() {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& request : program.executor().requests())
            if (request.method == "POST" && request.path == "/api/executor/file")
                for (const auto& [key, value] : request.pairs())
                    if (key == "path") found.emplace_back(value, request.body);
        return found;
    }

    void expect_shared(const base::proc::Result& run) {
        EXPECT_EQ(run.end, base::proc::Result::End::exited) << run.why;
        EXPECT_EQ(run.code, wenlox_share::kAdded) << run.out << run.err;
        EXPECT_EQ(
            run.out,
            "notes.txt\nLink or text, kept as a note\nAdding\xE2\x80\xA6\nAdded to Downloads in Team.\n");
        const auto sent = uploads();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], (std::pair<std::string, std::string>{"Downloads/uploads/notes.txt", "my notes"}));
        EXPECT_TRUE(sent[1].first.starts_with("Downloads/uploads/Shared ") && sent[1].first.ends_with(".md"))
            << sent[1].first;
        EXPECT_EQ(sent[1].second, "https://example.com/x");
    }

    test_support::PairedProgram program;
    fs::path notes;
};

TEST_F(ShareEndToEnd, TheRunningProgramAddsWhatIsShared) {
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(test_support::eventually([&] { return offered(); }));
    expect_shared(share(test_support::tool("wenlox-share"), program.environment(),
                        {notes.string(), "--link", "https://example.com/x"}));
    // The workspace picked is remembered in the extension's own configuration folder.
    const fs::path config = program.settings().parent_path().parent_path();
    EXPECT_EQ(read_file(config / (std::string(build::kIdentifier) + ".share") / "defaults.json"),
              R"({"workspace":"w1"})");
}

// The processes of the member that run the program.
std::vector<pid_t> running(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code failed;
    for (const auto& entry : fs::directory_iterator{"/proc", failed}) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        if (fs::read_symlink(entry.path() / "exe", unreadable) == program && !unreadable)
            found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(ShareEndToEnd, TheFrontStartsTheProgramHiddenWhenItIsNotRunning) {
    TempDir bin;
    const fs::path wenlox = laid(bin.path(), "wenlox");
    const fs::path front = laid(bin.path(), "wenlox-share");
    laid(bin.path(), "wenlox-media.so");

    ASSERT_TRUE(program.start({}, wenlox));
    ASSERT_TRUE(test_support::eventually([&] { return offered(); }));
    program.started().signal(SIGTERM);
    const auto ended = test_support::ends(program.started());
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (base::proc::Ended{.exited = true, .code = 0}));
    ASSERT_TRUE(running(wenlox).empty());

    const auto run = share(front, program.environment(), {notes.string(), "--link", "https://example.com/x"});
    const auto woken = running(wenlox);
    for (const pid_t pid : woken) {
        EXPECT_EQ(test_support::split_at_nul(read_file(fmt::format("/proc/{}/cmdline", pid))),
                  (std::vector<std::string>{wenlox.string(), "--hidden"}));
        ::kill(pid, SIGTERM);
        EXPECT_TRUE(test_support::process_ends(pid));
        ::waitpid(pid, nullptr, WNOHANG);
    }
    EXPECT_EQ(woken.size(), 1u);
    expect_shared(run);
}

}  // namespace
