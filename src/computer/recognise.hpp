// The words in a picture, recognised on this Mac and never sent anywhere. The Mac's text recognition
// (mac/text_recognition.hpp) finds the lines with their boxes in the languages chosen here; this side puts
// them in reading order and turns them into the act's answer.
//
// recognise/ holds, beside this header's `picture`, `picture_at` (a kept part's copy, without read map or
// witness), the picture's reading `mac::recognised`, the lines of a bitmap `lines_of` and the languages they
// are read in `choose_languages`, `is_wide` (which PDF pages use too), the rows of recognised lines
// `in_reading_order`, `leaf`, `clipped`, `korean_suffix`: the words said in a recording `recording`,
// `recording_at`, `not_hearing`, `stretches`, `clock`, `heard`, its pieces taken out by `avconvert` (on a
// Mac) or `ffmpeg` (`taking_out`) into "wenlox-hear-{uuid}" folders (recording.hpp); hearing on the computer
// `mac::loaded`, `status`, `ask`, `language`, `length`, `words` over the speech service, and `Said`
// (speech.hpp).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/wording.hpp"
#include "mac/pictures.hpp"

namespace computer {
class Computer;
}

namespace computer::recognise {

// {} is the file's name.
inline constexpr std::string_view kFolder = "{} is a folder, not a picture.";
// {} are the file's name and the recogniser's words.
// This build recognises words with tesseract.
inline constexpr base::Worded kRunFaileds{
    .on_mac = "Nothing was read: macOS could not read the words in {} ({}).",
    .on_linux =
        "Nothing was read: tesseract, this computer's text recognition, could not read the words in {} "
        "({})."};
inline constexpr std::string_view kRunFailed = kRunFaileds.here();
inline constexpr std::string_view kNotAPicture = "Nothing was read: {} could not be opened as a picture.";
// {} are the file's name and the place (this Mac).
inline constexpr std::string_view kRead = "Read the words in {}, recognised on this {}.";
// {} are the place twice, then the Korean suffix (or nothing).
inline constexpr base::Worded kNotes{
    .on_mac =
        "The words in the picture, line by line as they are read, recognised on this {} \u2014 none of "
        "it left the {}. Recognised words can hold a mistake. How it looks (its layout, what it shows) "
        "is seen: See it.{}",
    .on_linux =
        "The words in the picture, line by line as they are read, recognised by tesseract on this {} "
        "\u2014 none of it left the {}. Recognised words can hold a mistake. How it looks (its layout, "
        "what it shows) is seen: See it.{}"};
inline constexpr std::string_view kNote = kNotes.here();
inline constexpr std::string_view kNoWords = "Read {}: it has no words in it.";
// {} are the file's name and the Korean suffix.
inline constexpr std::string_view kNoWordsNote =
    "{} has no words in it \u2014 See it to know what it shows.{}";
// {} is the most characters shown.
inline constexpr std::string_view kCut = "Showing the first {} characters of its words.";
// Korean is read here as far as tesseract's Korean data is installed.
inline constexpr base::Worded kNoKoreans{
    .on_mac =
        " This Mac's text recognition has no Korean (macOS 13 and later have it), so Korean words in it "
        "are not read.",
    .on_linux =
        " This computer's text recognition has no Korean (its tesseract has no Korean data installed), "
        "so Korean words in it are not read."};
inline constexpr std::string_view kNoKorean = kNoKoreans.here();
inline constexpr base::Worded kPlaces{.on_mac = "Mac", .on_linux = "computer"};
inline constexpr std::string_view kPlace = kPlaces.here();

// The most characters (code points) of recognised words one answer holds.
inline constexpr std::size_t kMostShown = 100'000;
// How long one picture may take to be read.
inline constexpr std::chrono::milliseconds kLimit = std::chrono::seconds{90};
// A picture's longer side as it is read, in pixels at most: a photograph's words are still legible, and a
// larger one would take minutes.
inline constexpr std::uint32_t kLongestRead = 6000;
// What this computer's recognition should have beside the member's own languages.
inline constexpr std::string_view kAlsoWanted[] = {"ko-KR", "en-US"};

// The languages asked for, and those of `kAlsoWanted` the recognition does not have.
struct Languages {
    std::vector<std::string> use;
    std::vector<std::string> missing;
};
// For each wanted code, the supported one that matches it best: the same code, else the same language and
// second part, else the same language; each once, in the wanted order.
Languages choose_languages(const std::vector<std::string>& supported, const std::vector<std::string>& wanted);
// Whether a language is written in a script a Latin reading drops (Korean, Japanese, Chinese, Cyrillic, Thai,
// Arabic).
bool is_wide(std::string_view code);

// The languages a picture is read in: the member's own and `kAlsoWanted`, as this computer's recognition has
// them, those in wide scripts first (Korean with English reads both; English with Korean drops the Korean
// letters).
Languages languages();

// The lines of a bitmap read in `use`, as {t, x, y, w, h, dx, dy} in the picture's own coordinates (0 to 1,
// from the bottom left); or the recogniser's words.
std::expected<base::Json, std::string> lines_of(const ::mac::Bitmap& bitmap,
                                                const std::vector<std::string>& use,
                                                std::chrono::milliseconds limit);

// The texts of the rows of recognised lines ({t, x, y, w, h, dx, dy} as `lines_of` gives them), top to bottom
// as the text runs, the lines of one row left to right and two spaces apart. Blank lines are dropped.
std::vector<std::string> in_reading_order(const base::Json& lines);

// The file's name as text; empty when the path has none.
std::string leaf(const std::filesystem::path& path);

// The text cut to its first `kMostShown` characters, and whether it was cut.
std::pair<std::string, bool> clipped(std::string_view text);

// The Korean sentence when a `missing` list holds "ko-KR", else nothing.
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
