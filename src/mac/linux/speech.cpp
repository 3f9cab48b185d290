#include "mac/linux/speech.hpp"

#include <charconv>
#include <chrono>
#include <utility>

#include "base/json.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"

namespace mac {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ffprobe's readers of the kinds a recording comes in (mp3, m4a, wav, aif, aiff, aac, caf, flac, mp4, m4v,
// mov), and the one protocol it may read through.
constexpr std::string_view kRecordingFormats = "mp3,mov,wav,aiff,aac,caf,flac";
constexpr std::string_view kFilesOnly = "file";
// The time a recording's measuring may take: it reads only the file's head.
constexpr auto kMeasuring = 30s;

// The seconds ffprobe writes ("61.500000"); none for anything else ("N/A").
std::optional<double> seconds_of(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || !(seconds >= 0)) return std::nullopt;
    return seconds;
}

class LinuxSpeech final : public Speech {
public:
    explicit LinuxSpeech(std::unique_ptr<Speech> recogniser) : recogniser_(std::move(recogniser)) {}

    void loaded() override { recogniser_->loaded(); }
    bool recogniser() override { return recogniser_->recogniser(); }
    int status() override { return recogniser_->status(); }
    void ask(std::function<void(int)> answered) override { recogniser_->ask(std::move(answered)); }
    std::expected<std::string, NoLanguage> language() override { return recogniser_->language(); }

    Length length(const fs::path& recording) override {
        const auto measured =
            base::proc::run({.program = base::tools::path("ffprobe"),
                             .args = {"-v", "error", "-format_whitelist", std::string(kRecordingFormats),
                                      "-protocol_whitelist", std::string(kFilesOnly), "-show_entries",
                                      "format=duration:stream=codec_type", "-of", "json", recording.string()},
                             .limit = kMeasuring});
        if (!measured.ok()) return {};
        const auto facts = base::json::parse(measured.out);
        if (!facts) return {};
        const auto seconds = seconds_of(base::json::text_at(base::json::at(*facts, "format"), "duration"));
        if (!seconds) return {};
        bool sound = false;
        if (const base::Json& streams = base::json::at(*facts, "streams"); streams.is_array())
            for (const auto& stream : streams)
                sound = sound || base::json::text_at(stream, "codec_type") == "audio";
        return {.kind = sound ? kSound : kNoSound, .seconds = *seconds};
    }

    std::expected<std::unique_ptr<Hearing>, NotStarted> hear(const fs::path& sound, Heard heard) override {
        return recogniser_->hear(sound, std::move(heard));
    }

private:
    std::unique_ptr<Speech> recogniser_;
};

}  // namespace

std::unique_ptr<Speech> speech_over(std::unique_ptr<Speech> recogniser) {
    return std::make_unique<LinuxSpeech>(std::move(recogniser));
}

}  // namespace mac
