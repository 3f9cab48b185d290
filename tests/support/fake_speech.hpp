// The Mac's speech recognition as a test plays it; install it with
// `test_support::Faked<mac::Speech, FakeSpeech>`. Each hearing plays the next of `hearings` (the last one
// again once they run out) with the handler the caller gave.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mac/speech.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class FakeSpeech final : public mac::Speech {
public:
    // What one hearing does with the handler: hands it results, now or later, or never.
    using Play = std::function<void(const mac::Heard&)>;

    bool has_recogniser = true;
    int now = mac::kAllowed;
    // What the prompt does with its answer callback: by default the member allows at once.
    std::function<void(std::function<void(int)>)> prompt = [](const std::function<void(int)>& answered) {
        answered(mac::kAllowed);
    };
    std::expected<std::string, mac::NoLanguage> locale = std::string("en-US");
    mac::Length measured{mac::kSound, 180};
    std::expected<void, mac::NotStarted> starts = {};
    std::vector<Play> hearings = {};

    std::atomic<int> loads{0};
    std::atomic<int> asked{0};
    std::atomic<int> cancelled{0};
    // What each hearing was given to hear, read when it started.
    std::vector<std::string> heard_bytes;

    // A final result with these words.
    static Play saying(std::vector<mac::Said> words) {
        return [words = std::move(words)](const mac::Heard& heard) {
            heard(mac::Transcript{true, words}, {});
        };
    }
    // The recogniser's error.
    static Play failing(std::int64_t code, std::string description) {
        return [code, description = std::move(description)](const mac::Heard& heard) {
            heard({}, mac::HearingError{code, description});
        };
    }

    void loaded() override { ++loads; }
    bool recogniser() override { return has_recogniser; }
    int status() override { return now; }
    void ask(std::function<void(int)> answered) override {
        ++asked;
        prompt(std::move(answered));
    }
    std::expected<std::string, mac::NoLanguage> language() override { return locale; }
    mac::Length length(const std::filesystem::path&) override { return measured; }
    std::expected<std::unique_ptr<mac::Hearing>, mac::NotStarted> hear(const std::filesystem::path& sound,
                                                                       mac::Heard heard) override {
        if (!starts) return std::unexpected(starts.error());
        Play play;
        {
            std::lock_guard hold{mutex_};
            heard_bytes.push_back(read_file(sound));
            play = hearings.empty() ? Play{} : hearings[std::min(heard_bytes.size(), hearings.size()) - 1];
        }
        if (play) play(heard);
        return std::make_unique<Task>(cancelled, std::move(heard));
    }

private:
    // Holds on to the handler while it lives, as the system's task does.
    struct Task final : mac::Hearing {
        Task(std::atomic<int>& cancelled, mac::Heard heard)
            : cancelled_(cancelled), heard_(std::move(heard)) {}
        void cancel() override { ++cancelled_; }
        std::atomic<int>& cancelled_;
        mac::Heard heard_;
    };
    std::mutex mutex_;
};

}  // namespace test_support
