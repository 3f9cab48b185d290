#include "computer/recognise/speech.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_speech.hpp"
#include "support/faked.hpp"
#include "support/ticker.hpp"

namespace computer::recognise::mac {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSpeech;
namespace fs = std::filesystem;

class HearingOnTheMac : public testing::Test {
protected:
    std::expected<std::vector<Said>, std::string> hears() {
        return words("/tmp/piece.m4a", kHearLimit, clock_);
    }

    test_support::Faked<::mac::Speech, FakeSpeech> speech_;
    base::ManualClock clock_;
};

TEST_F(HearingOnTheMac, ThePermissionIsAskedAndAwaitedForTheLimit) {
    struct Case {
        const char* what;
        bool recogniser;
        base::Duration answered_after;  // the clock moves this far before the member answers
        std::optional<int> answer;      // none: the prompt never answers
        int status;
        int asked;
    };
    const std::vector<Case> cases = {
        {"no recogniser counts as restricted, and nobody is asked", false, 0s, ::mac::kAllowed,
         ::mac::kRestricted, 0},
        {"allowed within the limit", true, 119s, ::mac::kAllowed, ::mac::kAllowed, 1},
        {"denied within the limit", true, 5s, ::mac::kDenied, ::mac::kDenied, 1},
        {"no answer for 120 s", true, 120s, std::nullopt, ::mac::kNotAnswered, 1},
        {"a status macOS does not know", true, 0s, 7, ::mac::kNotAnswered, 1},
    };
    for (const auto& c : cases) {
        speech_->has_recogniser = c.recogniser;
        speech_->asked = 0;
        std::jthread member;
        speech_->prompt = [&](std::function<void(int)> answered) {
            member = std::jthread([&, answered = std::move(answered)] {
                ASSERT_TRUE(clock_.await_waiting(1));
                clock_.advance(c.answered_after);
                if (c.answer) answered(*c.answer);
            });
        };
        EXPECT_EQ(ask(kAskLimit, clock_), c.status) << c.what;
        EXPECT_EQ(speech_->asked, c.asked) << c.what;
    }
}

TEST_F(HearingOnTheMac, APromptThatLetsGoOfItsAnswerEndsTheWaitAtOnce) {
    speech_->prompt = [](std::function<void(int)>) {};
    EXPECT_EQ(ask(kAskLimit, clock_), ::mac::kNotAnswered);
}

TEST_F(HearingOnTheMac, TheLanguageOrWhyItIsNotHeard) {
    struct Case {
        std::expected<std::string, ::mac::NoLanguage> given;
        std::expected<std::string, std::string> answer;
    };
    const std::vector<Case> cases = {
        {"en-GB", "en-GB"},
        {std::unexpected(::mac::NoLanguage{::mac::Unheard::no_recognition}),
         std::unexpected("Nothing was read: this computer has no speech recognition.")},
        {std::unexpected(::mac::NoLanguage{::mac::Unheard::no_recogniser}),
         std::unexpected("Nothing was read: speech recognition does not hear this Mac's language.")},
        {std::unexpected(::mac::NoLanguage{::mac::Unheard::not_on_device, "cy-GB"}),
         std::unexpected(
             "Nothing was read: this Mac cannot hear its language (cy-GB) on the device yet \u2014 that "
             "comes with Dictation in it (System Settings \u203a Keyboard \u203a Dictation). Nothing is "
             "sent off the Mac to hear it instead.")},
    };
    for (const auto& c : cases) {
        speech_->locale = c.given;
        EXPECT_EQ(language(), c.answer);
    }
    EXPECT_EQ(speech_->loads, 4);
}

TEST_F(HearingOnTheMac, TheFirstFinalResultSilenceOrErrorIsTheAnswer) {
    const std::vector<Said> said = {{"Hello", 0.5, 0.4}, {"", 1, 0}};
    struct Case {
        const char* what;
        FakeSpeech::Play play;
        std::expected<std::vector<Said>, std::string> answer;
    };
    const std::vector<Case> cases = {
        {"a partial result is passed over; after the final one nothing counts",
         [&](const ::mac::Heard& heard) {
             heard(::mac::Transcript{false, {{"Hel", 0.5, 0.2}}}, std::nullopt);
             heard(::mac::Transcript{true, said}, std::nullopt);
             heard(std::nullopt, ::mac::HearingError{203, "late"});
         },
         said},
        {"no speech found is silence", FakeSpeech::failing(1110, "No speech detected"), std::vector<Said>{}},
        {"any other error stops it with the system's words", FakeSpeech::failing(203, "Retry"),
         std::unexpected(
             "Nothing was read: this computer's speech recognition (PocketSphinx) stopped (Retry).")},
        {"an error without words", FakeSpeech::failing(1, ""),
         std::unexpected("Nothing was read: this computer's speech recognition (PocketSphinx) stopped ().")},
        {"a call with neither result nor error is no answer; the next one is",
         [&](const ::mac::Heard& heard) {
             heard(std::nullopt, std::nullopt);
             heard(::mac::Transcript{true, said}, std::nullopt);
         },
         said},
    };
    for (const auto& c : cases) {
        speech_->hearings = {c.play};
        speech_->heard_bytes.clear();
        EXPECT_EQ(hears(), c.answer) << c.what;
    }
    EXPECT_EQ(speech_->cancelled, 0);
}

TEST_F(HearingOnTheMac, WordsComeFromTheRecognisersOwnQueue) {
    std::jthread queue;
    speech_->hearings = {[&](const ::mac::Heard& heard) {
        queue = std::jthread([this, heard] {
            // Only once the caller waits for it.
            ASSERT_TRUE(clock_.await_waiting(1));
            heard(::mac::Transcript{true, {{"late", 3, 1}}}, std::nullopt);
        });
    }};
    EXPECT_EQ(hears(), (std::vector<Said>{{"late", 3, 1}}));
}

TEST_F(HearingOnTheMac, OfEightAnswersAtOnceOnlyOneCounts) {
    std::vector<std::jthread> queue;
    speech_->hearings = {[&](const ::mac::Heard& heard) {
        for (int i = 0; i < 8; ++i)
            queue.emplace_back([heard, i] {
                heard(::mac::Transcript{true, {{std::to_string(i), double(i), 1}}}, std::nullopt);
            });
    }};
    const auto answer = hears();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->size(), 1u);
    const int which = std::stoi(answer->front().text);
    EXPECT_EQ(answer->front(), (Said{std::to_string(which), double(which), 1}));
}

TEST_F(HearingOnTheMac, AHearingThatDoesNotFinishInTimeIsCancelled) {
    speech_->hearings = {[](const ::mac::Heard&) {}};
    const auto started = clock_.now();
    {
        test_support::Ticker ticker{clock_};
        EXPECT_EQ(hears(), std::unexpected(std::string("Nothing was read: this computer's speech recognition "
                                                       "(PocketSphinx) did not finish in time.")));
    }
    EXPECT_EQ(clock_.now() - started, base::Duration{kHearLimit});
    EXPECT_EQ(speech_->cancelled, 1);
}

TEST_F(HearingOnTheMac, AHearingThatCannotStartSaysWhy) {
    speech_->starts = std::unexpected(::mac::NotStarted::unmade);
    EXPECT_EQ(hears(), std::unexpected(std::string(
                           "Nothing was read: this computer's speech recognition (PocketSphinx) could not be "
                           "started.")));
    speech_->starts = std::unexpected(::mac::NotStarted::unavailable);
    EXPECT_EQ(hears(), std::unexpected(std::string(
                           "Nothing was read: this Mac's speech recognition is not available right now.")));
}

}  // namespace
}  // namespace computer::recognise::mac
