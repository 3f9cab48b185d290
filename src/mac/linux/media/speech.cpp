// Speech recognition through PocketSphinx with Debian's model of American English (pocketsphinx-en-us), on
// this computer. It hears a piece already taken out of its recording as 16 kHz mono 16-bit little-endian
// samples (what the program's ffmpeg writes for it) and answers each word with when it is said and its own
// odds of having heard it right (the word's posterior in its lattice). It hears English only, whatever the
// member's language. Measuring a recording is the program's (mac/linux/speech.hpp), not the recogniser's.
//
// Only the stretches of the sound louder than a quiet room are heard, each as an utterance of its own: the
// recogniser hears words in digital silence, and silence costs it as much time as speech. A decoder is costly
// to start (its model is read from disk), so one idle decoder is kept for the next piece.
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "mac/linux/media/module.hpp"
#include "mac/linux/media/regular.hpp"

namespace {

namespace fs = std::filesystem;

// Where Debian's pocketsphinx-en-us lays its model: the acoustic model, the language model and the
// dictionary.
constexpr std::string_view kModel = "/usr/share/pocketsphinx/model/en-us";
constexpr std::string_view kAcoustic = "en-us";
constexpr std::string_view kLanguageModel = "en-us.lm.bin";
constexpr std::string_view kDictionary = "cmudict-en-us.dict";
// The language it hears, as the Mac names a locale.
constexpr std::string_view kHeard = "en-US";

// The samples a second holds, and the most one hearing takes: ten minutes, well past a piece's minute.
constexpr std::size_t kRate = 16'000;
constexpr std::size_t kMostSamples = kRate * 600;

// What a failed hearing is told as: the recogniser has no numbers of its own for its failures.
constexpr std::int64_t kNotHeard = 1;

// A stretch worth hearing holds a frame (of 10 ms) whose mean amplitude is above a quiet room's (of 32,768);
// quiet of half a second or more ends it, and it keeps a quarter of a second of quiet on either side.
constexpr std::size_t kFrame = kRate / 100;
constexpr long kQuiet = 64;
constexpr std::size_t kPauseFrames = 50;
constexpr std::size_t kMarginFrames = 25;

fs::path part(std::string_view name) {
    return fs::path(kModel) / name;
}

bool installed() {
    std::error_code error;
    return fs::is_directory(part(kAcoustic), error) && fs::is_regular_file(part(kLanguageModel), error) &&
           fs::is_regular_file(part(kDictionary), error);
}

struct Freed {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
    void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
};

struct Decoder {
    std::unique_ptr<cmd_ln_t, Freed> config;
    std::unique_ptr<ps_decoder_t, Freed> decoder;
};

// A word as the dictionary writes it, without the number of the pronunciation heard ("the(2)" is "the").
std::string word_of(std::string_view written) {
    if (written.ends_with(')')) {
        const auto open = written.rfind('(');
        if (open != std::string_view::npos && open > 0) written = written.substr(0, open);
    }
    return std::string(written);
}

// The marks it puts where nobody speaks: silence, the start and end of the utterance, noises and fillers.
bool spoken(std::string_view written) {
    return !written.empty() && written.front() != '<' && written.front() != '[' && !written.starts_with("++");
}

// The samples of the file, or why they cannot be heard.
std::expected<std::vector<std::int16_t>, std::string> samples_of(const fs::path& sound) {
    auto file = mac::media::Regular::open(sound);
    if (!file) return std::unexpected(std::string("the sound to hear cannot be read"));
    std::FILE* stream = std::fopen(file->name().c_str(), "rbe");
    if (!stream) return std::unexpected(std::string("the sound to hear cannot be read"));
    std::vector<std::int16_t> samples(kMostSamples + 1);
    const std::size_t read = std::fread(samples.data(), sizeof(std::int16_t), samples.size(), stream);
    const bool failed = std::ferror(stream) != 0;
    std::fclose(stream);
    if (failed) return std::unexpected(std::string("the sound to hear cannot be read"));
    if (read > kMostSamples) return std::unexpected(std::string("the sound is longer than it hears at once"));
    samples.resize(read);
    return samples;
}

// The stretches of the samples worth hearing, as the first sample of each and the one past its end.
std::vector<std::pair<std::size_t, std::size_t>> stretches(const std::vector<std::int16_t>& samples) {
    const std::size_t frames = (samples.size() + kFrame - 1) / kFrame;
    const auto loud = [&](std::size_t frame) {
        const std::size_t first = frame * kFrame, end = std::min(samples.size(), first + kFrame);
        long sum = 0;
        for (std::size_t i = first; i < end; ++i)
            sum += std::abs(static_cast<long>(samples[i]));
        return sum > kQuiet * static_cast<long>(end - first);
    };
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t frame = 0; frame < frames;) {
        if (!loud(frame)) {
            ++frame;
            continue;
        }
        const std::size_t first = frame;
        std::size_t last = frame, quiet = 0;
        for (++frame; frame < frames && quiet < kPauseFrames; ++frame) {
            if (loud(frame)) {
                last = frame;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        const std::size_t from = first > kMarginFrames ? first - kMarginFrames : 0;
        const std::size_t to = std::min(frames, last + 1 + kMarginFrames);
        found.emplace_back(from * kFrame, std::min(samples.size(), to * kFrame));
    }
    return found;
}

class Sphinx final : public mac::Speech {
public:
    void loaded() override {}
    bool recogniser() override { return installed(); }
    int status() override { return installed() ? mac::kAllowed : mac::kRestricted; }
    // Nobody is asked: the recogniser is this computer's own.
    void ask(std::function<void(int)> answered) override {
        if (answered) answered(status());
    }
    std::expected<std::string, mac::NoLanguage> language() override {
        if (!installed()) return std::unexpected(mac::NoLanguage{.why = mac::Unheard::no_recognition});
        return std::string(kHeard);
    }
    // Recordings are measured by the program.
    mac::Length length(const fs::path&) override { return {}; }

    // Hears the whole file before it returns, and tells `heard` then.
    std::expected<std::unique_ptr<mac::Hearing>, mac::NotStarted> hear(const fs::path& sound,
                                                                       mac::Heard heard) override {
        auto decoder = take();
        if (!decoder) return std::unexpected(mac::NotStarted::unmade);
        auto words = heard_in(*decoder, sound);
        give_back(std::move(*decoder));
        if (words)
            heard(mac::Transcript{.final = true, .words = std::move(*words)}, std::nullopt);
        else
            heard(std::nullopt,
                  mac::HearingError{.code = kNotHeard, .description = std::move(words.error())});
        return std::make_unique<Done>();
    }

private:
    // A hearing that ended before it was handed back.
    struct Done final : mac::Hearing {
        void cancel() override {}
    };

    static std::expected<std::vector<mac::Said>, std::string> heard_in(Decoder& decoder,
                                                                       const fs::path& sound) {
        auto samples = samples_of(sound);
        if (!samples) return std::unexpected(std::move(samples.error()));
        ps_decoder_t* ps = decoder.decoder.get();
        const double frames = cmd_ln_int32_r(decoder.config.get(), "-frate");
        logmath_t* odds = ps_get_logmath(ps);
        std::vector<mac::Said> words;
        for (const auto& [from, to] : stretches(*samples)) {
            // Each stretch whole, as one utterance: its frames are counted from its first sample.
            if (ps_start_utt(ps) < 0) return std::unexpected(std::string("it could not start hearing"));
            const bool processed = ps_process_raw(ps, samples->data() + from, to - from, FALSE, TRUE) >= 0;
            if (ps_end_utt(ps) < 0 || !processed)
                return std::unexpected(std::string("it could not hear the sound"));
            const double start = static_cast<double>(from) / kRate;
            for (ps_seg_t* segment = ps_seg_iter(ps); segment; segment = ps_seg_next(segment)) {
                const char* written = ps_seg_word(segment);
                if (!written || !spoken(written)) continue;
                int first = 0, last = 0;
                ps_seg_frames(segment, &first, &last);
                std::int32_t acoustic = 0, language = 0, backoff = 0;
                const std::int32_t posterior = ps_seg_prob(segment, &acoustic, &language, &backoff);
                words.push_back({.text = word_of(written),
                                 .at = start + first / frames,
                                 .length = (last - first + 1) / frames,
                                 .confidence = std::clamp(logmath_exp(odds, posterior), 0.0, 1.0)});
            }
        }
        return words;
    }

    std::optional<Decoder> take() {
        std::lock_guard hold{mutex_};
        if (idle_) return std::exchange(idle_, std::nullopt);
        if (!installed()) return std::nullopt;
        // What it would write as it works goes nowhere: nobody reads it, and a test's output would drown.
        err_set_logfp(nullptr);
        const std::string acoustic = part(kAcoustic).string(), language = part(kLanguageModel).string(),
                          dictionary = part(kDictionary).string();
        // Its search narrowed from the defaults: a minute of speech is heard in well under a minute, and as
        // well as the defaults hear it. The best path through the lattice gives each word its odds.
        std::unique_ptr<cmd_ln_t, Freed> config{
            cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                        dictionary.c_str(), "-logfn", "/dev/null", "-remove_silence", "no", "-bestpath",
                        "yes", "-fwdflat", "no", "-topn", "2", "-maxhmmpf", "3000", "-maxwpf", "5", nullptr)};
        if (!config) return std::nullopt;
        std::unique_ptr<ps_decoder_t, Freed> decoder{ps_init(config.get())};
        if (!decoder) return std::nullopt;
        return Decoder{std::move(config), std::move(decoder)};
    }

    void give_back(Decoder decoder) {
        std::lock_guard hold{mutex_};
        if (!idle_) idle_ = std::move(decoder);
    }

    std::mutex mutex_;
    std::optional<Decoder> idle_;  // under mutex_
};

}  // namespace

extern "C" mac::Speech* wenlox_media_speech() {
    return new Sphinx;
}
