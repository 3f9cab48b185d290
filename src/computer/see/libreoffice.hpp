// Word, Excel, PowerPoint, Pages, Numbers and Keynote documents drawn into a PDF by LibreOffice, headless,
// where no app of the Mac's draws them; and the last three turned into the Word, Excel or PowerPoint document
// LibreOffice makes of them, for a reader that takes only those. Each run works in a private folder of its
// own in the member's temporary folder: a profile of its own (two runs at once never share one; a copy of one
// kept warm from an earlier run, else a fresh one), a copy of the document and the output, all removed
// however the run ends. The profile keeps macros from running and links from being fetched, so drawing a
// document never runs its code nor reaches out for what it links to. A document is read by the import its
// extension names, never by what its bytes look like: a web page named as a document would be drawn by the
// web import, which fetches what the page links to. And the run has no network: it runs in a network of its
// own, with nothing in it, where the system lets a program make one, and its profile sends every request to a
// proxy that is nowhere. The run is bounded by a time limit, past which it is killed with everything it
// started.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/proc.hpp"

namespace computer::see::libreoffice {

using namespace std::chrono_literals;

// The app's name in receipts and refusals.
inline constexpr std::string_view kApp = "LibreOffice";
// The program, as the table of outside programs names it.
inline constexpr std::string_view kProgram = "soffice";
// How long one document may take to draw, as long as an Office app is given to show it.
inline constexpr auto kLimit = 40s;
// The run's private folder in the member's temporary folder; {} is a new UUID.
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

// Whether LibreOffice draws documents of the kind here: a kind it has an import for, and the program
// installed.
bool draws(std::string_view kind);

// LibreOffice draws the document at `path` (`name` as the agent knows it) into a PDF at `dest`, within
// `limit`. The refusal text when the run could not start (framed `no_means`) or passed its limit (the words
// of a Mac app that never showed the document); whether `dest` was written is the caller's to look at (a
// document LibreOffice cannot read, or that made it crash, leaves none).
std::expected<void, std::string> export_pdf(const std::filesystem::path& path, std::string_view name,
                                            const std::filesystem::path& dest,
                                            base::proc::Limit limit = kLimit);

// Why a conversion gave no document, with the words of LibreOffice or the system where there are some.
struct Unconverted {
    enum class Why {
        not_set_up,  // the run could not be made or started, or the kind has no conversion
        timed_out,   // it ran past its limit and was killed with all it started
        unread,      // it ended without a document: it could not read this one (`words`: its own, if any)
    };
    Why why = Why::not_set_up;
    std::string words;
};

// LibreOffice turns the bytes of a document of the kind (one of `kConversions`) into the document of the kind
// it becomes, within `limit`: its bytes, up to `most` and one more (the caller's to refuse past its limit).
std::expected<std::string, Unconverted> converted(std::string_view bytes, std::string_view kind,
                                                  std::size_t most, base::proc::Limit limit = kLimit);

}  // namespace computer::see::libreoffice
