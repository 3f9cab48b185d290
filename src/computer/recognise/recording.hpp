// The words said in a recording, heard by the computer's own speech recognition and set out in timed
// stretches. One read covers at most ten minutes from its offset, taken out of the file a minute at a time
// (with `avconvert` on a Mac, `ffmpeg` here) and heard piece by piece; a longer recording is read in several
// acts, each answer saying where to go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/wording.hpp"
#include "computer/recognise/speech.hpp"

namespace computer {
class Computer;
}

namespace computer::recognise {

// {} is the file's name.
inline constexpr std::string_view kFolderNotRecording = "{} is a folder, not a recording.";
inline constexpr std::string_view kNotARecording = "Nothing was read: {} could not be opened as a recording.";
inline constexpr std::string_view kNoSound = "Nothing was read: {} has no sound, so it has no words to hear.";
// {} are the file's name, its length as a clock and the offset asked for.
inline constexpr std::string_view kPastTheEnd =
    "Nothing was read: {} is {} long, and offset={} is past its end.";
// {} is the system's words.
inline constexpr std::string_view kNoScratch = "Nothing was read: {}";
// {} is the file's name.
inline constexpr base::Worded kNotTakenOuts{
    .on_mac = "Nothing was read: the sound of {} could not be taken out on this Mac.",
    .on_linux = "Nothing was read: the sound of {} could not be taken out on this computer."};
inline constexpr std::string_view kNotTakenOut = kNotTakenOuts.here();
// {} are the file's name and the two clocks the words were heard between.
inline constexpr base::Worded kHeards{
    .on_mac = "Read {}: its words from {} to {}, heard on this Mac.",
    .on_linux = "Read {}: its words from {} to {}, heard on this computer."};
inline constexpr std::string_view kHeard = kHeards.here();
// {} are the locale's identifier and the no-words sentence (or nothing). This computer's recogniser,
// PocketSphinx, hears English alone and tells its own odds of each word, which mark the words it doubts.
inline constexpr base::Worded kHeardNotes{
    .on_mac =
        "Its words, heard on this Mac by its own speech recognition, on the device, in {} \u2014 none of the "
        "recording left the Mac. Each stretch is led by when it is said ([hh:mm:ss] from the start). Heard "
        "words can hold a mistake.{}",
    .on_linux =
        "Its words, heard on this computer by PocketSphinx, which hears English only ({}) \u2014 none of the "
        "recording left the computer. Each stretch is led by when it is said ([hh:mm:ss] from the start). "
        "Heard words can hold a mistake, and PocketSphinx is less sure than a person's ear: a word it gives "
        "less than even odds is marked (?). Words said in another language come out as English words nobody "
        "said.{}"};
inline constexpr std::string_view kHeardNote = kHeardNotes.here();
// {} are the two clocks.
inline constexpr std::string_view kNoWordsHeard = " No words were heard from {} to {}.";
// {} are the clocks from, to and of the whole length, then the offset to go on from.
inline constexpr std::string_view kPortion =
    "Heard {} to {} of {}. This is a PORTION of the recording, not all of it \u2014 do not answer as though "
    "you "
    "have heard the rest. To continue, call Read again with offset={}.";
// {} are the clocks from, to and of the whole length.
inline constexpr std::string_view kToTheEnd = "Heard {} to {} of {} (the end of the recording).";
// {} is the file's name.
inline constexpr std::string_view kDenied =
    "Nothing was read: macOS is not letting wenlox use speech recognition, which hears {} on this Mac. They "
    "turn it on in System Settings \u203a Privacy & Security \u203a Speech Recognition.";
// This build has no speech recogniser, which the Mac counts as restricted.
inline constexpr base::Worded kRestricteds{
    .on_mac =
        "Nothing was read: speech recognition is restricted on this Mac (by its administrator or Screen "
        "Time), so {} cannot be heard here.",
    .on_linux = "Nothing was read: this computer has no speech recognition, so {} cannot be heard here."};
inline constexpr std::string_view kRestricted = kRestricteds.here();
inline constexpr std::string_view kAsking =
    "Nothing was read: macOS is asking them whether wenlox may use speech recognition. Once they answer, "
    "read "
    "{} again.";

// The scratch folder of one piece, in the member's temporary folder ({} is a new UUID), and the piece's file
// in it: AAC from `avconvert`, the recogniser's 16 kHz mono 16-bit samples from `ffmpeg`.
inline constexpr std::string_view kHearFolder = "wenlox-hear-{}";
inline constexpr std::string_view kPieceFile = "piece.m4a";
inline constexpr std::string_view kSamplesFile = "piece.raw";
// ffmpeg's readers of the kinds a recording comes in (mp3, m4a, wav, aif, aiff, aac, caf, flac, mp4, m4v,
// mov): a file that is none of them (a playlist named x.mp3) leads it to no other file or address.
inline constexpr std::string_view kRecordingFormats = "mp3,mov,wav,aiff,aac,caf,flac";

// The longest piece heard at once, the most of a recording one read covers, the time one read may take and
// the time `avconvert` has to take a piece out.
inline constexpr double kPieceSeconds = 60;
inline constexpr double kWindowSeconds = 600;
inline constexpr std::chrono::seconds kBudget{80};
inline constexpr std::chrono::seconds kTakeOutLimit{30};
// A stretch ends at a pause this long, or once it has run this long from its start.
inline constexpr double kPause = 1.5;
inline constexpr double kLongestStretch = 30;
// A word the recogniser gives odds below these is marked as one it doubts.
inline constexpr double kDoubted = 0.5;
inline constexpr std::string_view kDoubtMark = "(?)";

// Seconds as hours, minutes and seconds ("00:01:05"), each at least two digits, from the whole seconds
// below the value; a negative value counts as 0, and hours are not limited to two digits.
std::string clock(double seconds);

// The words as lines of speech: each stretch of words said without a long pause, led by when it begins
// ("[00:00:03] the words"), a word the recogniser doubts marked ("words(?)"). Blank words are skipped.
std::vector<std::string> stretches(const std::vector<Said>& words);

// Adds a piece's words to those heard so far, their times moved by where the piece starts in the recording.
void heard(std::vector<Said>& so_far, const std::vector<Said>& piece, double start);

// How the piece from `start` for `seconds` is taken out of `source` into `folder`: by `avconvert` where this
// computer has it (a Mac), else by `ffmpeg`; the program, its arguments and the piece's file.
struct TakeOut {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::filesystem::path piece;
};
TakeOut taking_out(const std::filesystem::path& source, const std::filesystem::path& folder, double start,
                   double seconds);

// The refusal for a permission other than allowed: the reason `speech` when the member denied it (the
// answer then names the Speech Recognition pane), `no_means` when it is restricted, none while macOS asks.
std::string not_hearing(int status, std::string_view leaf);

// ComputerReadFile of a recording at `path` (as the act gives it) in the granted folders, from `offset`
// seconds: its words, recorded in the read map and witnessed; or the refusal.
std::expected<base::Json, std::string> recording(Computer& computer, const std::vector<std::string>& folders,
                                                 std::string_view path, std::uint64_t offset,
                                                 base::Clock& watch = base::system_clock(),
                                                 base::proc::Limit take_out = kTakeOutLimit);

// The words of a recording at a path already accepted, from `offset` seconds; neither recorded in the read
// map nor witnessed (a kept part's copy reads so).
std::expected<base::Json, std::string> recording_at(Computer& computer, const std::filesystem::path& path,
                                                    std::uint64_t offset,
                                                    base::Clock& watch = base::system_clock(),
                                                    base::proc::Limit take_out = kTakeOutLimit);

}  // namespace computer::recognise
