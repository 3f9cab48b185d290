// Hearing on this computer: the speech recogniser's permission, its language, a recording's length and the
// words of one short sound file, all on the device. The Mac's service (mac/speech.hpp) answers facts; this
// side waits for what the recogniser hands back on its own queue and says what each outcome means.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/wording.hpp"
#include "mac/speech.hpp"

namespace computer::recognise {

// One heard word or word group: its text, and when and how long it is said, in seconds.
using Said = ::mac::Said;

namespace mac {

inline constexpr base::Worded kNoSpeechRecognitions{
    .on_mac = "Nothing was read: this Mac has no speech recognition.",
    .on_linux = "Nothing was read: this computer has no speech recognition."};
inline constexpr std::string_view kNoSpeechRecognition = kNoSpeechRecognitions.here();
inline constexpr std::string_view kLanguageNotHeard =
    "Nothing was read: speech recognition does not hear this Mac's language.";
// {} is the locale's identifier.
inline constexpr std::string_view kNotOnDevice =
    "Nothing was read: this Mac cannot hear its language ({}) on the device yet \u2014 that comes with "
    "Dictation in it (System Settings \u203a Keyboard \u203a Dictation). Nothing is sent off the Mac to hear "
    "it "
    "instead.";
inline constexpr base::Worded kNotStarteds{
    .on_mac = "Nothing was read: this Mac's speech recognition could not be started.",
    .on_linux = "Nothing was read: this computer's speech recognition (PocketSphinx) could not be started."};
inline constexpr std::string_view kNotStarted = kNotStarteds.here();
inline constexpr std::string_view kNotAvailable =
    "Nothing was read: this Mac's speech recognition is not available right now.";
// {} is the system's description of the error.
inline constexpr base::Worded kStoppeds{
    .on_mac = "Nothing was read: this Mac's speech recognition stopped ({}).",
    .on_linux = "Nothing was read: this computer's speech recognition (PocketSphinx) stopped ({})."};
inline constexpr std::string_view kStopped = kStoppeds.here();
inline constexpr base::Worded kNotInTimes{
    .on_mac = "Nothing was read: this Mac's speech recognition did not finish in time.",
    .on_linux =
        "Nothing was read: this computer's speech recognition (PocketSphinx) did not finish in time."};
inline constexpr std::string_view kNotInTime = kNotInTimes.here();

// The recogniser's error for a sound in which it found no speech: silence, which is no failure.
inline constexpr std::int64_t kNoSpeechFound = 1110;

// How long the member has to answer macOS's prompt, and how long one piece may take to be heard.
inline constexpr std::chrono::seconds kAskLimit{120};
inline constexpr std::chrono::seconds kHearLimit{100};

// Loads the frameworks (once a run); every call below does it first.
void loaded();

// The permission as it stands; restricted when this Mac has no recogniser.
int status();

// Asks macOS for the permission and waits for the member's answer up to `limit`: restricted when this Mac has
// no recogniser; not answered when the limit passes, the answer never comes or is no status macOS knows.
int ask(base::Duration limit, base::Clock& clock = base::system_clock());

// The identifier of the locale heard on the device, or the refusal.
std::expected<std::string, std::string> language();

// The recording's kind (`::mac::kNoSound`, `kSound`, `kNotARecording`) and its length in seconds.
::mac::Length length(const std::filesystem::path& recording);

// The words heard in the sound file, in the system's order, or the refusal. Only the first answer the
// recogniser hands back counts; past `limit` the hearing is cancelled.
std::expected<std::vector<Said>, std::string> words(const std::filesystem::path& sound, base::Duration limit,
                                                    base::Clock& clock = base::system_clock());

}  // namespace mac
}  // namespace computer::recognise
