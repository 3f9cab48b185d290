// A private LibreOffice of the program's own, spoken to over a UNO pipe of its own. LibreOffice is started as
// `soffice` with a profile (its user installation) and a pipe named for it alone, and every question to it is
// one run of a small script in LibreOffice's own Python (Debian's python3-uno), bounded in time like any
// outside program: it connects over the pipe, asks, answers one word and ends. Nothing of UNO is ever loaded
// into the program itself, so the idle program stays as small as it was, and a LibreOffice that crashes or
// hangs takes only that run with it.
//
// Two such LibreOffices are kept apart, each a process of its own: the one documents are drawn in
// (see/libreoffice.hpp: headless, offline, ended when idle and when the program ends), and the one the
// member's Word, Excel and PowerPoint documents are opened in (uno/member.hpp: the windows they work in).
//
// A pipe is spoken over only by the member: each LibreOffice listens on a pipe of a new name, never one used
// before, in a folder of the program's own that only the member can enter (`new_pipe`, removed by `let_go`
// once its LibreOffice ended), and the script speaks to what listens there only once the system says it is
// the member's own (its peer's user, SO_PEERCRED).
//
// uno/ holds, beside this header's `here`, `accepting`, `file_url`, `new_pipe`, `pipe_path`, `let_go`, `ask`,
// `Asked`, `start`, `Launch`: the member's LibreOffice `member::open`, `save`, `state`, `pipe` (member.hpp).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/proc.hpp"

namespace computer::uno {

using namespace std::chrono_literals;

// The programs, as the table of outside programs names them: LibreOffice, and the Python that speaks UNO
// (the one LibreOffice's Python bridge is built for).
inline constexpr std::string_view kSoffice = "soffice";
inline constexpr std::string_view kPython = "uno-python";

// What the script is asked. `ready`: it waits until LibreOffice listens; `draw`: a document drawn into a file
// (its source, its import, the export or "pdf" for the PDF export of its kind, the file written), answering
// "drawn"; `quit`: LibreOffice ends as its own Quit ends it. For a document (by its path): `open` opens it in
// a window of its own, as LibreOffice's own Open does, unless it is open already, answering "opened"; `state`
// answers "no", "clean" or "unsaved"; `close` the same, closing a document with nothing unsaved; `save` "no",
// "clean" or "saved", saving it in its own format. `ready` and `draw` take first the process id of the
// LibreOffice being started (0: none), whose end stops the wait for its pipe.
inline constexpr std::string_view kReady = "ready";
inline constexpr std::string_view kDraw = "draw";
inline constexpr std::string_view kOpen = "open";
inline constexpr std::string_view kQuit = "quit";
inline constexpr std::string_view kState = "state";
inline constexpr std::string_view kClose = "close";
inline constexpr std::string_view kSave = "save";
// The export `draw` chooses by the document's kind.
inline constexpr std::string_view kPdf = "pdf";

// The words the script gives for a document LibreOffice would not load (those of LibreOffice's own
// conversion).
inline constexpr std::string_view kNotLoaded = "source file could not be loaded";

// The script, handed to the Python on its standard input with the pipe's path. Its exit status says what
// came: 0 an answer on standard output, 3 no UNO in that Python, 4 nothing listening on the pipe, 5 the
// document refused (the words on standard error), 6 another user listening on it (nothing was said to it).
extern const std::string_view kScript;

// Whether LibreOffice and the Python that speaks to it are both installed.
bool here();

// What soffice is given to listen on the pipe.
std::string accepting(std::string_view pipe);

// Where LibreOffice makes the pipe of that name, as its own runtime does: "OSL_PIPE_{uid}_{name}" (without
// the uid for a user the system has no entry for) in /tmp, else in /var/tmp where /tmp cannot be written.
std::filesystem::path pipe_path(std::string_view pipe);

// A new pipe's name, for a LibreOffice about to start: `stem` in a folder made for it alone, mode 0700,
// where LibreOffice makes its pipes (its name holds a "/", so that LibreOffice makes the pipe inside that
// folder); the system's words when the folder could not be made.
std::expected<std::string, std::string> new_pipe(std::string_view stem);

// Removes what `new_pipe` made for that pipe, once its LibreOffice ended; any other name is left alone.
void let_go(std::string_view pipe);

// A path as a file URL, each name percent-encoded.
std::string file_url(const std::filesystem::path& path);

// What came of one question.
struct Asked {
    enum class Came {
        answered,   // `words`: the answer
        refused,    // LibreOffice would not load the document; `words`: why
        no_office,  // nothing listens on the pipe, or the LibreOffice being started ended before it did
        stranger,   // what listens on the pipe is another user's: nothing was said to it
        no_python,  // the Python is not there, or has no UNO
        timed_out,  // it ran past its limit and was killed
        failed,     // anything else; `words`: the last line it wrote on standard error
    };
    Came came = Came::failed;
    std::string words;
    bool operator==(const Asked&) const = default;
};

// One question: the verb and what follows it (`rest`) to the LibreOffice on `pipe`, within `limit`. `before`
// is what the Python is started through (a network of its own), as the LibreOffice was.
Asked ask(std::string_view verb, std::string_view pipe, const std::vector<std::string>& rest,
          base::proc::Limit limit, const std::vector<std::string>& before = {});

// How a LibreOffice is started.
struct Launch {
    std::filesystem::path profile;  // its user installation
    std::string pipe;
    // Drawings': no window (LibreOffice's own headless drawing), nothing restored, no start centre, no lock
    // asked after. The member's LibreOffice is none of these.
    bool headless = false;
    std::vector<std::string> before = {};  // what it is started through (a network of its own)
    std::vector<std::pair<std::string, std::string>> env = {};
    std::optional<std::filesystem::path> folder = std::nullopt;
    std::vector<std::filesystem::path> documents = {};  // opened once it is up
};

// Starts it, its standard streams on /dev/null (nobody reads them, and it may outlive the program); why not,
// when it could not be.
std::expected<base::proc::Started, std::string> start(const Launch& what);

}  // namespace computer::uno
