// The `wenlox` program itself opening a Word document for the member in a LibreOffice of its own, saving what
// was changed in it and showing it again once the file changed on disk, against the LibreOffice scripts/deps
// installs; the test changes and reads the open document over the same pipe, through LibreOffice's Python, as
// the member's typing would change it. A document open in a LibreOffice the program did not start is not
// open. The member's LibreOffice, started for a document, is not handed a name that led elsewhere by the time
// it came up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/family.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/uno/member.hpp"
#include "computer/uno/office.hpp"
#include "support/acts_program.hpp"
#include "support/office_files.hpp"
#include "support/processes.hpp"
#include "support/stand_ins.hpp"
#include "support/stranger.hpp"

namespace {

namespace fs = std::filesystem;
using base::Json;
using namespace std::chrono_literals;

// What the test asks of an open document through LibreOffice's Python, waiting until it is open (within a
// minute): `text` prints its words, `shows` the same once they hold the words given, `type` puts words before
// them as typing would; `quit` ends that LibreOffice.
constexpr std::string_view kTestScript = R"py(import os, sys, time, uno
verb, pipe, path = sys.argv[1:4]
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
wanted = uno.systemPathToFileUrl(path)


def opened(desktop):
    documents = desktop.getComponents().createEnumeration()
    while documents.hasMoreElements():
        document = documents.nextElement()
        if hasattr(document, "getURL") and document.getURL() == wanted:
            if verb != "shows" or sys.argv[4] in document.getText().getString():
                return document
    return None


until = time.time() + 60
while True:
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        if verb == "quit":
            desktop.terminate()
            os._exit(0)
        document = opened(desktop)
        if document is not None:
            break
    except Exception:
        if verb == "quit":
            sys.exit("nothing to quit")
    if time.time() > until:
        sys.exit("not open: " + path)
    time.sleep(0.1)
if verb == "type":
    document.getText().getStart().setString(sys.argv[4])
    print(document.isModified())
else:
    print(document.getText().getString())
# The bridge can crash the interpreter as it winds down: what was said stands.
sys.stdout.flush()
os._exit(0)
)py";

// Whether a process still runs whose command line names the pipe: a LibreOffice that listens on it, or still
// ends after it was asked to quit.
bool listens_on(const std::string& pipe) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto line = base::read_regular(entry.path() / "cmdline");
        if (line && line->find(pipe) != std::string::npos) return true;
    }
    return false;
}

// Where LibreOffice makes the pipe of a name, by its own runtime's rule: in the shared temporary folder,
// under the user's id.
fs::path pipe_of(const std::string& name) {
    return fs::path{"/tmp"} / fmt::format("OSL_PIPE_{}_{}", ::geteuid(), name);
}

// The pipes LibreOffice made for itself (those over which a second LibreOffice on its profile hands it its
// command line) that the LibreOffice listening on the pipe of that name holds.
std::vector<fs::path> own_pipes(const std::string& pipe) {
    std::vector<fs::path> own;
    for (const auto& process : base::proc::processes()) {
        if (process.state == 'Z' || !base::read_regular(fmt::format("/proc/{}/cmdline", process.pid))
                                        .value_or("")
                                        .contains(pipe))
            continue;
        for (const fs::path& path : test_support::listening_at(process.pid))
            if (path.filename().string().find("_SingleOfficeIPC_") != std::string::npos) own.push_back(path);
    }
    return own;
}

// How a run of the test's script ended, for a failure's message.
std::string ended(const base::proc::Result& run) {
    return fmt::format("ended as {} with {}: {}{}", static_cast<int>(run.end), run.code, run.why, run.err);
}

class ProgramLibreOffice : public testing::Test {
protected:
    ~ProgramLibreOffice() override {
        // The program leaves its LibreOffice running for the member; the test ends it, and its own, and waits
        // until it is gone, so that the LibreOffice the next test starts meets nothing of it.
        if (const auto pipe = member_pipe()) {
            (void)ask("quit", *pipe, home());
            EXPECT_TRUE(test_support::eventually([&] { return !listens_on(*pipe); }));
            // What the program made for its pipe, which it lets go only when it starts the next one.
            computer::uno::let_go(*pipe);
        }
        if (theirs_) {
            (void)ask("quit", their_pipe_, home());
            (void)test_support::ends(*theirs_);
            theirs_->end();
        }
        EXPECT_TRUE(
            test_support::eventually([&] { return !fs::exists(member_folder() / "profile" / ".lock"); }));
        (void)program_.end();
    }

    const fs::path& home() const { return program_.home(); }
    fs::path member_folder() {
        return program_.program().settings().parent_path() / computer::uno::member::kFolder;
    }
    std::optional<std::string> member_pipe() {
        const auto named = test_support::read_file(member_folder() / "pipe");
        if (named.empty()) return std::nullopt;
        return named;
    }

    // The test's own question about the open document; what it printed.
    base::proc::Result ask(std::string_view verb, const std::string& pipe, const fs::path& document,
                           std::string_view words = "") {
        std::vector<std::string> args = {"-I", "-", std::string{verb}, pipe, document.string()};
        if (!words.empty()) args.emplace_back(words);
        return base::proc::run(
            {.program = "/usr/bin/python3", .args = args, .limit = 90s, .input = std::string{kTestScript}});
    }

    // Runs one act and gives its answer.
    Json perform(std::string_view name, Json arguments) {
        const std::string call = fmt::format("c-{}", ++calls_);
        if (!program_.hand({test_support::act(name, call, std::move(arguments))})) return nullptr;
        return program_.answers({call})[call];
    }

    test_support::ActsProgram program_;
    std::size_t calls_ = 0;
    std::optional<base::proc::Started> theirs_;
    const std::string their_pipe_ = "wenlox-test-" + base::uuid4();
};

TEST_F(ProgramLibreOffice, SavesAndShowsAgainADocumentItOpenedAndNoneOpenElsewhere) {
    ASSERT_TRUE(computer::uno::here()) << "LibreOffice or python3-uno is not installed here (scripts/deps)";
    const fs::path document = test_support::write_file(
        home() / "d.docx", test_support::docx_of("Quarterly plan", {{"Team", "Budget"}}));
    ASSERT_TRUE(program_.start());

    const Json opened = perform("ComputerOpen", {{"path", "~/d.docx"}, {"with", "LibreOffice"}});
    ASSERT_EQ(opened["success"], true) << opened.dump();
    EXPECT_EQ(opened["receipt"], "Opened d.docx in LibreOffice where the desktop put it, most often in front of them.");
    const auto pipe = member_pipe();
    ASSERT_TRUE(pipe);

    // The member types into it; what they see reaches the file by LibreOffice's own Save, as a Word document.
    const auto typed = ask("type", *pipe, document, "Typed by the member. ");
    ASSERT_TRUE(typed.ok()) << ended(typed);
    EXPECT_EQ(base::text::trim(typed.out), "True");
    const std::string before = base::sha256_hex(test_support::read_file(document));
    const Json saved = perform("ComputerSave", {{"path", "~/d.docx"}});
    ASSERT_EQ(saved["success"], true) << saved.dump();
    EXPECT_EQ(saved["receipt"], "Saved d.docx in LibreOffice, by its own Save.");
    EXPECT_EQ(saved["record"]["changed"], true);
    const auto body = base::proc::run(
        {.program = "/usr/bin/unzip", .args = {"-p", document.string(), "word/document.xml"}, .limit = 60s});
    EXPECT_NE(body.out.find("Typed by the member."), std::string::npos) << body.out.substr(0, 400);
    EXPECT_NE(base::sha256_hex(test_support::read_file(document)), before);
    // Nothing more to save.
    const Json clean = perform("ComputerSave", {{"path", "~/d.docx"}});
    EXPECT_EQ(clean["receipt"], "d.docx had nothing unsaved in LibreOffice, so nothing was saved.")
        << clean.dump();

    // The file changes on disk; shown again, the open document is what the file now holds.
    const std::string changed = test_support::docx_of("Changed on disk", {{"North", "1200"}});
    test_support::write_file(document, changed);
    const Json reloaded =
        perform("ComputerReload", {{"path", "~/d.docx"}, {"bytes", base::sha256_hex(changed)}});
    ASSERT_EQ(reloaded["success"], true) << reloaded.dump();
    EXPECT_EQ(
        reloaded["receipt"],
        "d.docx is shown again in LibreOffice as it now is: closed with nothing unsaved and opened again "
        "behind what they are doing.");
    const auto shown = ask("shows", *pipe, document, "Changed on disk");
    EXPECT_TRUE(shown.ok()) << ended(shown);

    // A document open in a LibreOffice the program did not start is not open for it.
    const fs::path other =
        test_support::write_file(home() / "other.docx", test_support::docx_of("Theirs", {}));
    auto started = base::proc::start(
        {.program = "/usr/bin/soffice",
         .args = {"--headless", "--norestore", "--nologo", "--nodefault",
                  "-env:UserInstallation=file://" + (home() / ".their-libreoffice").string(),
                  computer::uno::accepting(their_pipe_), other.string()},
         .detached = true});
    ASSERT_TRUE(started) << started.error();
    theirs_ = std::move(*started);
    const auto theirs_open = ask("text", their_pipe_, other);
    ASSERT_TRUE(theirs_open.ok()) << ended(theirs_open);
    const Json not_saved = perform("ComputerSave", {{"path", "~/other.docx"}});
    EXPECT_EQ(not_saved["success"], false);
    EXPECT_EQ(not_saved["receipt"], "Nothing was saved: other.docx is not open in LibreOffice.")
        << not_saved.dump();
    EXPECT_EQ(not_saved["record"]["reason"], "no_means");
    const Json not_reloaded = perform("ComputerReload", {{"path", "~/other.docx"}});
    EXPECT_EQ(not_reloaded["receipt"],
              "other.docx is not open in LibreOffice, so there is nothing to show again.")
        << not_reloaded.dump();
    EXPECT_EQ(not_reloaded["record"]["changed"], false);
}

// Another user of the computer, of the member's group, reaches neither the member's LibreOffice nor the
// program's next question to one: its pipe lies where only the member enters, even when the program's mask
// lets its group write, and a LibreOffice started after the last one ended listens on a name never used.
TEST_F(ProgramLibreOffice, AnotherUserReachesNeitherItsPipeNorTheNextOne) {
    if (!test_support::Stranger::here()) GTEST_SKIP() << "another user is had only by a test run as root";
    ASSERT_TRUE(computer::uno::here()) << "LibreOffice or python3-uno is not installed here (scripts/deps)";
    const fs::path document = test_support::write_file(
        home() / "d.docx", test_support::docx_of("Quarterly plan", {{"Team", "Budget"}}));
    const mode_t mask = ::umask(002);
    const bool started = program_.start();
    ::umask(mask);
    ASSERT_TRUE(started);
    const std::string refused = fmt::format("refused {}", EACCES);

    const Json opened = perform("ComputerOpen", {{"path", "~/d.docx"}, {"with", "LibreOffice"}});
    ASSERT_EQ(opened["success"], true) << opened.dump();
    const auto first = member_pipe();
    ASSERT_TRUE(first);
    struct stat pipe {};
    ASSERT_EQ(::lstat(pipe_of(*first).c_str(), &pipe), 0) << pipe_of(*first);
    EXPECT_TRUE(S_ISSOCK(pipe.st_mode));
    {
        test_support::Stranger knocking{"connect", pipe_of(*first)};
        EXPECT_EQ(knocking.said(), refused);
    }
    // Nor the pipe LibreOffice makes for itself in the shared temporary folder, over which a second
    // LibreOffice on its profile would hand it a command line; what it makes of the member's is made with the
    // member's own mask all the same, as the file it marks their document open with shows.
    const auto own = own_pipes(*first);
    ASSERT_EQ(own.size(), 1u);
    {
        test_support::Stranger knocking{"connect", own.front()};
        EXPECT_EQ(knocking.said(), refused);
    }
    struct stat lock {};
    ASSERT_EQ(::stat((home() / ".~lock.d.docx#").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0664u);

    // The member quits it; a stranger would wait at its name for the program's next question.
    const auto quit = ask("quit", *first, document);
    ASSERT_TRUE(quit.ok()) << ended(quit);
    ASSERT_TRUE(test_support::eventually([&] { return !listens_on(*first); }));
    ASSERT_TRUE(test_support::eventually([&] { return !fs::exists(member_folder() / "profile" / ".lock"); }));
    test_support::Stranger waiting{"listen", pipe_of(*first)};
    const std::string waits = waiting.said();
    EXPECT_EQ(waits, refused);

    // The next document starts a LibreOffice on a new name, and nothing reaches the stranger.
    const Json again = perform("ComputerOpen", {{"path", "~/d.docx"}, {"with", "LibreOffice"}});
    EXPECT_EQ(again["success"], true) << again.dump();
    const auto second = member_pipe();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    if (waits == "listening") {
        EXPECT_EQ(waiting.heard(), "heard 0 0");
    }
}

// Starting the member's LibreOffice takes seconds, and it is handed the document's name only once it came up:
// a name that led elsewhere by then is refused, as the caller's check says, and LibreOffice is not handed it.
TEST(MemberLibreOffice, ANameThatLedElsewhereOnceItCameUpIsNotHandedToIt) {
    ASSERT_TRUE(computer::uno::here()) << "LibreOffice or python3-uno is not installed here (scripts/deps)";
    test_support::TempDir root;
    test_support::ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
    const fs::path document =
        test_support::write_file(root.path() / "d.docx", test_support::docx_of("Quarterly plan", {}));
    // LibreOffice's start waits at a gate, which the test opens once it put another file at the name.
    const fs::path started = root.path() / "started";
    const fs::path gate = root.path() / "gate";
    const fs::path soffice = test_support::write_file(
        root.path() / "soffice",
        fmt::format("#!/bin/sh\n: > '{}'\nwhile [ ! -e '{}' ]; do sleep 0.02; done\nexec {} \"$@\"\n",
                    started.string(), gate.string(), base::tools::path("soffice").string()));
    fs::permissions(soffice, fs::perms::owner_all);
    const base::tools::Pointed pointed{"soffice", soffice};

    struct stat checked {};
    ASSERT_EQ(::stat(document.c_str(), &checked), 0);
    const std::string moved = "d.docx no longer leads to the file that was checked.";
    const auto refused = [&]() -> std::optional<std::string> {
        struct stat now {};
        if (::stat(document.c_str(), &now) != 0 || now.st_ino != checked.st_ino) return moved;
        return std::nullopt;
    };
    auto opening =
        std::async(std::launch::async, [&] { return computer::uno::member::open(document, refused); });
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(started); }));
    fs::rename(document, root.path() / "checked.docx");
    test_support::write_file(document, test_support::docx_of("Put in its place", {}));
    test_support::write_file(gate, "");
    const auto opened = opening.get();
    EXPECT_FALSE(opened.has_value());
    if (!opened) {
        EXPECT_EQ(opened.error(), moved);
    }

    // The LibreOffice it started is left running for the member; the test ends it.
    const auto pipe = computer::uno::member::pipe();
    ASSERT_TRUE(pipe);
    const auto quit = base::proc::run({.program = "/usr/bin/python3",
                                       .args = {"-I", "-", "quit", *pipe, document.string()},
                                       .limit = 90s,
                                       .input = std::string{kTestScript}});
    EXPECT_TRUE(quit.ok()) << ended(quit);
    EXPECT_TRUE(test_support::eventually([&] { return !listens_on(*pipe); }));
    computer::uno::let_go(*pipe);
}

}  // namespace
