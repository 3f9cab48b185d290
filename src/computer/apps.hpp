// The six document apps the agent drives through their own scripting (Word, Excel, PowerPoint, Pages,
// Numbers, Keynote): which app owns a kind, which app would show a file, whether an app is there or running,
// and saving or asking after an open document through the app's own commands. The script itself and the
// folders the apps read from are the macOS half, apps/mac.hpp. Nothing is kept between calls.
//
// apps/ holds, beside this header's `DocApp`, `kDocApps`, `owner`, `for_file`, `installed`, `running`,
// `save`, `state`: the document script `apps::mac::script`, `document`, `Fin`, the folders the apps read from
// `scratch` and a document drawn into a PDF `export_pdf` (mac.hpp); LibreOffice where it keeps the Office
// kinds `kLibreOffice`, `in_libreoffice`, `names_libreoffice` (here); the looking folder `kLooking`,
// `looking_folder`, `make_looking` (looking.hpp); the running apps as the acts see them `Running`,
// `listed`, `running`, `pick`, `window_app`, `ensure_app` (running.hpp); the refusal rules `barred`,
// `acts_when_opened`, `held_back`, `by_default` (barred.hpp); the turn check `hand`, `hand_on_file`,
// `showing`, `addressed`, `sight` (turn.hpp); AppRead `app_read` (app_read.hpp); AppAct `app_act` over
// `AppMac`, `ThisAppMac` (app_act.hpp), with the phrase lists it sorts labels by `phrases`
// (phrases.hpp); ComputerApps `apps` (open_apps.hpp); the open act and the launch steps `open`, `opening_of`,
// `shown_in_folder`, `open_file`, `launch`, `reveal`, `opened`, `shown_by_us` (opening.hpp); the member's own
// openings `open_for_member`, `open_app_for_member` (for_member.hpp); quitting `quit::quit` over
// `quit::Mac`, `ThisMac` (quit.hpp); the Figma files this Mac knows and Figma links `figma::read`, `file`,
// `link`, `name_of`, `same_name`, `closed_at` (figma.hpp); wenlox's hand in an Office document or a Figma
// file `start::start`, `beside`, `office`, `holds` over `start::Mac`, `ThisMac` (hand.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/hook.hpp"

namespace computer::apps {

// One document app.
struct DocApp {
    // The app's name for AppleScript (`application "{name}"`) and in every text.
    std::string_view name;
    // The AppleScript class of its open documents.
    std::string_view element_class;
    // The kind it owns, and the kind it opens only as a converted copy (empty for none).
    std::string_view kind;
    std::string_view copy_kind;
    // The AppleScript that exports its document `i` to the PDF path `dest`.
    std::string_view export_command;
    // Pages, Numbers and Keynote, whose documents say their file and whether they are modified directly.
    bool iwork = false;
    // LibreOffice, spoken to over its pipe rather than scripted (`in_libreoffice`).
    bool libreoffice = false;

    // Whether it shows files of a kind, as its own or as a copy.
    bool shows(std::string_view a_kind) const {
        return a_kind == kind || (!copy_kind.empty() && a_kind == copy_kind);
    }
    bool operator==(const DocApp&) const = default;
};

// In the order every lookup walks them.
inline constexpr DocApp kDocApps[] = {
    {"Microsoft Word", "document", "docx", "", "save as document i file name dest file format format PDF",
     false},
    {"Microsoft Excel", "workbook", "xlsx", "",
     "save workbook as workbook i filename dest file format PDF file format", false},
    {"Microsoft PowerPoint", "presentation", "pptx", "",
     "save presentation i in (POSIX file dest) as save as PDF", false},
    {"Pages", "document", "pages", "docx", "export document i to (POSIX file dest) as PDF", true},
    {"Numbers", "document", "numbers", "xlsx", "export document i to (POSIX file dest) as PDF", true},
    {"Keynote", "document", "key", "pptx", "export document i to (POSIX file dest) as PDF", true},
};

// The app that keeps the Word, Excel and PowerPoint documents the program opens for the member where the
// Mac's Office apps cannot be scripted (this build) and LibreOffice is installed to be spoken to: the
// program's own LibreOffice (uno/member.hpp) opens them, saves them and tells whether they are open.
inline constexpr std::string_view kLibreOffice = "LibreOffice";
inline constexpr DocApp kLibreOfficeApps[] = {
    {kLibreOffice, "", "docx", "", "", false, true},
    {kLibreOffice, "", "xlsx", "", "", false, true},
    {kLibreOffice, "", "pptx", "", "", false, true},
};
// That app for the kind, where it keeps the kind; none elsewhere.
std::optional<DocApp> in_libreoffice(std::string_view kind);
// Whether an app's name (as written, or a desktop entry's) is LibreOffice's, or one of its parts'.
bool names_libreoffice(std::string_view app);

enum class SaveOutcome {
    Saved,    // the app saved the document
    Clean,    // it had nothing unsaved
    NotOpen,  // the app does not run, or has no document at that path open
};

enum class DocState {
    NotOpen,
    Clean,    // open, nothing unsaved
    Unsaved,  // open with changes the member has not saved
};

// An app's name from its bundle path: the last component without its extension (/Applications/Microsoft
// Word.app/ is Microsoft Word); a bare name is itself.
std::string app_name_of(const std::filesystem::path& path);
// The name of the app that opens the file by default, as the system shows it (else `app_name_of` its
// bundle); none when no app does.
std::optional<std::string> default_app(const std::filesystem::path& path);
// Whether the app (a bundle path or a name) opens files of that kind only as a new, converted document:
// Pages, Numbers and Keynote do so with every kind but their own.
bool opens_a_copy(const std::filesystem::path& app, std::string_view kind);
// Whether a document app draws the kind itself (the six apps' own kinds).
bool drawn(std::string_view kind);

// The document app that owns a kind (LibreOffice where it keeps the kind); none for any other kind. A hook,
// so that a test can give a kind an app.
extern base::Hook<std::optional<DocApp>(std::string_view kind)> owner;

// The document app that would show the file: its default app when that is one of the six and shows the kind,
// else the first of the six that shows the kind and is installed.
std::optional<DocApp> for_file(const std::filesystem::path& path);

// Whether the Mac knows the app; every error counts as no.
bool installed(std::string_view name);
// Whether an app of that name runs now.
bool running(std::string_view name);

// The app's own Save on the document open at that path; the script's error text passed on unchanged.
std::expected<SaveOutcome, std::string> save(const DocApp& app, const std::filesystem::path& path);
// Whether the document open at that path has unsaved changes; with `close`, a document with nothing unsaved
// is closed too. A document with unsaved changes is never closed.
std::expected<DocState, std::string> state(const DocApp& app, const std::filesystem::path& path, bool close);

}  // namespace computer::apps
