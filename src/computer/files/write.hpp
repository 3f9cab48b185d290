// Changing files in the granted folders: writing a text file whole or making a folder, copying and moving.
// A write never replaces a file the agent has not read as it is now; a copy or a move never overwrites
// anything, and a copy is compared with its source byte for byte before it counts.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/hook.hpp"
#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::files {

// The kinds never written whole: documents, pictures, recordings and archives change through their own acts.
inline constexpr std::array<std::string_view, 31> kNotWrittenWhole = {
    "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key",  "pages", "numbers", "odt",  "ods",
    "odp", "pdf",  "hwp", "hwpx", "png", "jpg",  "jpeg", "gif",   "webp",    "heic", "tiff",
    "tif", "bmp",  "ico", "mp3",  "m4a", "wav",  "mp4",  "mov",   "zip"};

// {} is the system's words; a write that fails says replace.hpp's `kCouldNotWrite`.
inline constexpr std::string_view kCouldNotMakeThatFolder = "Could not make that folder: {}";
inline constexpr std::string_view kCouldNotMakeItsFolder = "Could not make its folder: {}";
inline constexpr std::string_view kCouldNotCopy = "Could not copy it: {}";
inline constexpr std::string_view kCouldNotMove = "Could not move it: {}";

// A refusal in the words of `text`, whose {} is given `value`.
std::unexpected<std::string> refused(std::string_view text, std::string_view value);

// {} is the folder in `~/` form.
inline constexpr std::string_view kMadeFolder = "Made the folder {}/.";
inline constexpr std::string_view kOnlyText =
    "Only a text file is written whole. An office file (Word, Excel, PowerPoint, Keynote, Pages, Numbers) "
    "changes with ComputerEditFile; a file made in the workspace is put here with ComputerSaveFile.";
// {} is the file's name.
inline constexpr std::string_view kNotRead =
    "Nothing written: {} already exists and you have not read it. Read it first, then write the whole new "
    "text.";
inline constexpr std::string_view kNotAFile = "Nothing written: {} is not a regular file.";
inline constexpr std::string_view kNotWrittenChanged =
    "Nothing written: {} has changed since you last read it \u2014 it was edited outside wenlox. Read it "
    "again, then write the whole new text, keeping what changed.";
// "Wrote" or "Replaced", the file's name and the number of characters written.
inline constexpr std::string_view kWrote = "{} {} ({} characters).";
inline constexpr std::string_view kWroteNew = "Wrote";
inline constexpr std::string_view kReplaced = "Replaced";

inline constexpr std::string_view kNothingToCopy = "Nothing to copy.";
// The copy's name, where it is in `~/` form and the number of files.
inline constexpr std::string_view kCopiedFolder = "Copied {} to {} ({} files).";
// {} is "." and the original's kind, or `kNoExtension`.
inline constexpr std::string_view kKeepsKind =
    "Nothing was copied: a copy keeps its kind, so its name ends in {} as the original's does.";
inline constexpr std::string_view kNoExtension = "no extension";
// {} is the copy in `~/` form.
inline constexpr std::string_view kCopyExists =
    "{} already exists \u2014 nothing was copied. Give the copy another name.";
// {} is the copy's name.
inline constexpr std::string_view kNotWhole = "Nothing was copied: {} did not arrive whole.";
// The original's name and the copy in `~/` form.
inline constexpr std::string_view kCopied = "Copied {} to {}. The original is as it was.";

// Said when the path to move names no item at all (the root of the file system).
inline constexpr std::string_view kNothingToMove = "Nothing to move.";
// {} is the destination in `~/` form.
inline constexpr std::string_view kMoveExists = "{} already exists \u2014 nothing was moved.";
// The source's name and the destination in `~/` form.
inline constexpr std::string_view kMoved = "Moved {} to {}.";

using Changed = std::expected<base::Json, std::string>;

// `ComputerWriteFile`: `path` ending in "/" makes that folder; otherwise `text` becomes the whole of the
// file, which must be new or known to the agent as it is now (the read map), and a regular file. The text is
// written beside the file and renamed over it (keeping its permissions and extended attributes), so a write
// that fails leaves the old text whole; a new file is put only where nothing stands. The write is recorded
// in the read map, so the agent may write the file again without reading it first.
Changed write_file(Computer& computer, const std::vector<std::string>& folders, std::string_view path,
                   std::string_view text);

// `ComputerCopy`: through an archive when one is involved (archive::copy), else a folder copied whole or a
// file copied to a new file of the same kind. A copy of a file the agent knows as it is now is known too.
Changed copy_file(Computer& computer, const std::vector<std::string>& folders, std::string_view from,
                  std::string_view to);

// `ComputerMove`: renames a file, folder or link (as itself) onto a free place; the read map's entry moves
// with it. What may move is what the Trash and Erase rules allow (`target`), with their texts.
Changed move_file(Computer& computer, const std::vector<std::string>& folders, std::string_view from,
                  std::string_view to);

// Called between the look that finds whether a file to write is there and the write; a test writes the file
// there to play another act that made it in that moment.
extern base::Hook<void(const std::filesystem::path& file)> write_checked;

// Called between the look that finds a move's destination free and the rename that takes it; a test puts a
// file there to play one made in that moment.
extern base::Hook<void(const std::filesystem::path& destination)> move_checked;

}  // namespace computer::files
