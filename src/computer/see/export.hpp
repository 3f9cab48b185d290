// Word, Excel, PowerPoint, Pages, Numbers and Keynote documents turned into a PDF by the app that opens them
// (by LibreOffice where none of the Mac's apps draws them), for the pictures of their pages and for
// printing. An export opens the document in its app and takes
// seconds, so each one is kept for the rest of the run, one per document path, and handed out again while
// the document is unchanged and the same app would draw it.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/hook.hpp"
#include "base/wording.hpp"
#include "computer/acts/inside.hpp"

namespace computer {
class Computer;
}

namespace computer::see {

// The most exports kept in a run.
inline constexpr std::size_t kMostKept = 8;
// The run's folder of kept exports in the member's temporary folder; {} is the process id. Folders of earlier
// runs begin with the same words and are removed when a run first uses its cache, unless the program whose
// process id they carry still runs.
inline constexpr std::string_view kExportsFolder = "wenlox-see-exports-{}";
inline constexpr std::string_view kExportsPrefix = "wenlox-see-exports-";
// A kept export's name in that folder; {} is a new UUID.
inline constexpr std::string_view kKeptName = "{}.pdf";
// Every PDF handed to a caller, who deletes it after use; {} is the program's scratch mark.
inline constexpr std::string_view kHandOut = "wenlox-see-{}.pdf";

// Framed `no_means`; {} is the file's name.
inline constexpr std::string_view kNoAppDraws = "Nothing was seen: no app on this computer draws {}.";
// Framed `no_means`; {} are the app's name and the file's name.
inline constexpr std::string_view kAppNotSetUp =
    "Nothing was seen: {} is not set up on this computer, so it cannot draw {}.";
// {} are the app's name and the file's name.
inline constexpr std::string_view kWroteNothing =
    "Nothing was seen: {} wrote no picture of {}. It may have a problem with the file \u2014 opened there, a "
    "file it has to repair says so. Its words can still be read (ComputerReadFile); say that you have not "
    "seen how it looks.";
// A Linux desktop has no Full Disk Access: there, only the file's own permissions keep it out.
inline constexpr base::Worded kMayNotReads{
    .on_mac =
        "Nothing was seen: macOS has not let the wenlox app read what {} drew of {}. The member can "
        "allow it with Full Disk Access, in wenlox's Settings (This computer) \u2014 say so in one line.",
    .on_linux =
        "Nothing was seen: this computer did not let the wenlox app read what {} drew of {} (its file "
        "permissions keep it out) \u2014 say so in one line."};
inline constexpr std::string_view kMayNotRead = kMayNotReads.here();
// {} are the app's name, the file's name and the system's words.
inline constexpr std::string_view kDrawnUnreadable =
    "Nothing was seen: what {} drew of {} could not be read ({}).";

// When a document last changed, as its file's metadata says.
struct Stamp {
    enum class Form {
        absent,    // the metadata cannot be read
        timeless,  // it gives no time
        time,
    };
    Form form = Form::absent;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    // Both timeless, or both the same time; an absent stamp equals none, itself included.
    bool same(const Stamp& other) const;
};

// The document's stamp (links followed).
Stamp stamp(const std::filesystem::path& path);

// One kept export.
struct Kept {
    std::filesystem::path pdf;  // the copy in the exports folder
    Stamp stamp;                // the document's when it was exported
    std::string app;            // the app that drew it, as the document-app table names it
    std::uint64_t used = 0;     // the use counter when the entry was made or last used
};

// The run's exports folder (not made here); the system's words when the temporary folder cannot be used.
std::expected<std::filesystem::path, std::string> exports_dir();

// The kept exports: at most `kMostKept`, by document path (compared as given, links not resolved). One lock
// guards them, held while a lookup decides and copies a kept PDF out and while an export is stored and the
// cache trimmed, never while an app exports.
class Exports {
public:
    // Removes the exports folders that earlier runs left in the temporary folder.
    Exports();
    Exports(const Exports&) = delete;
    Exports& operator=(const Exports&) = delete;

    // A hand-out copy of the export kept for the document, when it holds: the same stamp, the same app and
    // the kept PDF still a regular file. Any other entry of the path is dropped with its PDF.
    std::optional<std::filesystem::path> hand_out(const std::filesystem::path& document, const Stamp& now,
                                                  std::string_view app);
    // Keeps a copy of the export for the document; a step that fails keeps nothing.
    void keep(const std::filesystem::path& document, const std::filesystem::path& pdf, const Stamp& stamp,
              std::string_view app);

    // The documents kept now, for tests.
    std::map<std::filesystem::path, Kept> kept() const;

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Kept> entries_;
    std::uint64_t counter_ = 0;
};

// The run's one cache, made at its first use.
Exports& exports();

// What the scratch of pictures is named with in the member's temporary folder, new each time: the program's
// process id and a new UUID, "{pid}-{uuid}". Another program of the member's (on other settings) shares that
// folder, and its sweep leaves what a living program named.
std::string scratch_mark();

// Whose scratch a sweep removes beside that of programs that have ended.
enum class Sweep {
    others,    // at the program's start: its own acts may already be making pictures
    ours_too,  // at its end, once its acts have had their time
};

// Removes from the member's temporary folder what pictures of files leave there while they are made: the
// hand-out and scratch PDFs ("wenlox-see-{mark}.pdf"), scratch pictures ("wenlox-see-{mark}.jpg"), the
// folders a file is drawn in ("wenlox-see-{mark}") and LibreOffice's ("wenlox-soffice-{mark}"), each named by
// a scratch mark (or by a UUID alone, as earlier builds named them); nothing else, and nothing of a program
// that still runs but this one's own, with `Sweep::ours_too`. A program that ended while a picture was stuck
// left its own behind.
void sweep_scratch(Sweep whose);

// An export handed out: a PDF the caller deletes after use, and the app that drew it.
struct Exported {
    std::filesystem::path pdf;
    std::string app;
};

// The document (held by the path guard, or a copy of wenlox's own; `name` as the agent knows it) drawn into a
// PDF by the app that would show it, or kept from an earlier export; the refusal text (framed where it has a
// reason) otherwise. It is kept by its path, and told unchanged by the stamp of the file held. LibreOffice is
// handed a copy made from the file held; an app of the Mac's, which opens it by its name, its path while
// that still leads to the file held. Nothing is left behind when it fails.
std::expected<Exported, std::string> exported(Computer& computer, const acts::Handed& file,
                                              std::string_view name, Exports& cache = exports(),
                                              base::Clock& clock = base::system_clock());

// Opens what the app wrote for reading and closes it again: the system's error number when this process
// cannot. A hook, so that a test can play a file macOS keeps from the program (tests run as root).
extern base::Hook<std::optional<int>(const std::filesystem::path& pdf)> readable;

}  // namespace computer::see
