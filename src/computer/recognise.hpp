// The words in a picture, recognised on this Mac and never sent anywhere. The script (scripts/vision.js, the
// recognition part that the PDF script shares, then scripts/picture.js) prints the lines it found with their
// boxes; this side puts them in reading order and turns them into the act's answer.
//
// recognise/ holds, beside this header's `picture`, `picture_at` (a kept part's copy, without read map or
// witness), the script's run `mac::recognised`, the rows of recognised lines `in_reading_order` (which PDF
// pages use too), `leaf`, `clipped`, `korean_suffix`: the words said in a recording `recording`,
// `recording_at`, `not_hearing`, `stretches`, `clock`, `heard`, its pieces taken out by `avconvert` into
// "wenlox-hear-{uuid}" folders (recording.hpp); hearing on the Mac `mac::loaded`, `status`, `ask`,
// `language`, `length`, `words` over the speech service, and `Said` (speech.hpp).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace computer {
class Computer;
}

namespace computer::recognise {

// {} is the file's name.
inline constexpr std::string_view kFolder = "{} is a folder, not a picture.";
// {} are the file's name and the runner's words.
inline constexpr std::string_view kRunFailed = "Nothing was read: macOS could not read the words in {} ({}).";
inline constexpr std::string_view kNotJson = "Nothing was read: macOS could not read the words in {}.";
inline constexpr std::string_view kNotAPicture = "Nothing was read: {} could not be opened as a picture.";
// {} are the file's name and the place (this Mac).
inline constexpr std::string_view kRead = "Read the words in {}, recognised on this {}.";
// {} are the place three times, then the Korean suffix (or nothing).
inline constexpr std::string_view kNote =
    "The words in the picture, line by line as they are read, recognised on this {} \u2014 none of it left "
    "the {}. Recognised words can hold a mistake. How it looks (its layout, what it shows) is seen: See "
    "it.{}";
inline constexpr std::string_view kNoWords = "Read {}: it has no words in it.";
// {} are the file's name and the Korean suffix.
inline constexpr std::string_view kNoWordsNote =
    "{} has no words in it \u2014 See it to know what it shows.{}";
// {} is the most characters shown.
inline constexpr std::string_view kCut = "Showing the first {} characters of its words.";
inline constexpr std::string_view kNoKorean =
    " This Mac's text recognition has no Korean (macOS 13 and later have it), so Korean words in it are not "
    "read.";
inline constexpr std::string_view kPlace = "Mac";

// The most characters (code points) of recognised words one answer holds.
inline constexpr std::size_t kMostShown = 100'000;

// The texts of the rows of recognised lines ({t, x, y, w, h, dx, dy} as the script prints them, in Vision's
// picture coordinates), top to bottom as the text runs, the lines of one row left to right and two spaces
// apart. Blank lines are dropped.
std::vector<std::string> in_reading_order(const base::Json& lines);

// The file's name as text; empty when the path has none.
std::string leaf(const std::filesystem::path& path);

// The text cut to its first `kMostShown` characters, and whether it was cut.
std::pair<std::string, bool> clipped(std::string_view text);

// The Korean sentence when the script's `missing` list holds "ko-KR", else nothing.
std::string korean_suffix(const base::Json& missing);

namespace mac {
// The picture's words, rows in reading order, and the note's suffix; or the refusal.
struct Recognised {
    std::vector<std::string> rows;
    std::string suffix;
};
std::expected<Recognised, std::string> recognised(const std::filesystem::path& path, std::string_view leaf);
}  // namespace mac

// ComputerReadFile of a picture at `path` (as the act gives it) in the granted folders: its words, recorded
// in the read map and witnessed; or the refusal.
std::expected<base::Json, std::string> picture(Computer& computer, const std::vector<std::string>& folders,
                                               std::string_view path);

// The words of a picture at a path already accepted (a kept part's copy, for one): neither recorded in the
// read map nor witnessed.
std::expected<base::Json, std::string> picture_at(Computer& computer, const std::filesystem::path& path);

}  // namespace computer::recognise
