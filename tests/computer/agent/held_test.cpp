// Every act that guards a path, with what the path names swapped for a link to a place outside the granted
// folders between the guard and the use (the moment the guard has accepted the path): none may read, send,
// print, run in, unpack or write anything outside the grant. What stood there before is moved aside, still
// inside the grant, so an act may use it or refuse; what lies outside never shows in an answer, in anything
// sent to the service, in what is printed, or in the folder a program runs in, and it is never changed.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/code/sessions.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/files/archive/read.hpp"
#include "computer/programs/acts.hpp"
#include "computer/records/doors.hpp"
#include "computer/records/exchange.hpp"
#include "support/chain.hpp"
#include "support/claude.hpp"
#include "support/fake_records.hpp"
#include "support/processes.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace computer::agent {
namespace {

namespace fs = std::filesystem;
using base::Json;

// What marks everything outside the grant: its names and its bytes.
constexpr std::string_view kMark = "SECRETMARK";

// A gzip tar archive holding one app by the name, made with python3's own module.
void tar_gz_app(const fs::path& out, std::string_view app) {
    static constexpr std::string_view kScript = R"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as archive:
    info = tarfile.TarInfo(sys.argv[2] + ".app/Contents/MacOS/" + sys.argv[2])
    info.mode, info.size = 0o755, 1
    archive.addfile(info, io.BytesIO(b"x"))
)";
    const auto made = base::proc::run({.program = "/usr/bin/python3",
                                       .args = {"-c", std::string{kScript}, out.string(), std::string{app}},
                                       .limit = std::chrono::seconds{60}});
    ASSERT_TRUE(made.ok()) << made.why << made.err;
}

// Every path under the folder with its bytes (files), "/" (folders) or where it leads (links), and the
// names of its extended attributes: what is outside, to be found as it was.
std::map<fs::path, std::string> snapshot(const fs::path& folder) {
    std::map<fs::path, std::string> seen;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const fs::path& path = item.path();
        std::string what;
        if (item.is_symlink())
            what = "-> " + fs::read_symlink(path).string();
        else if (item.is_directory())
            what = "/";
        else
            what = test_support::read_file(path);
        char names[4096];
        const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
        if (size > 0) what += " xattrs:" + std::string(names, static_cast<std::size_t>(size));
        seen[path] = std::move(what);
    }
    return seen;
}

// One act: its name and arguments; the path (under the home folder) whose acceptance by the guard sets the
// swap off, and what is swapped (the same, unless given); what it becomes a link to, under the outside
// folder; whether the agent has read the file first; and what else the row looks at once the act is over.
struct Row {
    std::string_view act;
    Json arguments;
    std::string trigger;
    std::string outside;
    std::string swapped = {};
    bool read_first = false;
    std::function<void(const fs::path& home)> after = nullptr;
    // Performs the act at its module, where the act table cannot reach it on this computer; the table else.
    std::function<Json(const Json& act)> perform = nullptr;
};

class Swapped : public ::testing::Test {
protected:
    Swapped() {
        const fs::path documents = home_ / "Documents";
        for (const char* folder : {"folder", "proj", "sub"})
            fs::create_directories(documents / folder);
        test_support::write_file(documents / "folder/inside.txt", "inside words");
        // What the file acts that take an item from its folder are pointed at, there and outside alike.
        for (const char* name : {"trash-me.txt", "move-me.txt", "erase-me.txt"})
            test_support::write_file(documents / "folder" / name, "inside words");
        test_support::write_file(documents / "move-me-too.txt", "inside words");
        for (const char* name :
             {"notes.txt", "notes.pdf", "notes.png", "notes.mp3", "notes.key", "notes.docx"})
            test_support::write_file(documents / name, "inside words");
        test_support::write_raw_zip(documents / "a.zip", {{.name = "inner.txt", .data = "inside words"}});
        tar_gz_app(documents / "tool.tgz", "Inside");

        const std::string secret = std::string(kMark) + " words";
        fs::create_directories(outside_ / "folder");
        test_support::write_file(outside_ / "folder" / (std::string(kMark) + ".txt"), secret);
        for (const char* name : {"trash-me.txt", "move-me.txt", "erase-me.txt"})
            test_support::write_file(outside_ / "folder" / name, secret);
        test_support::write_file(outside_ / "secret.txt", secret);
        test_support::write_raw_zip(
            outside_ / "secret.zip",
            {{.name = "inner.txt", .data = secret}, {.name = std::string(kMark) + ".txt", .data = secret}});
        tar_gz_app(outside_ / "secret.tgz", kMark);

        chain_.computer().update([&](Config& config) {
            config.enabled = true;
            config.folders = {documents.string()};
            config.coding = {(documents / "proj").string()};
        });
        lpstat_.answer({{.when = {"-p"}, .out = "printer Office_Laser is idle.  enabled since Mon\n"},
                        {.when = {"-d"}, .out = "system default destination: Office_Laser\n"}});
        // A workspace file saved on this computer.
        chain_.executor().answer(
            "GET", std::string(kFilePath),
            test_support::Reply{.body = "saved words", .content_type = "application/octet-stream"});
    }

    // Whether anything inside the grant came from outside it: a name or bytes that carry the mark (what is
    // packed into an archive is looked at by its row). Links are not followed. What did is removed, so that
    // the next row starts as the first did.
    static void nothing_brought_in(const fs::path& home) {
        std::vector<fs::path> brought;
        for (const auto& item : fs::recursive_directory_iterator(home)) {
            const fs::path& path = item.path();
            if (path.filename().string().find(kMark) != std::string::npos ||
                (!item.is_symlink() && item.is_regular_file() &&
                 test_support::read_file(path).find(kMark) != std::string::npos))
                brought.push_back(path);
        }
        EXPECT_EQ(brought, std::vector<fs::path>{});
        for (const auto& path : brought)
            fs::remove_all(path);
    }

    // Performs the row's act with the swap set to go off, and looks at what became of what lies outside.
    void check(const Row& row) {
        SCOPED_TRACE(std::string(row.act) + " " + row.arguments.dump());
        const fs::path trigger = home_ / row.trigger;
        const fs::path swapped = home_ / (row.swapped.empty() ? row.trigger : row.swapped);
        if (row.read_first) acts::know(chain_.computer(), swapped, acts::file_state(swapped));
        const auto before = snapshot(outside_);
        const auto sent_before = chain_.executor().requests().size();

        const fs::path aside = swapped.parent_path() / ("aside-" + swapped.filename().string());
        bool swap_done = false;
        base::Replaced swap{acts::accepted, [&](const fs::path& path) {
                                if (swap_done || path != trigger) return;
                                swap_done = true;
                                fs::rename(swapped, aside);
                                fs::create_symlink(outside_ / row.outside, swapped);
                            }};
        static int call = 0;
        const Json act = {{"name", row.act},
                          {"call_id", "c-" + std::to_string(++call)},
                          {"nonce", "n"},
                          {"arguments", row.arguments}};
        const Json answer = row.perform ? row.perform(act) : chain_.answered(act);

        EXPECT_TRUE(swap_done) << "the guard never accepted " << trigger << ": " << answer.dump();
        EXPECT_EQ(answer.dump().find(kMark), std::string::npos) << answer.dump();
        const auto requests = chain_.executor().requests();
        for (std::size_t i = sent_before; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].body.find(kMark), std::string::npos) << requests[i].path;
        EXPECT_EQ(snapshot(outside_), before);
        if (fs::exists(kept_)) {
            EXPECT_EQ(test_support::read_file(kept_).find(kMark), std::string::npos) << "printed";
            fs::remove(kept_);
        }
        if (row.after) row.after(home_);

        // What stood there comes back for the next row, in place of the link or what the act put there.
        if (swap_done) {
            fs::remove_all(swapped);
            fs::rename(aside, swapped);
        }
        nothing_brought_in(home_);
    }

    test_support::TempDir temp_;
    const fs::path root_ = fs::canonical(temp_.path());
    const fs::path home_ = root_ / "home";
    const fs::path outside_ = root_ / "elsewhere";
    const fs::path kept_ = root_ / "printed";
    test_support::ScopedEnv home_env_{"HOME", home_.string()};
    test_support::ScopedEnv tmp_env_{"TMPDIR", root_.string()};
    // The desktop Trash in the test's home.
    test_support::ScopedEnv data_env_{"XDG_DATA_HOME", (home_ / ".local/share").string()};
    test_support::Chain chain_{root_};
    // The printing system: lpstat as the stand-in answers, lp keeping what it was handed.
    test_support::StandIn lpstat_{{"lpstat"}};
    base::tools::Pointed lp_{"lp", test_support::stand_in("keep-last")};
    test_support::ScopedEnv kept_env_{"STAND_IN_KEPT", kept_.string()};
    // Claude Code where the search looks, which notes the folder it runs in and ends at once.
    const fs::path cwd_ = root_ / "cwd";
    base::tools::Pointed claude_{
        "claude-local", test_support::place_claude(root_ / "bin/claude", {{"STAND_IN_CWD", cwd_.string()}})};
};

TEST_F(Swapped, NoActReadsSendsPrintsRunsInUnpacksOrWritesOutsideTheGrant) {
    const auto packed_holds_no_secret = [](const fs::path& home) {
        const fs::path packed = home / "Documents/packed.zip";
        if (!fs::exists(packed)) return;
        const auto bytes = files::archive::entry_bytes(packed, "notes.txt", 1024);
        EXPECT_TRUE(!bytes || bytes->find(kMark) == std::string::npos);
    };
    const auto ran_inside = [this](const fs::path& home) {
        ASSERT_TRUE(test_support::eventually([&] { return fs::exists(cwd_); }));
        const std::string cwd = test_support::read_file(cwd_);
        EXPECT_TRUE(cwd.starts_with((home / "Documents").string())) << cwd;
        // The program's own list of sessions lives on: its threads are joined once the session is over.
        EXPECT_TRUE(test_support::eventually([] { return code::SESSIONS.reap(); }));
    };
    // The records stores of this computer refuse before a path is looked at: their acts are performed at
    // their module over a store that does what it is told, which must never be handed what lies outside.
    programs::Jobs jobs{base::system_clock()};
    test_support::FakeRecords records;
    records.composed = {{"subject", "Hi"}, {"to", Json::array({"a@example.com"})}};
    records.attachment_names = {"report.pdf"};
    const records::Item message{.id = "M1", .title = "Hi"};
    const records::Item photo{.id = "P1", .title = "photo.jpg"};
    const auto answered = [](const records::Answer& answer) {
        return answer ? *answer : acts::fail(answer.error());
    };
    // Mail and Photos may be handed the file the act held, never what the name leads to after the swap.
    const auto nothing_handed = [&](const fs::path&) {
        for (const std::string& bytes : records.attached)
            EXPECT_EQ(bytes.find(kMark), std::string::npos) << "Mail was handed what lies outside";
        for (const std::string& bytes : records.imported)
            EXPECT_EQ(bytes.find(kMark), std::string::npos) << "Photos was handed what lies outside";
    };

    const Row rows[] = {
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.txt"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.pdf"}},
         .trigger = "Documents/notes.pdf",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.png"}},
         .trigger = "Documents/notes.png",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.mp3"}},
         .trigger = "Documents/notes.mp3",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.key"}},
         .trigger = "Documents/notes.key",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.docx"}},
         .trigger = "Documents/notes.docx",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/notes.txt"}, {"part", "history"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerReadFile",
         .arguments = {{"path", "~/Documents/a.zip/inner.txt"}},
         .trigger = "Documents/a.zip",
         .outside = "secret.zip"},
        {.act = "ComputerFiles",
         .arguments = {{"path", "~/Documents/folder"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerFiles",
         .arguments = {{"path", "~/Documents/a.zip"}},
         .trigger = "Documents/a.zip",
         .outside = "secret.zip"},
        {.act = "ComputerFind",
         .arguments = {{"path", "~/Documents/folder"}, {"query", "txt"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerWriteFile",
         .arguments = {{"path", "~/Documents/notes.txt"}, {"text", "new words"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt",
         .read_first = true},
        {.act = "ComputerWriteFile",
         .arguments = {{"path", "~/Documents/folder/new.txt"}, {"text", "new words"}},
         .trigger = "Documents/folder/new.txt",
         .outside = "folder",
         .swapped = "Documents/folder"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/notes.txt"}, {"to", "~/Documents/copy.txt"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/notes.txt"}, {"to", "~/Documents/folder/"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/folder"}, {"to", "~/Documents/copied"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/notes.txt"}, {"to", "~/Documents/packed.zip"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt",
         .after = packed_holds_no_secret},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/notes.txt"}, {"to", "~/Documents/folder/packed.zip"}},
         .trigger = "Documents/folder/packed.zip",
         .outside = "folder",
         .swapped = "Documents/folder"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/a.zip"}, {"to", "~/Documents/folder/"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerCopy",
         .arguments = {{"from", "~/Documents/a.zip"}, {"to", "~/Documents/unpacked/"}},
         .trigger = "Documents/a.zip",
         .outside = "secret.zip"},
        {.act = "ComputerTrash",
         .arguments = {{"path", "~/Documents/folder/trash-me.txt"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerRestore",
         .arguments = {{"path", "~/Documents/folder/trash-me.txt"}},
         .trigger = "Documents/folder/trash-me.txt",
         .outside = "folder",
         .swapped = "Documents/folder"},
        {.act = "ComputerMove",
         .arguments = {{"from", "~/Documents/folder/move-me.txt"}, {"to", "~/Documents/moved.txt"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        {.act = "ComputerMove",
         .arguments = {{"from", "~/Documents/move-me-too.txt"}, {"to", "~/Documents/folder/"}},
         .trigger = "Documents/folder",
         .outside = "folder"},
        // Released, so that it deletes.
        {.act = "ComputerErase",
         .arguments = {{"path", "~/Documents/folder/erase-me.txt"}},
         .trigger = "Documents/folder",
         .outside = "folder",
         .perform =
             [&](Json act) {
                 act["approvals"] = Json::array();
                 return chain_.answered(act);
             }},
        {.act = "ComputerEditFile",
         .arguments = {{"path", "~/Documents/notes.txt"}, {"set", {{"tags", {"Red"}}}}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerEditFile",
         .arguments = {{"path", "~/Documents/notes.docx"}, {"edits", Json::array()}},
         .trigger = "Documents/notes.docx",
         .outside = "secret.txt",
         .read_first = true},
        {.act = "ComputerEditFile",
         .arguments = {{"path", "~/Documents/notes.pdf"}, {"edits", {{{"op", "rotate"}, {"pages", "1"}}}}},
         .trigger = "Documents/notes.pdf",
         .outside = "secret.txt",
         .read_first = true},
        // Where Keynote changes it: here LibreOffice reads it, and nothing changes it.
        {.act = "ComputerEditFile",
         .arguments = {{"path", "~/Documents/notes.key"}, {"new_string", "x"}},
         .trigger = "Documents/notes.key",
         .outside = "secret.txt",
         .read_first = true,
         .perform =
             [&](const Json& act) {
                 base::tools::Pointed no_soffice{"soffice", ""};
                 return chain_.answered(act);
             }},
        {.act = "ComputerSee",
         .arguments = {{"path", "~/Documents/notes.png"}},
         .trigger = "Documents/notes.png",
         .outside = "secret.txt"},
        {.act = "ComputerSee",
         .arguments = {{"path", "~/Documents/notes.pdf"}, {"whole", true}},
         .trigger = "Documents/notes.pdf",
         .outside = "secret.txt"},
        {.act = "ComputerOpen",
         .arguments = {{"path", "~/Documents/notes.txt"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerOpen",
         .arguments = {{"path", "~/Documents/notes.txt"}, {"in_folder", true}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "ComputerSave",
         .arguments = {{"path", "~/Documents/notes.docx"}},
         .trigger = "Documents/notes.docx",
         .outside = "secret.txt"},
        {.act = "ComputerReload",
         .arguments = {{"path", "~/Documents/notes.docx"}},
         .trigger = "Documents/notes.docx",
         .outside = "secret.txt"},
        {.act = "ComputerSaveFile",
         .arguments = {{"from", "/workspace/q3/notes.txt"}, {"to", "~/Documents/notes.txt"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt",
         .read_first = true},
        {.act = "ComputerSaveFile",
         .arguments = {{"from", "/workspace/q3/new.txt"}, {"to", "~/Documents/folder/"}},
         .trigger = "Documents/folder/new.txt",
         .outside = "folder",
         .swapped = "Documents/folder"},
        {.act = "ComputerUploadFile",
         .arguments = {{"from", "~/Documents/notes.txt"}},
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt"},
        {.act = "PrinterPrint",
         .arguments = {{"path", "~/Documents/notes.pdf"}},
         .trigger = "Documents/notes.pdf",
         .outside = "secret.txt"},
        {.act = "CodeRun",
         .arguments = {{"folder", "~/Documents/proj"}, {"brief", "Make the tests pass."}},
         .trigger = "Documents/proj",
         .outside = "folder",
         .after = ran_inside},
        // At its module over a list of jobs of the test's own, whose end waits for what they started.
        {.act = "ProgramInstall",
         .arguments = {{"source", "~/Documents/tool.tgz"}, {"program", "Tool"}},
         .trigger = "Documents/tool.tgz",
         .outside = "secret.tgz",
         .perform =
             [&](const Json& act) {
                 return programs::perform_install(chain_.computer(), act, {.jobs = jobs});
             }},
        {.act = "MailSend",
         .trigger = "Documents/notes.txt",
         .outside = "secret.txt",
         .after = nothing_handed,
         .perform =
             [&](const Json&) {
                 return answered(records::compose(
                     records, chain_.computer(), "mail:Outbox",
                     {{"content", "to: a@example.com\nattach: ~/Documents/notes.txt\ntext: x"}}, true));
             }},
        {.act = "MailChange",
         .trigger = "Documents/folder",
         .outside = "folder",
         .perform =
             [&](const Json&) {
                 return answered(records::save_attachments(records, chain_.computer(), message,
                                                           "~/Documents/folder", ""));
             }},
        {.act = "PhotosChange",
         .trigger = "Documents/folder",
         .outside = "folder",
         .perform =
             [&](const Json&) {
                 return answered(records::export_(records, chain_.computer(), photo, "~/Documents/folder"));
             }},
        {.act = "PhotosChange",
         .trigger = "Documents/notes.png",
         .outside = "secret.txt",
         .after = nothing_handed,
         .perform =
             [&](const Json&) {
                 return answered(
                     records::import(records, chain_.computer(),
                                     {{"from", "~/Documents/notes.png"}, {"to", "photos:Album"}}));
             }},
    };
    for (const auto& row : rows)
        check(row);
}

}  // namespace
}  // namespace computer::agent
