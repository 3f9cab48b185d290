// Keynote decks, Pages documents and Numbers spreadsheets, read and changed only through their own apps, so
// that a change is made by the app itself and the file keeps its look. One script (scripts/native.js) does
// the app's part of a single read or edit; this side guards the path, insists on a read before a write, turns
// the act into the script's steps and the script's answer into the act's. The elements of a read are
// native/elements.hpp, the addresses and steps of an edit native/steps.hpp.
//
// native/ holds, beside this header's `document_kind`, `run`, `read`, `read_at` (a kept part's copy, without
// read map or witness), `edit`, `addressing_note`: a read's text `elements`, `grid`, `cell_text`, `column`
// (elements.hpp); an edit's addresses and steps `slide_address`, `paragraph_address`, `slide_cell`,
// `sheet_cell`, `steps` (steps.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::native {

// {} is the app.
inline constexpr std::string_view kDidNotAnswer = "{} did not answer in a way wenlox could read.";

// Reading; {} are the file's name and its app, in the order they stand.
inline constexpr std::string_view kNoReader = "No app here reads {} this way.";
inline constexpr std::string_view kReadAFolder =
    "{} is a folder of files, not one file \u2014 it is read in {}.";
// {} are the app, the file's name and the app's words.
inline constexpr std::string_view kCouldNotRead = "{} could not read {} ({}).";
inline constexpr std::string_view kRead = "Read {}, in {}.";
// {} is the length of the whole text.
inline constexpr std::string_view kPortion =
    "Showing the first 60000 of {} characters. This is a PORTION of the file, not all of it.";
inline constexpr std::string_view kUnsavedThere =
    "{} is open in {} with changes they have not saved: this is the document as it stands there, and it "
    "cannot "
    "be changed until they save or close it.";

// The most characters (code points) of a read's text the agent is given.
inline constexpr std::size_t kMostShown = 60'000;

// Changing; {} are the file's name and its app, in the order they stand.
inline constexpr std::string_view kNoChanger = "No app here changes {} this way.";
inline constexpr std::string_view kChangeAFolder =
    "{} is a folder of files, not one file \u2014 it is changed in {}.";
// Framed `unread`.
inline constexpr std::string_view kNotRead =
    "Nothing was changed: you have not read {}. Read it first \u2014 the read gives the addresses a change "
    "is "
    "made at.";
// Framed `unread`.
inline constexpr std::string_view kChangedSince =
    "Nothing was changed: {} has changed since you last read it \u2014 it was edited outside wenlox. Read it "
    "again, then make the change.";
// Framed `busy`.
inline constexpr std::string_view kUnsavedWork =
    "Nothing was changed: {} is open in {} with changes they have not saved, and saving yours would save "
    "theirs "
    "with it. Ask them to save it or close it, then make the change.";
// {} are the app and its words.
inline constexpr std::string_view kCouldNotChange = "Nothing was changed: {} could not make the change ({}).";
// {} are the file's name, its app and the lines the script gave for the steps it made.
inline constexpr std::string_view kChanged = "Changed {} on their computer, in {}. {}";

// Whether a file kind is one of the documents these apps keep: key, pages or numbers.
bool document_kind(std::string_view kind);

// How a read tells the agent to name what it changes, for the kind.
std::string addressing_note(std::string_view kind);

// One run of the script on the file at `path` for the app ("Keynote", "Pages" or "Numbers"): `verb` "read"
// or "edit", `ops` the steps as JSON (empty for a read). The app is quit again afterwards when it was not
// running before. Gives the script's answer, an object; the runner's error unchanged; or `kDidNotAnswer`
// when the script printed anything but one JSON object.
std::expected<base::Json, std::string> run(std::string_view app, std::string_view verb,
                                           const std::filesystem::path& path, std::string_view ops);

// ComputerReadFile: the document at `path` (as the act gives it) in the granted folders, as text with its
// addresses, recorded in the read map and witnessed; or the refusal.
std::expected<base::Json, std::string> read(Computer& computer, const std::vector<std::string>& folders,
                                            std::string_view path);

// The read of a document at a path already accepted (a kept part's copy, for one), neither recorded in the
// read map nor witnessed; or the refusal.
std::expected<base::Json, std::string> read_at(Computer& computer, const std::filesystem::path& path);

// ComputerEditFile: the act's changes made in the document at `path` by its app and saved, once the agent
// has read the file as it is; or the refusal, with its reason framed where it has one. A refusal changes
// neither the file nor the read map.
std::expected<base::Json, std::string> edit(Computer& computer, const std::vector<std::string>& folders,
                                            std::string_view path, const base::Json& arguments);

}  // namespace computer::native
