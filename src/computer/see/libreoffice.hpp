// Word, Excel, PowerPoint, Pages, Numbers and Keynote documents drawn into a PDF by LibreOffice, headless,
// where no app of the Mac's draws them; and the last three turned into the Word, Excel or PowerPoint document
// LibreOffice makes of them, for a reader that takes only those. LibreOffice takes seconds to start and a
// fraction of one to draw, so one is kept while documents are being drawn (`Office`): a private LibreOffice
// of the program's own (uno/office.hpp), started by the first drawing, spoken to over its own pipe, drawing
// one document at a time, and ended once it has drawn nothing for `kIdle`, when a drawing passes its limit or
// leaves it holding more than `kMostMemory`, and when the program ends. It works in a private folder of its
// own in the member's temporary folder, named with the program's mark (see/export.hpp): a profile of its own
// (a copy of one kept warm from an earlier LibreOffice that drew well, else a fresh one), and for each
// drawing a folder holding a copy of the document and the output, removed however the drawing ends. The
// profile keeps macros from running and links from being fetched, so drawing a document never runs its code
// nor reaches out for what it links to. A document is read by the import its extension names, never by what
// its bytes look like: a web page named as a document would be drawn by the web import, which fetches what
// the page links to. And LibreOffice has no network: it runs in a network of its own, with nothing in it,
// where the system lets a program make one, and its profile sends every request to a proxy that is nowhere.
// Each drawing is bounded by a time limit, past which LibreOffice is killed with everything it started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/proc.hpp"
#include "computer/acts/inside.hpp"

namespace computer::see::libreoffice {

using namespace std::chrono_literals;

// The app's name in receipts and refusals.
inline constexpr std::string_view kApp = "LibreOffice";
// The program, as the table of outside programs names it.
inline constexpr std::string_view kProgram = "soffice";
// How long one document may take to draw, as long as an Office app is given to show it; the first drawing's
// includes LibreOffice's start.
inline constexpr auto kLimit = 40s;
// How long the LibreOffice is kept after its last drawing.
inline constexpr auto kIdle = 60s;
// The most memory it may hold after a drawing (resident, with what it started) and still be kept.
inline constexpr std::uint64_t kMostMemory = 1024ull * 1024 * 1024;
// Its private folder in the member's temporary folder; {} is the program's scratch mark.
inline constexpr std::string_view kRunFolder = "wenlox-soffice-{}";

// The program that gives a run a network of its own, as the table of outside programs names it.
inline constexpr std::string_view kUnshare = "unshare";

// The import of each kind of document, by its extension.
inline constexpr std::pair<std::string_view, std::string_view> kImports[] = {
    {"docx", "MS Word 2007 XML"},
    {"xlsx", "Calc MS Excel 2007 XML"},
    {"pptx", "Impress MS PowerPoint 2007 XML"},
    {"pages", "Apple Pages"},
    {"numbers", "Apple Numbers"},
    {"key", "Apple Keynote"},
};

// What each kind LibreOffice reads but nothing here writes is turned into: the kind it becomes and the export
// that writes it.
struct Conversion {
    std::string_view kind, into, exporter;
};
inline constexpr Conversion kConversions[] = {
    {"pages", "docx", "MS Word 2007 XML"},
    {"numbers", "xlsx", "Calc MS Excel 2007 XML"},
    {"key", "pptx", "Impress MS PowerPoint 2007 XML"},
};

// The settings of every run's fresh profile: no macro runs, no link of a document is updated or followed
// while it is drawn, and whatever it would fetch all the same goes to a proxy whose name no resolver knows.
inline constexpr std::string_view kProfileSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetProxyType" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyName" oor:op="fuse"><value>proxy.invalid</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyName" oor:op="fuse"><value>proxy.invalid</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetHTTPSProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyName" oor:op="fuse"><value>proxy.invalid</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetFTPProxyPort" oor:op="fuse"><value>9</value></prop></item>
<item oor:path="/org.openoffice.Inet/Settings"><prop oor:name="ooInetNoProxy" oor:op="fuse"><value></value></prop></item>
</oor:items>
)";

// What a run is started with before LibreOffice itself so that it has a network of its own: `kUnshare` and
// its options, the first way the system allows (tried once for each program the table names); empty where it
// allows none, and the run goes without.
std::vector<std::string> offline();

// Whether LibreOffice draws documents of the kind here: a kind it has an import for, and LibreOffice
// installed with the Python that speaks to it.
bool draws(std::string_view kind);

// What came of one drawing.
enum class Came {
    no_temporary,  // the member's temporary folder cannot be used; `words` are the system's
    not_set_up,    // its folder could not be made, or LibreOffice could not be started or spoken to
    copy_failed,   // the document could not be copied into its folder; `words` are the system's
    timed_out,     // it ran past its limit, and LibreOffice was killed with all it started
    taken,         // LibreOffice drew it and what it wrote was taken
    not_taken,     // LibreOffice would not load it, crashed on it, or wrote nothing taken; `words` its own
};
struct Ran {
    Came came = Came::not_set_up;
    std::string words;
};

// The LibreOffice documents are drawn in, kept between drawings (above). Drawings take their turns; one may
// be ended from any thread (`rest`).
class Office {
public:
    explicit Office(base::Clock& clock = base::system_clock());
    // Ends the LibreOffice, if it runs.
    ~Office();
    Office(const Office&) = delete;
    Office& operator=(const Office&) = delete;

    // One drawing, started after those before it ended: `lay` writes the document's copy at the path it is
    // handed (named for `extension`), LibreOffice reads it by the import of `kind` and writes it by `format`
    // (an export's name, or "pdf"), and `take` is handed what it wrote (named for `written`) while its folder
    // still stands, and says whether it took it. `limit` bounds the drawing, LibreOffice's start included
    // when it is not running.
    Ran draw(std::string_view kind, std::string_view extension,
             const std::function<std::expected<void, int>(const std::filesystem::path&)>& lay,
             std::string_view format, std::string_view written,
             const std::function<bool(const std::filesystem::path&)>& take, base::proc::Limit limit);

    // Ends the LibreOffice now, a drawing under way with it.
    void rest();
    // The process id of the LibreOffice while it runs; 0 once it has ended and its folder is gone.
    pid_t running() const;

private:
    std::optional<Ran> start_locked();
    // Ends it, `gently` asking it to quit first.
    void end_locked(bool gently);
    void watch(std::stop_token stop);

    base::Clock& clock_;
    mutable std::mutex mutex_;  // held for a whole drawing
    std::condition_variable_any idle_;
    std::optional<base::Scratch> folder_;
    std::filesystem::path profile_;
    std::string pipe_;
    std::vector<std::string> offline_;
    base::proc::Started process_;
    std::atomic<pid_t> group_{0};    // process_'s group until it is reaped, for `rest` from another thread
    std::atomic<pid_t> running_{0};  // process_'s id until it is ended and its folder gone
    bool drew_well_ = false;
    std::uint64_t drawings_ = 0;
    base::Instant last_{};
    std::jthread watcher_;  // declared last: it ends first
};

// The program's one, made at its first drawing.
Office& office();

// Ends the program's LibreOffice, if it runs: when the program ends.
void rest();

// LibreOffice draws the document (`name` as the agent knows it) into a PDF at `dest`, within `limit`: the
// copy it reads is made from the file held once its turn comes, never from the document's path, which may
// lead elsewhere by then. The refusal text when it could not be started (framed `no_means`) or passed its
// limit (the words of a Mac app that never showed the document); whether `dest` was written is the caller's
// to look at (a document LibreOffice cannot read, or that made it crash, leaves none).
std::expected<void, std::string> export_pdf(const acts::Handed& document, std::string_view name,
                                            const std::filesystem::path& dest,
                                            base::proc::Limit limit = kLimit,
                                            Office& office = libreoffice::office());

// Why a conversion gave no document, with the words of LibreOffice or the system where there are some.
struct Unconverted {
    enum class Why {
        not_set_up,  // LibreOffice could not be started or spoken to, or the kind has no conversion
        timed_out,   // it ran past its limit and was killed with all it started
        unread,      // it gave no document: it could not read this one (`words`: its own, if any)
    };
    Why why = Why::not_set_up;
    std::string words;
};

// LibreOffice turns the bytes of a document of the kind (one of `kConversions`) into the document of the kind
// it becomes, within `limit`: its bytes, up to `most` and one more (the caller's to refuse past its limit).
std::expected<std::string, Unconverted> converted(std::string_view bytes, std::string_view kind,
                                                  std::size_t most, base::proc::Limit limit = kLimit,
                                                  Office& office = libreoffice::office());

}  // namespace computer::see::libreoffice
