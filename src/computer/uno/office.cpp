#include "computer/uno/office.hpp"

#include <unistd.h>

#include <fmt/format.h>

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
import sys
import time
import traceback

NO_UNO, NO_OFFICE, REFUSED = 3, 4, 5

try:
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException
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


def connect(pipe, starter):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    address = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
    while True:
        waiting = starter > 0 and alive(starter)
        try:
            context = resolver.resolve(address)
            return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except NoConnectException:
            if not waiting:
                sys.exit(NO_OFFICE)
            time.sleep(0.05)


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


def main(verb, pipe, *rest):
    desktop = connect(pipe, int(rest[0]) if verb in ("ready", "draw") else 0)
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
                                   std::string{verb}, std::string{pipe}});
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
