// This build's speech recognition, over the real programs and libraries: PocketSphinx in the media module
// hears the words of sound already taken out, with when each is said and its odds, and ffprobe measures a
// recording, reading nothing but the kinds a recording comes in.
#include "mac/linux/speech.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/proc.hpp"
#include "mac/linux/media/module.hpp"
#include "support/media_files.hpp"
#include "support/stand_ins.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one hearing told.
struct Told {
    std::optional<std::vector<mac::Said>> words;
    std::optional<mac::HearingError> error;
};

Told heard_by(mac::Speech& speech, const fs::path& sound) {
    Told told;
    const auto hearing = speech.hear(sound, [&](const std::optional<mac::Transcript>& result,
                                                const std::optional<mac::HearingError>& error) {
        if (result && result->final) told.words = result->words;
        if (error) told.error = error;
    });
    EXPECT_TRUE(hearing);
    return told;
}

TEST(SpeechHere, PocketSphinxHearsEnglishWordsWithWhenEachIsSaidAndItsOdds) {
    const std::unique_ptr<mac::Speech> sphinx{wenlox_media_speech()};
    EXPECT_TRUE(sphinx->recogniser());
    EXPECT_EQ(sphinx->status(), mac::kAllowed);
    EXPECT_EQ(sphinx->language(), "en-US");

    test_support::TempDir dir;
    const fs::path said = test_support::write_file(
        dir.path() / "said.raw",
        test_support::samples_of(test_support::spoken({{1.5, "The weather is nice today."}}, 4)));
    const Told told = heard_by(*sphinx, said);
    ASSERT_TRUE(told.words) << (told.error ? told.error->description : "nothing told");
    std::vector<std::string> words;
    for (const mac::Said& word : *told.words) {
        words.push_back(word.text);
        EXPECT_GE(word.confidence, 0) << word.text;
        EXPECT_LE(word.confidence, 1) << word.text;
        EXPECT_GT(word.length, 0) << word.text;
    }
    EXPECT_EQ(words, (std::vector<std::string>{"the", "weather", "is", "nice", "today"}));
    // Timed from the file's first sample: said from 1.5 s on, one after the other, within the phrase.
    EXPECT_NEAR(told.words->front().at, 1.5, 0.3);
    for (std::size_t i = 1; i < told.words->size(); ++i)
        EXPECT_GE((*told.words)[i].at, (*told.words)[i - 1].at + (*told.words)[i - 1].length - 0.011);
    EXPECT_LT(told.words->back().at + told.words->back().length, 3.5);

    // Silence has no words; what is no sound file is said to be so.
    const fs::path silence = test_support::write_file(dir.path() / "silence.raw", std::string(64'000, '\0'));
    EXPECT_EQ(heard_by(*sphinx, silence).words, std::vector<mac::Said>{});
    const Told missing = heard_by(*sphinx, dir.path() / "missing.raw");
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->description, "the sound to hear cannot be read");
    EXPECT_FALSE(heard_by(*sphinx, dir.path()).words);
}

TEST(SpeechHere, FfprobeMeasuresARecordingAndReadsNothingButTheKindsOfOne) {
    const auto speech = mac::speech_over(std::unique_ptr<mac::Speech>(wenlox_media_speech()));
    test_support::TempDir dir;
    const fs::path talk =
        test_support::write_file(dir.path() / "talk.wav", test_support::spoken({{0.5, "Hello."}}, 3));
    const fs::path film = dir.path() / "film.mp4";
    ASSERT_TRUE(base::proc::run({.program = "/usr/bin/ffmpeg",
                                 .args = {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=64x64:d=2",
                                          "-an", film.string()},
                                 .limit = 60s})
                    .ok());
    // A playlist dressed as a recording would lead a reader to the file it names.
    const fs::path playlist =
        test_support::write_file(dir.path() / "list.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n" +
                                                              talk.string() + "\n#EXT-X-ENDLIST\n");
    struct Case {
        const char* what;
        fs::path file;
        int kind;
        double seconds;
    };
    const std::vector<Case> cases = {
        {"a recording", talk, mac::kSound, 3},
        {"a film without sound", film, mac::kNoSound, 2},
        {"words named as a recording", test_support::write_file(dir.path() / "words.mp3", "plain words"),
         mac::kNotARecording, 0},
        {"a playlist named as a recording", playlist, mac::kNotARecording, 0},
        {"nothing there", dir.path() / "gone.mp3", mac::kNotARecording, 0},
    };
    for (const auto& c : cases) {
        const mac::Length measured = speech->length(c.file);
        EXPECT_EQ(measured.kind, c.kind) << c.what;
        EXPECT_NEAR(measured.seconds, c.seconds, 0.05) << c.what;
    }
}

}  // namespace
