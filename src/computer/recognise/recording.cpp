#include "computer/recognise/recording.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/tools.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/recognise.hpp"
#include "mac/temporary.hpp"

namespace computer::recognise {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The largest seconds a clock writes: well within what a whole number holds exactly.
constexpr double kMostSeconds = 1e15;

// The words of one piece of the recording, from `start` for `seconds`, taken out into a scratch folder of its
// own (gone again before this returns) and heard there; or the refusal.
std::expected<std::vector<Said>, std::string> piece_words(const fs::path& path, std::string_view leaf,
                                                          double start, double seconds, base::Clock& watch,
                                                          base::proc::Limit take_out) {
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(fmt::format(fmt::runtime(kNoScratch), temporary.error()));
    const base::Scratch folder{*temporary / fmt::format(fmt::runtime(kHearFolder), base::uuid4())};
    std::error_code error;
    fs::create_directories(folder.path(), error);
    if (error) return std::unexpected(fmt::format(fmt::runtime(kNoScratch), error.message()));
    const TakeOut how = taking_out(path, folder.path(), start, seconds);
    const auto taken = base::proc::run({.program = how.program, .args = how.args, .limit = take_out});
    if (!taken.ok() || !fs::is_regular_file(how.piece, error))
        return std::unexpected(fmt::format(fmt::runtime(kNotTakenOut), leaf));
    return mac::words(how.piece, mac::kHearLimit, watch);
}

std::expected<Json, std::string> reading(const acts::Handed& file, const Json& state, std::uint64_t offset,
                                         base::Clock& watch, base::proc::Limit take_out) {
    const std::string name = leaf(file.path());
    const fs::path path = file.shared();
    if (state.is_null()) return std::unexpected(fmt::format(fmt::runtime(kFolderNotRecording), name));

    int status = mac::status();
    if (status != ::mac::kDenied && status != ::mac::kRestricted && status != ::mac::kAllowed)
        status = mac::ask(mac::kAskLimit, watch);
    if (status != ::mac::kAllowed) return std::unexpected(not_hearing(status, name));

    auto language = mac::language();
    if (!language) return std::unexpected(std::move(language.error()));

    const auto measured = mac::length(path);
    if (measured.kind == ::mac::kNotARecording)
        return std::unexpected(fmt::format(fmt::runtime(kNotARecording), name));
    if (measured.kind == ::mac::kNoSound) return std::unexpected(fmt::format(fmt::runtime(kNoSound), name));
    const double length = measured.seconds;
    const double from = static_cast<double>(offset);
    if (!(from < length))
        return std::unexpected(fmt::format(fmt::runtime(kPastTheEnd), name, clock(length), offset));

    const double end = std::min(from + kWindowSeconds, length);
    double start = from;
    const base::Instant began = watch.now();
    std::vector<Said> words;
    while (start < end) {
        const base::Instant piece_began = watch.now();
        const double seconds = std::min(end - start, kPieceSeconds);
        auto piece = piece_words(path, name, start, seconds, watch, take_out);
        if (!piece) {
            // What earlier pieces heard is still an answer; the next read goes on where this one failed.
            if (start == from) return std::unexpected(std::move(piece.error()));
            break;
        }
        heard(words, *piece, start);
        start += seconds;
        const base::Instant now = watch.now();
        if ((now - began) + (now - piece_began) > kBudget) break;
    }
    const double to = std::min(start, length);

    const auto lines = stretches(words);
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    const std::string from_clock = clock(from), to_clock = clock(to);
    Json answer = {
        {"success", true},
        {"receipt", fmt::format(fmt::runtime(kHeard), name, from_clock, to_clock)},
        {"content", clipped(joined).first},
        {"note", fmt::format(fmt::runtime(kHeardNote), *language,
                             lines.empty() ? fmt::format(fmt::runtime(kNoWordsHeard), from_clock, to_clock)
                                           : std::string())}};
    if (offset > 0 || to < length) {
        answer["truncated"] = true;
        answer["offset"] = offset;
        answer["total_seconds"] = std::llround(length);
        if (to < length) {
            const auto next = static_cast<std::uint64_t>(std::floor(to));
            answer["next_offset"] = next;
            answer["message"] =
                fmt::format(fmt::runtime(kPortion), from_clock, to_clock, clock(length), next);
        } else {
            answer["message"] = fmt::format(fmt::runtime(kToTheEnd), from_clock, to_clock, clock(length));
        }
    }
    return answer;
}

}  // namespace

std::string clock(double seconds) {
    const auto whole =
        static_cast<std::uint64_t>(seconds > 0 ? std::floor(std::min(seconds, kMostSeconds)) : 0);
    return fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

std::vector<std::string> stretches(const std::vector<Said>& words) {
    std::vector<std::string> lines;
    std::optional<double> start;
    double end = 0;
    std::string line;
    for (const auto& word : words) {
        const std::string_view text = base::text::trim(word.text);
        if (text.empty()) continue;
        const std::string_view doubt = word.confidence < kDoubted ? kDoubtMark : std::string_view{};
        if (start && word.at - end < kPause && word.at - *start < kLongestStretch) {
            line += ' ';
            line += text;
            line += doubt;
        } else {
            if (start) lines.push_back(std::move(line));
            start = word.at;
            line = fmt::format("[{}] {}{}", clock(word.at), text, doubt);
        }
        end = word.at + word.length;
    }
    if (start) lines.push_back(std::move(line));
    return lines;
}

void heard(std::vector<Said>& so_far, const std::vector<Said>& piece, double start) {
    for (const auto& word : piece)
        so_far.push_back({word.text, word.at + start, word.length, word.confidence});
}

TakeOut taking_out(const fs::path& source, const fs::path& folder, double start, double seconds) {
    std::string from = fmt::format("{:.3f}", start), length = fmt::format("{:.3f}", seconds);
    if (fs::path avconvert = base::tools::path("avconvert"); !avconvert.empty()) {
        const fs::path piece = folder / kPieceFile;
        return {std::move(avconvert),
                {"--preset", "PresetAppleM4A", "--source", source.string(), "--output", piece.string(),
                 "--start", std::move(from), "--duration", std::move(length)},
                piece};
    }
    // The first sound track, from `start` on, as the samples the recogniser hears; nothing already there is
    // written over.
    const fs::path piece = folder / kSamplesFile;
    return {base::tools::path("ffmpeg"),
            {"-nostdin",
             "-v",
             "error",
             "-format_whitelist",
             std::string(kRecordingFormats),
             "-protocol_whitelist",
             "file",
             "-ss",
             std::move(from),
             "-t",
             std::move(length),
             "-i",
             source.string(),
             "-map",
             "0:a:0",
             "-ac",
             "1",
             "-ar",
             "16000",
             "-c:a",
             "pcm_s16le",
             "-f",
             "s16le",
             "-n",
             piece.string()},
            piece};
}

std::string not_hearing(int status, std::string_view leaf) {
    if (status == ::mac::kDenied) return acts::why("speech", fmt::format(fmt::runtime(kDenied), leaf));
    if (status == ::mac::kRestricted)
        return acts::why("no_means", fmt::format(fmt::runtime(kRestricted), leaf));
    return fmt::format(fmt::runtime(kAsking), leaf);
}

std::expected<Json, std::string> recording(Computer& computer, const std::vector<std::string>& folders,
                                           std::string_view path, std::uint64_t offset, base::Clock& watch,
                                           base::proc::Limit take_out) {
    return acts::read_known(computer, folders, path, [&](const acts::Held& file, const Json& state) {
        // The programs that take the recording out and measure it, started after waits of their own
        // (the permission asked, the pieces one after another), reach the file held through this
        // process, never its path again.
        return reading(acts::Handed{file}, state, offset, watch, take_out);
    });
}

std::expected<Json, std::string> recording_at(Computer&, const fs::path& path, std::uint64_t offset,
                                              base::Clock& watch, base::proc::Limit take_out) {
    return reading(acts::Handed::own(path), acts::file_state(path), offset, watch, take_out);
}

}  // namespace computer::recognise
