#include "computer/uno/office.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "base/url.hpp"

namespace computer::uno {
namespace {

namespace fs = std::filesystem;

// The script's exit statuses beside 0.
constexpr int kNoUno = 3;
constexpr int kNoOffice = 4;
constexpr int kRefused = 5;
constexpr int kStranger = 6;

// Where LibreOffice's runtime makes its pipes: the first of these it may write in.
constexpr std::array<std::string_view, 2> kPipePlaces = {"/tmp", "/var/tmp"};
// What it names a pipe there: its prefix and the user's id, then the pipe's name.
constexpr std::string_view kPipePrefix = "OSL_PIPE_";
// A pipe's folder of the program's own ({} a new identifier), inside which the pipe is `stem`.
constexpr std::string_view kPipeFolder = "wenlox-{}";
constexpr std::string_view kNoPipePlace = "there is no folder for its pipe ({} cannot be written)";

// The Python's own: isolated from the member's Python settings (PYTHONPATH, a site of their own), reading the
// script from its standard input.
constexpr std::string_view kIsolated = "-I";
constexpr std::string_view kFromInput = "-";

// The last line a run wrote on standard error, trimmed.
std::string last_line(std::string_view said) {
    said = base::text::trim(said);
    if (const auto end = said.rfind('\n'); end != std::string_view::npos) said.remove_prefix(end + 1);
    return std::string{base::text::trim(said)};
}

// Why a LibreOffice that is not there was not started.
constexpr std::string_view kNoSoffice = "this computer does not have LibreOffice";

bool runnable(const fs::path& program) {
    return !program.empty() && ::access(program.c_str(), X_OK) == 0;
}

}  // namespace

// Every document is found by its file's path (the URL LibreOffice was given, else the same file); one that is
// not a file of this computer is never the one. A drawing loads its copy hidden, read-only, by the import
// named, with no macro run and no link updated, and closes it however the export went.
const std::string_view kScript = R"py(import os
import socket
import struct
import sys
import time
import traceback

NO_UNO, NO_OFFICE, REFUSED, STRANGER = 3, 4, 5, 6

try:
    import uno
    import unohelper
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import XConnection
    from com.sun.star.io import IOException
except ImportError:
    sys.exit(NO_UNO)


def properties(**given):
    made = []
    for name, value in given.items():
        one = PropertyValue()
        one.Name, one.Value = name, value
        made.append(one)
    return tuple(made)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


class Connection(unohelper.Base, XConnection):
    """What the bridge to LibreOffice is spoken over: the very socket whose peer was found to be the member's."""

    def __init__(self, peer):
        self.peer = peer

    def read(self, ignored, wanted):
        got = bytearray()
        while len(got) < wanted:
            try:
                part = self.peer.recv(wanted - len(got))
            except OSError:
                part = b""
            if not part:
                break
            got += part
        return len(got), uno.ByteSequence(bytes(got))

    def write(self, data):
        try:
            self.peer.sendall(data.value)
        except OSError as failed:
            raise IOException(str(failed), self)

    def flush(self):
        pass

    def close(self):
        try:
            self.peer.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def getDescription(self):
        return "wenlox"


# The socket and the bridge over it, kept for the run.
KEPT = []


def connect(path, starter):
    while True:
        waiting = starter > 0 and alive(starter)
        peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            peer.connect(path)
            break
        except OSError:
            peer.close()
            if not waiting:
                sys.exit(NO_OFFICE)
            time.sleep(0.05)
    # Nothing is said to what another user listens with, whatever stands at the pipe's name.
    credentials = peer.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
    _, uid, _ = struct.unpack("3i", credentials)
    if uid != os.geteuid():
        sys.exit(STRANGER)
    local = uno.getComponentContext()
    bridges = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.BridgeFactory", local)
    bridge = bridges.createBridge("", "urp", Connection(peer), None)
    KEPT.extend((peer, bridge))
    context = bridge.getInstance("StarOffice.ComponentContext")
    return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)


def url(path):
    return uno.systemPathToFileUrl(os.path.abspath(path))


def same(document, path):
    try:
        there = document.getURL()
    except Exception:
        return False
    if not there.startswith("file:"):
        return False
    if there == url(path):
        return True
    try:
        return os.path.samefile(uno.fileUrlToSystemPath(there), path)
    except (OSError, ValueError):
        return False


def opened(desktop, path):
    documents = desktop.getComponents().createEnumeration()
    while documents.hasMoreElements():
        document = documents.nextElement()
        if hasattr(document, "getURL") and same(document, path):
            return document
    return None


PDF_EXPORTS = (
    ("com.sun.star.text.GenericTextDocument", "writer_pdf_Export"),
    ("com.sun.star.sheet.SpreadsheetDocument", "calc_pdf_Export"),
    ("com.sun.star.presentation.PresentationDocument", "impress_pdf_Export"),
    ("com.sun.star.drawing.DrawingDocument", "draw_pdf_Export"),
)


def draw(desktop, source, load_filter, export, dest):
    try:
        document = desktop.loadComponentFromURL(
            url(source), "_blank", 0,
            properties(Hidden=True, ReadOnly=True, FilterName=load_filter, MacroExecutionMode=0,
                       UpdateDocMode=0))
    except Exception:
        document = None
    if document is None:
        print("source file could not be loaded", file=sys.stderr)
        sys.exit(REFUSED)
    try:
        if export == "pdf":
            export = next((name for service, name in PDF_EXPORTS if document.supportsService(service)), None)
        if export:
            document.storeToURL(url(dest), properties(FilterName=export))
    finally:
        document.close(True)
    return "drawn"


def main(verb, path, *rest):
    desktop = connect(path, int(rest[0]) if verb in ("ready", "draw") else 0)
    if verb == "ready":
        return "ready"
    if verb == "draw":
        return draw(desktop, *rest[1:5])
    if verb == "quit":
        desktop.terminate()
        return "quit"
    document = opened(desktop, rest[0])
    if verb == "open":
        if document is None:
            try:
                document = desktop.loadComponentFromURL(url(rest[0]), "_default", 0, ())
            except Exception as refused:
                print(getattr(refused, "Message", "") or "source file could not be loaded", file=sys.stderr)
                sys.exit(REFUSED)
        if document is None:
            print("source file could not be loaded", file=sys.stderr)
            sys.exit(REFUSED)
        return "opened"
    if document is None:
        return "no"
    modified = document.isModified()
    if verb == "save":
        if not modified:
            return "clean"
        document.store()
        return "saved"
    if modified:
        return "unsaved"
    if verb == "close":
        document.close(True)
    return "clean"


# The bridge to LibreOffice can crash the interpreter as it winds down, after all was done and said; what was
# said is flushed and the process ends at once, with the status it was to end with.
try:
    print(main(*sys.argv[1:]))
    status = 0
except SystemExit as leaving:
    if leaving.code is None or isinstance(leaving.code, int):
        status = leaving.code or 0
    else:
        print(leaving.code, file=sys.stderr)
        status = 1
except BaseException:
    traceback.print_exc()
    status = 1
sys.stdout.flush()
sys.stderr.flush()
os._exit(status)
)py";

bool here() {
    return runnable(base::tools::path(kSoffice)) && runnable(base::tools::path(kPython));
}

std::string accepting(std::string_view pipe) {
    return fmt::format("--accept=pipe,name={};urp;", pipe);
}

namespace {

std::optional<fs::path> pipe_place() {
    for (const std::string_view place : kPipePlaces)
        if (::access(std::string{place}.c_str(), W_OK) == 0) return fs::path{place};
    return std::nullopt;
}

// What LibreOffice puts before a pipe's name: the user's id, unless the system has no entry for the user.
std::string pipe_prefix() {
    const uid_t uid = ::getuid();
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::string{kPipePrefix};
    return fmt::format("{}{}_", kPipePrefix, uid);
}

// The folder `new_pipe` made for the pipe, and the pipe's stem in it; none for another name.
std::optional<std::pair<fs::path, std::string>> made_for(std::string_view pipe) {
    const std::size_t slash = pipe.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view folder = pipe.substr(0, slash), stem = pipe.substr(slash + 1);
    const std::string_view mark = std::string_view{kPipeFolder}.substr(0, kPipeFolder.find('{'));
    if (!folder.starts_with(mark) || !base::is_uuid(folder.substr(mark.size())) || stem.empty() ||
        stem.find('/') != std::string_view::npos || stem == "." || stem == "..")
        return std::nullopt;
    const auto place = pipe_place();
    if (!place) return std::nullopt;
    return std::pair{*place / (pipe_prefix() + std::string{folder}), std::string{stem}};
}

}  // namespace

fs::path pipe_path(std::string_view pipe) {
    return pipe_place().value_or(fs::path{kPipePlaces.front()}) / (pipe_prefix() + std::string{pipe});
}

std::expected<std::string, std::string> new_pipe(std::string_view stem) {
    const auto place = pipe_place();
    if (!place) return std::unexpected(fmt::format(fmt::runtime(kNoPipePlace), kPipePlaces.back()));
    for (;;) {
        const std::string folder = fmt::format(fmt::runtime(kPipeFolder), base::uuid4());
        const fs::path made = *place / (pipe_prefix() + folder);
        // A name never used before: what stands there already, whoever made it, is never taken.
        if (::mkdir(made.c_str(), 0700) == 0) return fmt::format("{}/{}", folder, stem);
        if (errno != EEXIST) return std::unexpected(base::error_text(errno));
    }
}

void let_go(std::string_view pipe) {
    const auto made = made_for(pipe);
    if (!made) return;
    struct stat folder {};
    if (::lstat(made->first.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != ::geteuid())
        return;
    (void)::unlink((made->first / made->second).c_str());
    (void)::rmdir(made->first.c_str());
}

std::string file_url(const fs::path& path) {
    std::string url = "file://";
    for (const auto& part : path.relative_path())
        url += "/" + base::url::percent(part.native());
    return url;
}

Asked ask(std::string_view verb, std::string_view pipe, const std::vector<std::string>& rest,
          base::proc::Limit limit, const std::vector<std::string>& before) {
    const fs::path python = base::tools::path(kPython);
    if (!runnable(python)) return {Asked::Came::no_python, ""};
    std::vector<std::string> command = before;
    command.insert(command.end(), {python.string(), std::string{kIsolated}, std::string{kFromInput},
                                   std::string{verb}, pipe_path(pipe).string()});
    command.insert(command.end(), rest.begin(), rest.end());
    const fs::path program = command.front();
    command.erase(command.begin());
    const auto ran = base::proc::run({.program = program,
                                      .args = std::move(command),
                                      .limit = limit,
                                      .input = std::string{kScript},
                                      .most_out = 4096});
    using End = base::proc::Result::End;
    switch (ran.end) {
        case End::not_started:
            return {Asked::Came::no_python, ran.why};
        case End::timed_out:
            return {Asked::Came::timed_out, ""};
        case End::exited:
            if (ran.code == 0) return {Asked::Came::answered, std::string{base::text::trim(ran.out)}};
            if (ran.code == kNoUno) return {Asked::Came::no_python, ""};
            if (ran.code == kNoOffice) return {Asked::Came::no_office, ""};
            if (ran.code == kStranger) return {Asked::Came::stranger, ""};
            if (ran.code == kRefused) return {Asked::Came::refused, last_line(ran.err)};
            break;
        default:
            break;
    }
    return {Asked::Came::failed, last_line(ran.err)};
}

std::expected<base::proc::Started, std::string> start(const Launch& what) {
    const fs::path soffice = base::tools::path(kSoffice);
    // Started through another program, a LibreOffice that is not there would not be told from one that
    // failed.
    if (!runnable(soffice)) return std::unexpected(std::string{kNoSoffice});
    std::vector<std::string> command = what.before;
    command.push_back(soffice.string());
    if (what.headless)
        command.insert(command.end(), {"--headless", "--norestore", "--nodefault", "--nolockcheck"});
    command.insert(command.end(),
                   {"--nologo", "-env:UserInstallation=" + file_url(what.profile), accepting(what.pipe)});
    for (const auto& document : what.documents)
        command.push_back(document.string());
    const fs::path program = command.front();
    command.erase(command.begin());
    return base::proc::start({.program = program,
                              .args = std::move(command),
                              .folder = what.folder,
                              .env = what.env,
                              .detached = true});
}

}  // namespace computer::uno
