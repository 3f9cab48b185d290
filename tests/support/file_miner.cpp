#include "support/file_miner.hpp"

#include <linux/ioprio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kMiner = "/usr/libexec/tracker-miner-fs-3";
constexpr std::string_view kTracker = "/usr/bin/tracker3";
constexpr std::string_view kSend = "/usr/bin/dbus-send";
constexpr std::string_view kEnv = "/usr/bin/env";
constexpr auto kAskLimit = 30s;
// How often the miner's and its extractor's threads are put back to normal priority: threads they start
// anew may take the idle scheduling they began with.
constexpr auto kKeepEvery = 100ms;

// The process and those below it (its children, theirs, …), the process first.
std::vector<pid_t> family_of(pid_t pid) {
    std::vector<pid_t> family{pid};
    for (std::size_t at = 0; at < family.size(); ++at) {
        std::error_code error;
        for (fs::directory_iterator it{fs::path("/proc") / std::to_string(family[at]) / "task", error}, end;
             !error && it != end; it.increment(error)) {
            // Read by extraction, which ends quietly when the thread has gone meanwhile.
            std::ifstream children{it->path() / "children"};
            for (pid_t child = 0; children >> child;)
                family.push_back(child);
        }
    }
    return family;
}

// Puts each thread of the process that lowered its own priority (idle scheduling, a niceness above 0, the
// idle class of I/O) back to normal. Each call fails quietly for a thread that has ended meanwhile, or where
// this process may not raise a priority: the thread then stays as it was.
void normal_priority(pid_t pid) {
    std::error_code error;
    for (fs::directory_iterator it{fs::path("/proc") / std::to_string(pid) / "task", error}, end;
         !error && it != end; it.increment(error)) {
        const pid_t thread = std::stoi(it->path().filename());
        if (::sched_getscheduler(thread) == SCHED_IDLE) {
            const sched_param normal{.sched_priority = 0};
            ::sched_setscheduler(thread, SCHED_OTHER, &normal);
        }
        if (::getpriority(PRIO_PROCESS, static_cast<id_t>(thread)) > 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 0);
        const long io = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, thread);
        if (io >= 0 && IOPRIO_PRIO_CLASS(io) == IOPRIO_CLASS_IDLE)
            ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, thread, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_NONE, 0));
    }
}

}  // namespace

std::expected<std::unique_ptr<FileMiner>, std::string> FileMiner::start(PrivateSession& session,
                                                                        bool watching) {
    if (!fs::exists(kMiner))
        return std::unexpected(
            fmt::format("{} is not installed: scripts/deps installs Debian's tracker-miner-fs", kMiner));
    std::unique_ptr<FileMiner> miner{new FileMiner};
    miner->documents_ = session.home() / "Documents";
    fs::create_directories(miner->documents_);
    write_file(session.home() / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    if (!watching)
        write_file(session.home() / ".config" / "glib-2.0" / "settings" / "keyfile",
                   "[org/freedesktop/tracker/miner/files]\nenable-monitors=false\n");
    // No pause before the first crawl. A miner that does not watch reads that setting from a settings file
    // of the session's, where every other program of the session keeps its settings in memory.
    auto started = watching ? session.run(std::string(kMiner), {"--initial-sleep=0"})
                            : session.run(std::string(kEnv), {"GSETTINGS_BACKEND=keyfile",
                                                              std::string(kMiner), "--initial-sleep=0"});
    if (!started) return std::unexpected(started.error());
    miner->process_ = *started;
    miner->keeper_ = std::jthread(
        [roots = std::array{session.bus_process(), miner->process_->pid()}](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any stopped;
            std::unique_lock hold{mutex};
            do {
                for (const pid_t root : roots)
                    for (const pid_t process : family_of(root))
                        normal_priority(process);
            } while (!stopped.wait_for(hold, stop, kKeepEvery, [&stop] { return stop.stop_requested(); }));
        });
    return miner;
}

bool FileMiner::idle() const {
    for (const std::string name : {"Files", "Extract"}) {
        const auto asked = base::proc::run(
            {.program = std::string(kSend),
             .args = {"--session", "--print-reply", "--dest=org.freedesktop.Tracker3.Miner." + name,
                      "/org/freedesktop/Tracker3/Miner/" + name, "org.freedesktop.Tracker3.Miner.GetStatus"},
             .limit = kAskLimit});
        if (!asked.ok() || asked.out.find("\"Idle\"") == std::string::npos) return false;
    }
    return true;
}

std::optional<std::size_t> FileMiner::indexed(const fs::path& folder) const {
    // The folder is the test's own, so it may stand in the query as it is.
    const std::string sparql = fmt::format(
        "SELECT COUNT(DISTINCT ?url) WHERE {{ GRAPH tracker:FileSystem {{ ?file a nfo:FileDataObject ; "
        "nie:url ?url . }} FILTER (STRSTARTS(?url, \"file://{}/\")) }}",
        folder.string());
    const auto asked = base::proc::run(
        {.program = std::string(kTracker),
         .args = {"sparql", "--dbus-service", "org.freedesktop.Tracker3.Miner.Files", "--query", sparql},
         .limit = kAskLimit});
    if (!asked.ok()) return std::nullopt;
    // It prints a heading, then the one value on a line of its own.
    const auto last = asked.out.find_last_not_of(" \n");
    if (last == std::string::npos) return std::nullopt;
    const auto first = asked.out.find_last_of(" \n", last) + 1;
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(asked.out.data() + first, asked.out.data() + last + 1, count);
    if (error != std::errc{}) return std::nullopt;
    return count;
}

fs::path write_docx(const fs::path& file, std::string_view words) {
    constexpr std::string_view kTypes =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType=")"
        R"(application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";
    constexpr std::string_view kRels =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)"
        R"(officeDocument" Target="word/document.xml"/></Relationships>)";
    const std::string document =
        fmt::format(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
                    R"(<w:body><w:p><w:r><w:t>{}</w:t></w:r></w:p></w:body></w:document>)",
                    words);
    fs::create_directories(file.parent_path());
    return write_raw_zip(file, {{.name = "[Content_Types].xml", .data = std::string(kTypes), .method = 8},
                                {.name = "_rels/.rels", .data = std::string(kRels), .method = 8},
                                {.name = "word/document.xml", .data = document, .method = 8}});
}

fs::path write_pdf(const fs::path& file, std::string_view words) {
    const std::string page = fmt::format("BT /F1 24 Tf 72 700 Td ({}) Tj ET", words);
    const std::string objects[] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>>",
        fmt::format("<</Length {}>>\nstream\n{}\nendstream", page.size(), page),
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t table = pdf.size();
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
    for (const auto offset : offsets)
        pdf += fmt::format("{:010} 00000 n \n", offset);
    pdf += fmt::format("trailer\n<</Size {}/Root 1 0 R>>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, table);
    fs::create_directories(file.parent_path());
    return write_file(file, pdf);
}

}  // namespace test_support
