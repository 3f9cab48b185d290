// The Mac's own speech recognition, on the device: whether it is there and the member let wenlox use it,
// which language it hears, how long a recording is, and hearing one short sound file into timed words.
// Nothing here ever sends sound off the Mac. The service answers facts (which step failed, the locale, the
// system's words); what wenlox says about them is made by its callers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// One heard word or word group.
struct Said {
    std::string text;   // its words, empty when the system gives none
    double at = 0;      // seconds from the start of the file heard
    double length = 0;  // how long it is said, in seconds
    // The recogniser's own odds that it heard it right, 0 to 1; 1 where it gives none.
    double confidence = 1;
    bool operator==(const Said&) const = default;
};

// The permission as macOS numbers it.
inline constexpr int kNotAnswered = 0;
inline constexpr int kDenied = 1;
inline constexpr int kRestricted = 2;
inline constexpr int kAllowed = 3;

// Why the Mac's language cannot be heard, step by step.
enum class Unheard {
    no_recognition,  // the Mac has no speech recogniser at all
    no_recogniser,   // none is made for the Mac's locale
    not_on_device,   // the locale is heard only off the Mac
};
struct NoLanguage {
    Unheard why = Unheard::no_recognition;
    std::string identifier;  // the locale's identifier, when there is a recogniser; may be empty
};

// A recording as the system measures it.
inline constexpr int kNoSound = 0;        // it opens, but has no sound track
inline constexpr int kSound = 1;          // it has sound
inline constexpr int kNotARecording = 2;  // it cannot be opened as a recording
struct Length {
    int kind = kNotARecording;
    double seconds = 0;
};

// What the recogniser hands its result handler in one call: the result when there is one (its best
// transcription's segments, and whether it is the final one) and the error when there is one.
struct Transcript {
    bool final = false;
    std::vector<Said> words;
};
struct HearingError {
    std::int64_t code = 0;
    std::string description;  // the system's words; empty when it gave none
};
// Called on the recogniser's own queue, any number of times, maybe after `cancel`.
using Heard =
    std::function<void(const std::optional<Transcript>& result, const std::optional<HearingError>& error)>;

// Why a hearing did not start.
enum class NotStarted {
    unmade,       // no recogniser, request or task could be made
    unavailable,  // the recogniser is not available right now
};

// A hearing under way.
struct Hearing {
    virtual ~Hearing() = default;
    virtual void cancel() = 0;
};

struct Speech {
    virtual ~Speech() = default;
    // Loads the speech and sound frameworks the first time; later calls do nothing.
    virtual void loaded() = 0;
    // Whether the speech recogniser's class is there at all.
    virtual bool recogniser() = 0;
    // The permission as it stands.
    virtual int status() = 0;
    // Asks macOS for the permission (it may show the member its prompt); `answered` gets the status on some
    // thread of the system's, once, or never.
    virtual void ask(std::function<void(int)> answered) = 0;
    // The identifier of the locale the recogniser for the Mac's language hears, when it hears it on the
    // device.
    virtual std::expected<std::string, NoLanguage> language() = 0;
    virtual Length length(const std::filesystem::path& recording) = 0;
    // Starts hearing the file on the device only, without partial results and with punctuation where the
    // system offers it; what is heard goes to `heard` on the recogniser's own queue.
    virtual std::expected<std::unique_ptr<Hearing>, NotStarted> hear(const std::filesystem::path& sound,
                                                                     Heard heard) = 0;
};

template <>
std::unique_ptr<Speech> built_in<Speech>();

inline Speech& speech() {
    return Slot<Speech>::get();
}

}  // namespace mac
