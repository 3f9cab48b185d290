#include "computer/recognise/recording.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/agent/perform.hpp"
#include "computer/core/computer.hpp"
#include "mac/temporary.hpp"
#include "support/fake_speech.hpp"
#include "support/faked.hpp"
#include "support/granted_home.hpp"
#include "support/media_files.hpp"
#include "support/raw_zip.hpp"
#include "support/stand_ins.hpp"

namespace computer::recognise {
namespace {

using namespace std::chrono_literals;
using base::Json;
using test_support::FakeSpeech;
namespace fs = std::filesystem;

std::vector<std::string> keys_of(const Json& answer) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items())
        keys.push_back(key);
    return keys;
}

TEST(SpeechClock, HoursMinutesAndSecondsFromTheWholeSecondsBelow) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "00:00:00"},  {59.9, "00:00:59"},    {3725.9, "01:02:05"},
        {-3, "00:00:00"}, {360000, "100:00:00"}, {600, "00:10:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(clock(seconds), text) << seconds;
}

TEST(SpeechStretches, WordsSaidWithoutALongPauseMakeOneLine) {
    struct Case {
        const char* what;
        std::vector<Said> words;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"1.4 s after the last word ends stays in the line",
         {{"Good", 1, 0.5}, {"morning", 2.9, 0.5}},
         {"[00:00:01] Good morning"}},
        {"a gap of 1.5 s starts a new line",
         {{"Good", 1, 0.5}, {"morning", 3, 0.5}, {"all", 6, 0.5}},
         {"[00:00:01] Good", "[00:00:03] morning", "[00:00:06] all"}},
        {"a stretch reaching 30 s from its start starts a new one",
         {{"one", 10, 1}, {"two", 11, 19}, {"three", 30, 9.5}, {"four", 40, 1}},
         {"[00:00:10] one two three", "[00:00:40] four"}},
        {"blank words are skipped and the others trimmed",
         {{" so ", 62, 0.5}, {"  ", 62.6, 0.2}, {"", 70, 1}, {"\u00a0it\ngoes ", 63, 0.5}},
         {"[00:01:02] so it\ngoes"}},
        {"a word the recogniser gives less than even odds is marked, one at even odds is not",
         {{"please", 2, 0.3, 0.49}, {"open", 2.4, 0.3, 0.5}, {"window", 8, 0.5, 0.1}},
         {"[00:00:02] please(?) open", "[00:00:08] window(?)"}},
        {"no words, no lines", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stretches(c.words), c.lines) << c.what;
}

TEST(SpeechStretches, APiecesWordsAreTimedFromTheStartOfTheRecordingWithTheirOdds) {
    std::vector<Said> so_far = {{"a", 1, 1}};
    heard(so_far, {{"b", 2, 0.5, 0.25}}, 60);
    EXPECT_EQ(so_far, (std::vector<Said>{{"a", 1, 1}, {"b", 62, 0.5, 0.25}}));
}

TEST(NotHearing, EachPermissionSaysWhyWithItsReason) {
    struct Case {
        int status;
        std::string reason;  // empty: none
        std::string receipt;
    };
    const std::vector<Case> cases = {
        {1, "speech",
         "Nothing was done: this needs speech recognition, which this computer does not have \u2014 tell "
         "them so in one line."},
        {2, "no_means",
         "Nothing was read: this computer has no speech recognition, so a.mp3 cannot be heard here."},
        {0, "",
         "Nothing was read: macOS is asking them whether wenlox may use speech recognition. Once they "
         "answer, "
         "read a.mp3 again."},
    };
    for (const auto& c : cases) {
        const Json answer = acts::fail(not_hearing(c.status, "a.mp3"));
        EXPECT_EQ(answer["receipt"], c.receipt) << c.status;
        EXPECT_EQ(answer["record"].value("reason", ""), c.reason) << c.status;
    }
    EXPECT_EQ(
        acts::plain(not_hearing(1, "a.mp3")).text,
        "Nothing was read: macOS is not letting wenlox use speech recognition, which hears a.mp3 on this "
        "Mac. They turn it on in System Settings \u203a Privacy & Security \u203a Speech Recognition.");
}

// The recording is handed to the program that takes its pieces out as the file the guard held, reached
// through this process's descriptor, never by its name.
bool through_held_recording(const std::string& source) {
    return source.starts_with(fmt::format("/proc/{}/fd/", ::getpid()));
}

// A member's home holding talk.m4a, a private temporary folder, a fake recogniser that hears silence, and the
// stand-in `avconvert` writing the piece it is asked for.
class RecordingWords : public testing::Test, protected test_support::GrantedHome {
protected:
    RecordingWords() : GrantedHome({""}) {
        talk_ = test_support::write_file(home_ / "talk.m4a", "recording bytes");
        fs::create_directory(scratch_);
        fs::permissions(scratch_, fs::perms::owner_all);
        stand_in_.answer({{.write = "--output", .file = "piece bytes"}});
        speech_->hearings = {FakeSpeech::failing(1110, "No speech detected")};
    }
    std::expected<Json, std::string> reads(std::uint64_t offset = 0, std::string_view path = "~/talk.m4a") {
        return recording(computer_, computer_.snapshot().folders, path, offset, clock_, limit_);
    }
    // The --start and --duration of each piece taken out.
    std::vector<std::pair<std::string, std::string>> pieces() const {
        std::vector<std::pair<std::string, std::string>> taken;
        for (const auto& call : stand_in_.calls())
            taken.emplace_back(call.at(7), call.at(9));
        return taken;
    }
    std::vector<std::string> left() const { return test_support::names_in(scratch_); }
    bool known() const { return computer_.read().find(talk_.string()).has_value(); }

    const fs::path scratch_ = home_ / ".scratch";
    fs::path talk_;
    test_support::StandIn stand_in_{{"avconvert"}};
    test_support::Faked<::mac::Speech, FakeSpeech> speech_;
    ::mac::Installed<::mac::Temporary> temporary_{
        ::mac::temporary_over({.tmpdir = scratch_.string(), .shared = "/nonexistent", .uid = ::geteuid()})};
    base::ManualClock clock_;
    base::proc::Limit limit_ = kTakeOutLimit;
};

TEST_F(RecordingWords, AThreeMinuteRecordingIsHeardInThreePiecesAndReadWhole) {
    speech_->hearings = {FakeSpeech::saying({{"Hello", 1, 0.5}, {"there", 2.5, 0.4}, {" ", 3, 0.1}}),
                         FakeSpeech::saying({{"again", 5, 0.5}}),
                         FakeSpeech::failing(1110, "No speech detected")};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();

    const auto calls = stand_in_.calls();
    ASSERT_EQ(calls.size(), 3u);
    std::set<fs::path> folders;
    for (const auto& call : calls) {
        ASSERT_EQ(call.size(), 10u);
        EXPECT_EQ((std::vector<std::string>{call[0], call[1], call[2], call[4]}),
                  (std::vector<std::string>{"--preset", "PresetAppleM4A", "--source", "--output"}));
        EXPECT_TRUE(through_held_recording(call[3])) << call[3];
        const fs::path output = call[5];
        EXPECT_EQ(output.filename(), "piece.m4a");
        EXPECT_EQ(output.parent_path().parent_path(), scratch_);
        EXPECT_TRUE(output.parent_path().filename().string().starts_with("wenlox-hear-"));
        folders.insert(output.parent_path());
        EXPECT_EQ(call[6], "--start");
        EXPECT_EQ(call[8], "--duration");
    }
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_EQ(pieces(), (std::vector<std::pair<std::string, std::string>>{
                            {"0.000", "60.000"}, {"60.000", "60.000"}, {"120.000", "60.000"}}));
    EXPECT_EQ(speech_->heard_bytes, std::vector<std::string>(3, "piece bytes"));

    EXPECT_EQ(keys_of(*answer),
              (std::vector<std::string>{"success", "receipt", "content", "note", "witness"}));
    EXPECT_EQ((*answer)["receipt"],
              "Read talk.m4a: its words from 00:00:00 to 00:03:00, heard on this computer.");
    EXPECT_EQ((*answer)["content"], "[00:00:01] Hello there\n[00:01:05] again");
    EXPECT_EQ(
        (*answer)["note"],
        "Its words, heard on this computer by PocketSphinx, which hears English only (en-US) \u2014 none "
        "of the recording left the computer. Each stretch is led by when it is said ([hh:mm:ss] from the "
        "start). Heard words can hold a mistake, and PocketSphinx is less sure than a person's ear: a "
        "word it gives less than even odds is marked (?). Words said in another language come out as "
        "English words nobody said.");
    EXPECT_EQ((*answer)["witness"].size(), 1u);
    EXPECT_TRUE((*answer)["witness"][0]["after"].is_null());
    EXPECT_TRUE(known());
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(RecordingWords, ALongRecordingIsReadTenMinutesAtATime) {
    struct Case {
        double length;
        std::uint64_t offset;
        std::size_t pieces;
        std::vector<std::string> keys;  // between `note` and `witness`
        Json paging;
        std::string last_duration;
    };
    const std::vector<std::string> on = {"truncated", "offset", "total_seconds", "next_offset", "message"};
    const std::vector<std::string> to_the_end = {"truncated", "offset", "total_seconds", "message"};
    const std::vector<Case> cases = {
        {1800,
         0,
         10,
         on,
         {{"truncated", true},
          {"offset", 0},
          {"total_seconds", 1800},
          {"next_offset", 600},
          {"message",
           "Heard 00:00:00 to 00:10:00 of 00:30:00. This is a PORTION of the recording, not all of it \u2014 "
           "do "
           "not answer as though you have heard the rest. To continue, call Read again with offset=600."}},
         "60.000"},
        {1800,
         1500,
         5,
         to_the_end,
         {{"truncated", true},
          {"offset", 1500},
          {"total_seconds", 1800},
          {"message", "Heard 00:25:00 to 00:30:00 of 00:30:00 (the end of the recording)."}},
         "60.000"},
        {90.5,
         30,
         2,
         to_the_end,
         {{"truncated", true},
          {"offset", 30},
          {"total_seconds", 91},
          {"message", "Heard 00:00:30 to 00:01:30 of 00:01:30 (the end of the recording)."}},
         "0.500"},
    };
    for (const auto& c : cases) {
        speech_->measured = {::mac::kSound, c.length};
        stand_in_.answer({{.write = "--output", .file = "piece bytes"}});
        const auto before = stand_in_.calls().size();
        const auto answer = reads(c.offset);
        ASSERT_TRUE(answer) << answer.error();
        const auto taken = pieces();
        ASSERT_EQ(taken.size() - before, c.pieces) << c.offset;
        EXPECT_EQ(taken[before].first, fmt::format("{:.3f}", double(c.offset)));
        EXPECT_EQ(taken.back().second, c.last_duration);
        std::vector<std::string> keys = {"success", "receipt", "content", "note"};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        keys.push_back("witness");
        EXPECT_EQ(keys_of(*answer), keys) << c.offset;
        for (const auto& [key, value] : c.paging.items())
            EXPECT_EQ((*answer)[key], value) << key;
    }
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(RecordingWords, SilenceIsReadAsNoWords) {
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["success"], true);
    EXPECT_EQ((*answer)["content"], "");
    EXPECT_TRUE((*answer)["note"].get<std::string>().ends_with(
        "English words nobody said. No words were heard from 00:00:00 to 00:03:00."));
}

TEST_F(RecordingWords, AnOffsetAtOrPastTheEndIsRefused) {
    for (const std::uint64_t offset : {180u, 181u}) {
        EXPECT_EQ(
            reads(offset),
            std::unexpected(fmt::format(
                "Nothing was read: talk.m4a is 00:03:00 long, and offset={} is past its end.", offset)));
    }
    EXPECT_TRUE(stand_in_.calls().empty());
    EXPECT_FALSE(known());
}

TEST_F(RecordingWords, APieceThatFailsEndsTheReadWithWhatWasHeard) {
    speech_->hearings = {FakeSpeech::saying({{"first", 2, 1}}), FakeSpeech::failing(203, "Retry")};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stand_in_.calls().size(), 2u);
    EXPECT_EQ((*answer)["receipt"],
              "Read talk.m4a: its words from 00:00:00 to 00:01:00, heard on this computer.");
    EXPECT_EQ((*answer)["content"], "[00:00:02] first");
    EXPECT_EQ((*answer)["next_offset"], 60);
    EXPECT_EQ((*answer)["total_seconds"], 180);
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(RecordingWords, AFirstPieceThatFailsIsTheAnswer) {
    struct Case {
        const char* what;
        test_support::Answer avconvert;
        std::vector<FakeSpeech::Play> hearings;
        std::string refusal;
    };
    const std::string not_taken_out =
        "Nothing was read: the sound of talk.m4a could not be taken out on this computer.";
    const std::vector<Case> cases = {
        {"the recogniser stops",
         {.write = "--output", .file = "piece"},
         {FakeSpeech::failing(203, "Retry")},
         "Nothing was read: this computer's speech recognition (PocketSphinx) stopped (Retry)."},
        {"avconvert fails", {.exit = 1, .err = "no such preset"}, {}, not_taken_out},
        {"avconvert writes nothing", {}, {}, not_taken_out},
        {"avconvert writes the piece but fails",
         {.exit = 3, .write = "--output", .file = "piece"},
         {},
         not_taken_out},
    };
    for (const auto& c : cases) {
        stand_in_.answer({c.avconvert});
        speech_->hearings = c.hearings;
        EXPECT_EQ(reads(), std::unexpected(c.refusal)) << c.what;
        EXPECT_EQ(left(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_FALSE(known());
}

TEST_F(RecordingWords, SlowPiecesStopAtTheBudget) {
    // Each piece takes 30 s: after the second the read has run 60 s and the last piece 30 s more.
    const auto slow = [this](const ::mac::Heard& heard) {
        clock_.advance(30s);
        heard(::mac::Transcript{true, {{"word", 1, 0.5}}}, std::nullopt);
    };
    speech_->measured = {::mac::kSound, 1800};
    speech_->hearings = {slow};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(pieces().size(), 2u);
    EXPECT_EQ((*answer)["content"], "[00:00:01] word\n[00:01:01] word");
    EXPECT_EQ((*answer)["next_offset"], 120);

    // 20 s a piece: 20 + 20, 40 + 20, 60 + 20 go on (80 is not over), 80 + 20 does not.
    speech_->hearings = {[this](const ::mac::Heard& heard) {
        clock_.advance(20s);
        heard({}, ::mac::HearingError{1110, ""});
    }};
    const auto before = pieces().size();
    const auto budget = reads();
    ASSERT_TRUE(budget) << budget.error();
    EXPECT_EQ(pieces().size() - before, 4u);
    EXPECT_EQ((*budget)["next_offset"], 240);
}

TEST_F(RecordingWords, AnAvconvertThatNeverEndsIsKilledAtItsLimit) {
    limit_ = 200ms;
    stand_in_.answer({{.hang = true}});
    EXPECT_EQ(reads(),
              std::unexpected(std::string(
                  "Nothing was read: the sound of talk.m4a could not be taken out on this computer.")));
    EXPECT_EQ(left(), std::vector<std::string>{});
}

TEST_F(RecordingWords, WhatCannotBeHeardIsRefusedBeforeAnythingIsTakenOut) {
    fs::create_directory(home_ / "old.mov");
    struct Case {
        const char* what;
        std::string path = "~/talk.m4a";
        int status = ::mac::kAllowed;
        std::expected<std::string, ::mac::NoLanguage> locale = std::string("en-US");
        ::mac::Length measured = {::mac::kSound, 180};
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {.what = "a folder", .path = "~/old.mov", .refusal = "old.mov is a folder, not a recording."},
        {.what = "denied", .status = ::mac::kDenied, .refusal = not_hearing(::mac::kDenied, "talk.m4a")},
        {.what = "restricted",
         .status = ::mac::kRestricted,
         .refusal = not_hearing(::mac::kRestricted, "talk.m4a")},
        {.what = "not on the device",
         .locale = std::unexpected(::mac::NoLanguage{::mac::Unheard::not_on_device, "cy-GB"}),
         .refusal = fmt::format(fmt::runtime(mac::kNotOnDevice), "cy-GB")},
        {.what = "not a recording",
         .measured = {::mac::kNotARecording, 0},
         .refusal = "Nothing was read: talk.m4a could not be opened as a recording."},
        {.what = "no sound",
         .measured = {::mac::kNoSound, 60},
         .refusal = "Nothing was read: talk.m4a has no sound, so it has no words to hear."},
    };
    for (const auto& c : cases) {
        speech_->now = c.status;
        speech_->locale = c.locale;
        speech_->measured = c.measured;
        EXPECT_EQ(reads(0, c.path), std::unexpected(c.refusal)) << c.what;
    }
    EXPECT_TRUE(stand_in_.calls().empty());
    EXPECT_EQ(speech_->asked, 0);
    EXPECT_EQ(test_support::names_in(home_), (std::vector<std::string>{".scratch", "old.mov", "talk.m4a"}));
    EXPECT_FALSE(known());
}

TEST_F(RecordingWords, APromptAnsweredInTimeLetsTheSameReadGoOn) {
    speech_->now = ::mac::kNotAnswered;
    struct Case {
        std::optional<int> answer;  // none: the member does not answer
        bool read;
    };
    for (const auto& c : {Case{::mac::kAllowed, true}, Case{std::nullopt, false}}) {
        std::jthread member;
        speech_->prompt = [&](std::function<void(int)> answered) {
            member = std::jthread([&, answered = std::move(answered)] {
                ASSERT_TRUE(clock_.await_waiting(1));
                clock_.advance(c.answer ? 100s : 120s);
                if (c.answer) answered(*c.answer);
            });
        };
        const auto answer = reads();
        EXPECT_EQ(answer.has_value(), c.read);
        if (!c.read) {
            EXPECT_EQ(answer, std::unexpected(not_hearing(::mac::kNotAnswered, "talk.m4a")));
        }
    }
    EXPECT_EQ(speech_->asked, 2);
}

TEST_F(RecordingWords, TheDispatcherAndTheKeptReaderComeHereAndOnlyTheActIsRecorded) {
    // An archive's entry is heard from a copy, which goes with its pieces; nothing enters the read map.
    test_support::write_raw_zip(home_ / "R.zip", {{.name = "old/talk.m4a", .data = "then"}});
    const Json kept = agent::perform(
        computer_,
        {{"name", "ComputerReadFile"}, {"arguments", {{"path", "~/R.zip/old/talk.m4a"}, {"offset", 120}}}});
    EXPECT_EQ(kept["receipt"], "Read old/talk.m4a in R.zip.");
    EXPECT_EQ(kept["offset"], 120);
    EXPECT_FALSE(kept.contains("witness"));
    const fs::path copy = stand_in_.calls().at(0).at(3);
    EXPECT_EQ(copy.filename(), "talk.m4a");
    EXPECT_TRUE(copy.parent_path().filename().string().starts_with("wenlox-see-"));
    EXPECT_EQ(left(), std::vector<std::string>{});
    EXPECT_FALSE(computer_.read().find((home_ / "R.zip").string()));
    EXPECT_FALSE(computer_.read().find(copy.string()));

    const Json answer = agent::perform(
        computer_, {{"name", "ComputerReadFile"}, {"arguments", {{"path", "~/talk.m4a"}, {"offset", 60}}}});
    EXPECT_EQ(answer["receipt"],
              "Read talk.m4a: its words from 00:01:00 to 00:03:00, heard on this computer.");
    EXPECT_FALSE(answer.contains("record"));
    EXPECT_TRUE(known());
}

TEST_F(RecordingWords, WithoutAvconvertFfmpegTakesOutTheSamplesTheRecogniserHears) {
    const base::tools::Pointed no_avconvert{"avconvert", ""};
    const base::tools::Pointed ffmpeg{"ffmpeg", test_support::stand_in("record-args")};
    stand_in_.answer({{.write = "-1", .file = "samples"}});
    speech_->measured = {::mac::kSound, 90};
    speech_->hearings = {FakeSpeech::saying({{"hello", 1, 0.5}})};
    const auto answer = reads();
    ASSERT_TRUE(answer) << answer.error();

    const auto calls = stand_in_.calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> pieces = {{"0.000", "60.000"},
                                                                     {"60.000", "30.000"}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const fs::path piece = calls[i].back();
        EXPECT_EQ(piece.filename(), "piece.raw");
        EXPECT_EQ(piece.parent_path().parent_path(), scratch_);
        EXPECT_TRUE(piece.parent_path().filename().string().starts_with("wenlox-hear-"));
        // The piece from its start for its length, of the recording's first sound track, as 16 kHz mono
        // samples; read from files alone, and only as the kinds a recording comes in.
        const auto after = [&](std::string_view flag) {
            const auto found = std::ranges::find(calls[i], flag);
            return found != calls[i].end() && found + 1 != calls[i].end() ? *(found + 1) : std::string();
        };
        EXPECT_EQ(std::pair(after("-ss"), after("-t")), pieces[i]);
        EXPECT_TRUE(through_held_recording(after("-i"))) << after("-i");
        EXPECT_EQ(after("-map"), "0:a:0");
        EXPECT_EQ((std::vector{after("-ac"), after("-ar"), after("-f")}),
                  (std::vector<std::string>{"1", "16000", "s16le"}));
        EXPECT_EQ(after("-protocol_whitelist"), "file");
        EXPECT_EQ(after("-format_whitelist"), "mp3,mov,wav,aiff,aac,caf,flac");
        EXPECT_EQ(after("-n"), piece.string());
    }
    EXPECT_EQ(speech_->heard_bytes, std::vector<std::string>(2, "samples"));
    EXPECT_EQ((*answer)["content"], "[00:00:01] hello\n[00:01:01] hello");
    EXPECT_EQ(left(), std::vector<std::string>{});
}

// This build's own speech recognition, whole: ffprobe measures the recording, ffmpeg takes its pieces out and
// PocketSphinx hears them, on a recording espeak-ng speaks known words into.
class SpeechOnThisBuild : public testing::Test, protected test_support::GrantedHome {
protected:
    SpeechOnThisBuild() : GrantedHome({""}) {}
    base::ManualClock clock_;
};

TEST_F(SpeechOnThisBuild, ARecordingIsHeardWithMostOfItsWordsWhereTheyAreSaid) {
    // The last phrase is said past the first minute, in the second piece.
    const std::vector<std::pair<double, std::string>> phrases = {{2.5, "One two three four five."},
                                                                 {20.5, "Please open the window."},
                                                                 {63.5, "The weather is nice today."}};
    test_support::write_file(home_ / "talk.wav", test_support::spoken(phrases, 68));
    // The time the read may take is not this test's: the clock stands still.
    const auto answer = recording(computer_, computer_.snapshot().folders, "~/talk.wav", 0, clock_);
    ASSERT_TRUE(answer) << answer.error();

    EXPECT_EQ((*answer)["receipt"],
              "Read talk.wav: its words from 00:00:00 to 00:01:08, heard on this computer.");
    EXPECT_EQ((*answer)["note"], fmt::format(fmt::runtime(kHeardNote), "en-US", ""));
    EXPECT_FALSE(answer->contains("next_offset"));
    // Each phrase is heard in a stretch of its own that begins when it is said; most of its words are there.
    const std::string content = (*answer)["content"];
    std::map<std::string, std::string> lines;
    for (const std::string_view line : base::text::lines(content))
        if (line.size() > 11) lines[std::string(line.substr(1, 8))] = std::string(line.substr(11));
    std::size_t heard = 0, said = 0;
    const std::vector<std::string> clocks = {"00:00:02", "00:00:20", "00:01:03"};
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        ASSERT_TRUE(lines.contains(clocks[i])) << content;
        std::string words = lines[clocks[i]];
        for (std::size_t mark; (mark = words.find("(?)")) != std::string::npos;)
            words.erase(mark, 3);
        const auto heard_words = base::text::words(words);
        for (const std::string_view spoken_word : base::text::words(phrases[i].second)) {
            std::string word = base::text::ascii_lower(spoken_word);
            std::erase(word, '.');
            ++said;
            if (std::ranges::find(heard_words, word) != heard_words.end()) ++heard;
        }
    }
    RecordProperty("heard", fmt::format("{} of {} words: {}", heard, said, content));
    EXPECT_GT(heard * 4, said * 3) << heard << " of " << said << " words heard in " << content;
    EXPECT_TRUE(computer_.read().find((home_ / "talk.wav").string()).has_value());
}

TEST_F(SpeechOnThisBuild, ARecordingInAnotherLanguageIsAnsweredAsHeardInEnglishOnly) {
    test_support::write_file(
        home_ / "gespräch.wav",
        test_support::spoken({{1, "Guten Morgen. Bitte mach das Fenster auf. Das Wetter ist heute schön."}},
                             8, "de+klatt2"));
    const auto answer = recording(computer_, computer_.snapshot().folders, "~/gespräch.wav", 0, clock_);
    ASSERT_TRUE(answer) << answer.error();
    // PocketSphinx cannot tell it apart: whatever it makes of the words, the answer says it hears English
    // only.
    const std::string note = (*answer)["note"];
    EXPECT_TRUE(
        note.starts_with("Its words, heard on this computer by PocketSphinx, which hears English only "
                         "(en-US)"))
        << note;
    EXPECT_NE(note.find(". Words said in another language come out as English words nobody said."),
              std::string::npos)
        << note;
}

}  // namespace
}  // namespace computer::recognise
