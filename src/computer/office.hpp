// Word, Excel and PowerPoint files (and Hangul files, read only) read and changed through the service's
// office engine: the document's bytes go to the engine, a read's answer comes back as JSON, an edit's as the
// changed file, which then replaces the file on this computer in place. Pages, Numbers and Keynote documents
// where their own apps are not there are read the same way, as the Word, Excel or PowerPoint document
// LibreOffice makes of them (see/libreoffice.hpp); nothing writes them back, so they are never edited here.
//
// office.hpp holds the kinds the engine reads and edits `kReadKinds`, `kEditKinds`, the kinds it reads as
// LibreOffice converts them `converts`, the act `perform`, its steps `prepare` (the file or kept part read
// into `Prepared`), `write_back`, `read_back`, and the question whether the document is open in its app
// `open_there`, which also fills `versions::open_there`. The change in place goes through `files::lock` and
// `files::replace` (files/replace.hpp).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/threads.hpp"
#include "computer/acts/inside.hpp"
#include "computer/apps.hpp"
#include "computer/kept.hpp"

namespace base::http {
class Client;
}

namespace computer {
class Computer;
struct Pairing;
}  // namespace computer

namespace computer::office {

// The engine's endpoint; {} is the act's `call_id`, percent-encoded.
inline constexpr std::string_view kEnginePath = "/api/executor/acts/{}/office";
inline constexpr std::string_view kOctetStream = "application/octet-stream";
// The whole exchange with the engine, sending the file and reading the answer.
inline constexpr std::chrono::seconds kEngineLimit{120};
// The most of a file or kept part sent to the engine, which the texts call "50 MB"; exactly this is sent.
inline constexpr std::uint64_t kMost = kept::kEngineMost;

// The exchange's refusals; {} is the status as a bare number.
inline constexpr std::string_view kUnreachable =
    "Nothing was done: wenlox could not be reached with the file.";
inline constexpr std::string_view kEnded = "Nothing was done: the turn that asked for this has ended.";
inline constexpr std::string_view kNotNow =
    "Nothing was done: wenlox could not work on the file just now ({}).";
inline constexpr std::string_view kNotWhole = "Nothing was done: wenlox's answer did not arrive whole.";

// The preparation's refusals; {} is the file's name, or the system's words.
inline constexpr std::string_view kCouldNotRead = "Could not read it: {}";
inline constexpr std::string_view kTooLarge =
    "Nothing was done: {} is larger than the 50 MB wenlox works on from a computer. It is changed in its own "
    "app.";
inline constexpr std::string_view kBeingWritten =
    "Nothing was done: {} is being written by something else right now. Try again in a moment.";
// Framed `unread`.
inline constexpr std::string_view kNotRead =
    "Nothing was changed: you have not read {}. Read it first \u2014 the read gives the addresses a "
    "change is made at.";
inline constexpr std::string_view kNotOurs = "This file is not one wenlox's office engine changes.";
// What a document LibreOffice could not read is said to have given, when LibreOffice gave no words of its
// own.
inline constexpr std::string_view kMadeNothing = "it gave no document";

// The app's answers about the document; {0} is the app's name, {1} the file's. Framed `not_granted`.
inline constexpr std::string_view kKeptOut =
    "Nothing was changed: they keep wenlox out of {0}, and it is open \u2014 so wenlox cannot tell "
    "whether {1} is open there. It changes once {0} is closed.";
inline constexpr std::string_view kDidNotSay =
    "Nothing was changed: {0} did not say whether {1} is open in it \u2014 it may be waiting on a "
    "dialog of its own.";

// Applying an edit's answer; {0} is the file's name, {1} the app's. Framed `busy`.
inline constexpr std::string_view kEditedThere =
    "Nothing was changed: {0} was edited in {1} while wenlox was working on it. Ask them to save it or "
    "close it, then read it again.";
inline constexpr std::string_view kEditUnreadable =
    "wenlox's answer could not be read \u2014 nothing was changed.";
inline constexpr std::string_view kNoFile = "wenlox's answer held no file \u2014 nothing was changed.";
// {} are the file's name, the applied texts each after a space, and `kReopened` or `kNotReopened` (or
// nothing).
inline constexpr std::string_view kChanged = "Changed {} on their computer.{}{}";
// {0} is the app's name, {1} the reopening's own sentence.
inline constexpr std::string_view kReopened =
    " It was open in {0} with nothing unsaved, so it was closed for the change and opened again behind what "
    "they are doing.";
inline constexpr std::string_view kNotReopened =
    " It was open in {0} with nothing unsaved, so it was closed for the change and could not be "
    "opened again: {1}";

// Turning a read's answer into the act's; {} is the file's name or the kept part's label.
inline constexpr std::string_view kReadUnreadable = "wenlox's answer could not be read.";
inline constexpr std::string_view kRead = "Read {}.";

// A document prepared for the engine, owned by the act from its preparation to its answer.
struct Prepared {
    std::filesystem::path path;        // as the path guard gave it (a kept part's: its archive or file)
    std::string name;                  // the last component as text; empty when there is none
    std::string bytes;                 // the whole file or kept part, at most `kMost`
    std::optional<std::string> label;  // a kept part's, for the receipt; none for the file itself
    base::Json before;                 // the file's state as read; null for a kept part
    bool edit = false;                 // ComputerEditFile; else ComputerReadFile
    // The file as the guard held it, which an edit is written back through; none for a kept part.
    std::shared_ptr<const acts::Held> place = nullptr;
};

// The kinds the engine reads (but a read of a file's history), and the kinds it edits (but an edit that sets
// a file's details).
inline constexpr std::array<std::string_view, 5> kReadKinds = {"docx", "xlsx", "pptx", "hwp", "hwpx"};
inline constexpr std::array<std::string_view, 3> kEditKinds = {"docx", "xlsx", "pptx"};

// Whether a document of the kind goes to the engine as what LibreOffice makes of it: a Pages, Numbers or
// Keynote document, its own app not installed and LibreOffice here to read it.
bool converts(std::string_view kind);

// What the act asks of the engine: a read of the document (or of a kept part of it), or an edit.
enum class Verb { read, edit };

// The document and what is known of it, read on the blocking pool (a read of a kind the engine takes as
// LibreOffice converts it, converted); or the refusal.
std::expected<Prepared, std::string> prepare(Computer& computer, const base::Json& act, Verb verb);

// Where the document stands in its own app. Open with unsaved changes is no state: it refuses.
enum class There { not_open, clean };
std::expected<There, std::string> open_there(Computer& computer, const apps::DocApp& app,
                                             const std::filesystem::path& path, std::string_view name);

// The edit's answer applied to the file: its answer, or the refusal (the file then as it was).
std::expected<base::Json, std::string> write_back(Computer& computer, const Prepared& held,
                                                  std::string_view answer);

// The read's answer as the act's answer.
std::expected<base::Json, std::string> read_back(Computer& computer, const Prepared& held,
                                                 std::string_view answer);

// The whole act, from the hold on the document's window to the answer; always an answer object. `limit`
// bounds the exchange with the engine (only tests shorten it).
base::Json perform(const base::http::Client& client, const Pairing& pairing, std::string_view version,
                   Computer& computer, const base::Json& act, Verb verb,
                   std::chrono::milliseconds limit = kEngineLimit);

}  // namespace computer::office
