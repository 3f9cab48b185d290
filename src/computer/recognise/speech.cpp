#include "computer/recognise/speech.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "base/threads.hpp"
#include "computer/core/tasks.hpp"

namespace computer::recognise::mac {
namespace {

namespace fs = std::filesystem;

// What one hearing ends in: the words, or the refusal.
using Outcome = std::expected<std::vector<Said>, std::string>;

std::string text(std::string_view constant) {
    return std::string(constant);
}

}  // namespace

void loaded() {
    ::mac::speech().loaded();
}

int status() {
    loaded();
    auto& speech = ::mac::speech();
    return speech.recogniser() ? speech.status() : ::mac::kRestricted;
}

int ask(base::Duration limit, base::Clock& clock) {
    loaded();
    auto& speech = ::mac::speech();
    if (!speech.recogniser()) return ::mac::kRestricted;
    auto [sender, receiver] = base::one_shot<int>();
    // The channel takes the first answer only; the system keeps the sender for as long as it may answer.
    speech.ask([sender = std::move(sender)](int given) { sender.send(given); });
    // The system's question is the member's: the next act waiting runs meanwhile.
    const tasks::Aside waiting_on_the_member;
    const auto given = receiver.wait_for(clock, limit);
    if (!given || *given < ::mac::kNotAnswered || *given > ::mac::kAllowed) return ::mac::kNotAnswered;
    return *given;
}

std::expected<std::string, std::string> language() {
    loaded();
    auto identifier = ::mac::speech().language();
    if (identifier) return std::move(*identifier);
    switch (identifier.error().why) {
        case ::mac::Unheard::no_recognition:
            return std::unexpected(text(kNoSpeechRecognition));
        case ::mac::Unheard::no_recogniser:
            return std::unexpected(text(kLanguageNotHeard));
        case ::mac::Unheard::not_on_device:
            break;
    }
    return std::unexpected(fmt::format(fmt::runtime(kNotOnDevice), identifier.error().identifier));
}

::mac::Length length(const fs::path& recording) {
    loaded();
    return ::mac::speech().length(recording);
}

std::expected<std::vector<Said>, std::string> words(const fs::path& sound, base::Duration limit,
                                                    base::Clock& clock) {
    loaded();
    auto [sender, receiver] = base::one_shot<Outcome>();
    // Called on the recogniser's queue: a final result, silence or an error is sent; the channel drops every
    // later one.
    auto heard = [sender = std::move(sender)](const std::optional<::mac::Transcript>& result,
                                              const std::optional<::mac::HearingError>& error) {
        if (result && result->final) {
            sender.send(result->words);
        } else if (error) {
            if (error->code == kNoSpeechFound)
                sender.send(std::vector<Said>{});
            else
                sender.send(std::unexpected(fmt::format(fmt::runtime(kStopped), error->description)));
        }
    };
    auto hearing = ::mac::speech().hear(sound, std::move(heard));
    if (!hearing)
        return std::unexpected(
            text(hearing.error() == ::mac::NotStarted::unavailable ? kNotAvailable : kNotStarted));
    auto outcome = receiver.wait_for(clock, limit);
    if (!outcome) {
        // Past the limit, or the recogniser let go of the handler without a word: either way nothing came.
        (*hearing)->cancel();
        return std::unexpected(text(kNotInTime));
    }
    return std::move(*outcome);
}

}  // namespace computer::recognise::mac
