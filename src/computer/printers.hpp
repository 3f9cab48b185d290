// The printer acts: `PrinterPrint` sends one file from a granted folder to one of the Mac's printers, and
// `PrinterRead` lists the printers or reads one with the jobs waiting on it. A PDF or a picture the printing
// system takes goes as it is; a HEIC or WebP picture goes as a JPEG copy; a Word, Excel, PowerPoint, Pages,
// Numbers or Keynote document goes as the PDF its own app draws. No file of the member's changes: a print
// only adds a job to a queue, and every temporary copy is gone again before the answer.
//
// printers/ holds, beside this header's acts `perform_print`, `perform_read`, `read_printers`, `Limits` and
// the document's drawing `exported` (a hook over `see::exported`): lpstat's reports read `Printer`, `parse`,
// `named`, `names`, `record_of`, `job_of` (report.hpp); the printing programs `lpstat`, `as_jpeg` and the
// seam `Cups`, with `Mac` over `lp` (cups.hpp).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/hook.hpp"
#include "base/json.hpp"
#include "base/wording.hpp"
#include "computer/printers/cups.hpp"
#include "computer/printers/report.hpp"
#include "computer/see/export.hpp"

namespace computer {
class Computer;
}

namespace computer::printers {

inline constexpr std::string_view kPrinterPrint = "PrinterPrint";
inline constexpr std::string_view kPrinterRead = "PrinterRead";

// The words the texts below are filled with: the Mac's, and a Linux desktop's, whose printers are CUPS's,
// added in whatever printer settings the desktop has (there is no one panel every desktop names alike) or
// on CUPS's own page, which every one has.
inline constexpr base::Worded kMacs{.on_mac = "this Mac", .on_linux = "this computer"};
inline constexpr std::string_view kMac = kMacs.here();
inline constexpr base::Worded kThisMacs{.on_mac = "This Mac", .on_linux = "This computer"};
inline constexpr std::string_view kThisMac = kThisMacs.here();
inline constexpr base::Worded kPrinterSettings{.on_mac = "System Settings \u2192 Printers & Scanners",
                                               .on_linux = "the desktop's printer settings (or CUPS's own "
                                                           "page, http://localhost:631)"};
inline constexpr std::string_view kSettings = kPrinterSettings.here();

// Framed `no_means`; {} is the path as given.
inline constexpr std::string_view kNotOnThisComputer =
    "Nothing was printed: {} is not a file on this computer. A workspace file is printed from their "
    "computer: "
    "copy it to their computer first, then Copy that file to printer:.";
// {} is the path guard's refusal; its reason stays the answer's.
inline constexpr std::string_view kGuarded = "Nothing was printed: {}";
// {} is the folder's name.
inline constexpr std::string_view kAFolder =
    "Nothing was printed: {} is a folder \u2014 Copy each file in it to printer:.";
// Framed `no_means`; {} is the file's name.
inline constexpr std::string_view kNotAKind =
    "Nothing was printed: {} is not a kind a printer takes from here \u2014 a PDF, a picture, or a document "
    "its "
    "program draws (Word, Excel, PowerPoint, Pages, Numbers or Keynote) prints. Say so in one line.";
// Framed `no_means`; {} are kMac and kSettings.
inline constexpr std::string_view kNoPrinterToPrint =
    "Nothing was printed: {} has no printer added. The member adds one in {} \u2014 say so in one line.";
// {} are the printer asked for, kMac and the list of printers.
inline constexpr std::string_view kNoSuchPrinterToPrint =
    "Nothing was printed: there is no printer called {} on {}. Its printers: {}.";
// {} are kMac and the list of printers.
inline constexpr std::string_view kNoDefault =
    "Nothing was printed: {} has no default printer. Name one, as printer:Name \u2014 its printers are {}.";
// {} is the printer's name.
inline constexpr base::Worded kNotTakingJobsWorded{
    .on_mac =
        "Nothing was printed: {} is not taking jobs now. The member sees why in System Settings \u2192 "
        "Printers & Scanners \u2014 say so in one line.",
    .on_linux =
        "Nothing was printed: {} is not taking jobs now. The member sees why in the desktop's printer "
        "settings (or CUPS's own page, http://localhost:631) \u2014 say so in one line."};
inline constexpr std::string_view kNotTakingJobs = kNotTakingJobsWorded.here();
// The export's refusals begin so; a print says it in its own words.
inline constexpr std::string_view kNothingSeen = "Nothing was seen";
inline constexpr std::string_view kNothingPrinted = "Nothing was printed";

// {} are the file's name, the printer's name, the drawn note, the job note, kMac and the stopped note.
inline constexpr std::string_view kSent =
    "Sent one copy of {} to {}{}{}. It has left {}: the printer has it now.{}";
// {} is the app that drew the document.
inline constexpr std::string_view kDrawnNote = ", as {} draws it";
// {} is the job id.
inline constexpr std::string_view kJobNote = " (job {})";
inline constexpr std::string_view kStoppedNote =
    " It is stopped, so it waits there until the member starts it.";

// {} are the printer asked for, kMac and the list of printers.
inline constexpr std::string_view kNoSuchPrinter = "There is no printer called {} on {}. Its printers: {}.";
// {} are the printer asked for and kMac.
inline constexpr std::string_view kNoSuchPrinterNone =
    "There is no printer called {}: {} has no printer added.";
// {} are the printer's name, its status, the default note and the waiting text.
inline constexpr std::string_view kPrinterIs = "{} {}{}. {}";
inline constexpr std::string_view kStatusStopped =
    "is stopped, and keeps what it is sent until it is started";
inline constexpr std::string_view kStatusPrinting = "is printing";
inline constexpr std::string_view kStatusIdle = "is idle";
inline constexpr std::string_view kStatusNotTaking = "is not taking jobs";
inline constexpr std::string_view kDefaultNote = " \u2014 the default printer";
inline constexpr std::string_view kNothingWaiting = "Nothing is waiting on it.";
inline constexpr std::string_view kOneWaiting = "1 job is waiting on it.";
// {} is the number of jobs, two or more.
inline constexpr std::string_view kJobsWaiting = "{} jobs are waiting on it.";
// {} are the number of printers, "s" for more than one, kMac and the list of printers.
inline constexpr std::string_view kPrintersOn = "{} printer{} on {}: {}.";
// {} are kThisMac and kSettings.
inline constexpr std::string_view kNoPrinter = "{} has no printer added; the member adds one in {}.";
// The subject of the list in the history; {} is kMac.
inline constexpr std::string_view kPrintersSubject = "the printers on {}";

// How long each printing program may run; tests shorten them.
struct Limits {
    std::chrono::milliseconds lpstat = kLpstatLimit;
    std::chrono::milliseconds lp = kLpLimit;
};

// Each act's answer, through the Mac's printing system; runs to its end on the calling thread (a thread of
// the blocking pool).
base::Json perform_print(Computer& computer, const base::Json& act);
base::Json perform_read(Computer& computer, const base::Json& act);
// The same through `cups`, with the programs bounded by `limits`.
base::Json perform_print(Computer& computer, const base::Json& act, Cups& cups, const Limits& limits);
base::Json perform_read(Computer& computer, const base::Json& act, const Limits& limits);

// The printers as the printing system reports them now; nothing is kept between acts.
std::vector<Printer> read_printers(std::chrono::milliseconds limit = kLpstatLimit);

// How a document is drawn as a PDF to print: the export of its own app, handed out as a file the caller
// removes; the document is handed on as the file held (see::exported). A hook, so that tests can play an app
// that draws (no app draws documents on this build).
extern base::Hook<std::expected<see::Exported, std::string>(Computer& computer, const acts::Handed& file,
                                                            std::string_view name)>
    exported;

}  // namespace computer::printers
