#include "computer/recognise.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/osa.hpp"
#include "computer/acts/pictures.hpp"
#include "computer/acts/witness.hpp"
#include "mac/text_recognition.hpp"

namespace computer::recognise {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A number of a line; anything else (missing, text, null) counts as 0.
double number(const Json& line, std::string_view key) {
    const Json* found = base::json::member(line, key);
    return found && found->is_number() ? found->get<double>() : 0;
}

struct Line {
    std::string text;
    double along = 0;
    double across = 0;
    double size = 0;
};

// The words of the picture, read from the file as the act holds it.
std::expected<Json, std::string> reading(const acts::Handed& file, const Json& state) {
    const std::string name = leaf(file.path());
    if (state.is_null()) return std::unexpected(fmt::format(fmt::runtime(kFolder), name));
    auto found = mac::recognised(file.at(), name);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->rows.empty())
        return Json{{"success", true},
                    {"receipt", fmt::format(fmt::runtime(kNoWords), name)},
                    {"note", fmt::format(fmt::runtime(kNoWordsNote), name, found->suffix)}};
    std::string joined;
    for (const auto& row : found->rows) {
        if (!joined.empty()) joined += '\n';
        joined += row;
    }
    auto [content, cut] = clipped(joined);
    Json answer = {{"success", true},
                   {"receipt", fmt::format(fmt::runtime(kRead), name, kPlace)},
                   {"content", std::move(content)},
                   {"note", fmt::format(fmt::runtime(kNote), kPlace, kPlace, found->suffix)}};
    if (cut) {
        answer["truncated"] = true;
        answer["message"] = fmt::format(fmt::runtime(kCut), kMostShown);
    }
    return answer;
}

}  // namespace

std::vector<std::string> in_reading_order(const Json& lines) {
    if (!lines.is_array()) return {};
    double dx = 0, dy = 0;
    for (const auto& line : lines) {
        dx += number(line, "dx");
        dy += number(line, "dy");
    }
    const double angle = dx == 0 && dy == 0 ? 0 : std::atan2(dy, dx);
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<Line> kept;
    for (const auto& line : lines) {
        const Json* given = base::json::member(line, "t");
        const auto t = given ? base::json::as_text(*given) : std::nullopt;
        if (!t) continue;
        const std::string_view text = base::text::trim(*t);
        if (text.empty()) continue;
        const double cx = number(line, "x") + number(line, "w") / 2;
        const double cy = number(line, "y") + number(line, "h") / 2;
        kept.push_back({std::string(text), cx * c + cy * s, cy * c - cx * s,
                        std::abs(c) >= std::abs(s) ? number(line, "h") : number(line, "w")});
    }
    std::ranges::stable_sort(kept, [](const Line& a, const Line& b) { return a.across > b.across; });
    std::vector<std::vector<Line>> rows;
    for (auto& line : kept) {
        if (!rows.empty()) {
            const Line& first = rows.back().front();
            if (std::abs(line.across - first.across) < 0.5 * std::min(line.size, first.size)) {
                rows.back().push_back(std::move(line));
                continue;
            }
        }
        rows.push_back({std::move(line)});
    }
    std::vector<std::string> texts;
    for (auto& row : rows) {
        std::ranges::stable_sort(row, [](const Line& a, const Line& b) { return a.along < b.along; });
        std::string text;
        for (const auto& line : row) {
            if (!text.empty()) text += "  ";
            text += line.text;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

std::string leaf(const fs::path& path) {
    return acts::leaf_of(path);
}

std::pair<std::string, bool> clipped(std::string_view text) {
    const std::string_view kept = base::text::cut(text, kMostShown);
    return {std::string(kept), kept.size() < text.size()};
}

std::string korean_suffix(const Json& missing) {
    if (!missing.is_array()) return "";
    for (const auto& code : missing)
        if (code.is_string() && code.get<std::string>() == "ko-KR") return std::string(kNoKorean);
    return "";
}

Languages choose_languages(const std::vector<std::string>& supported,
                           const std::vector<std::string>& wanted) {
    const auto parts = [](std::string_view code) {
        const auto dash = code.find('-');
        const std::string_view language = code.substr(0, dash);
        const std::string_view rest =
            dash == std::string_view::npos ? std::string_view{} : code.substr(dash + 1);
        return std::pair{language, rest.substr(0, rest.find('-'))};
    };
    Languages chosen;
    for (const auto& code : wanted) {
        const auto [language, second] = parts(code);
        const bool has_second = code.find('-') != std::string::npos;
        auto found = std::ranges::find(supported, code);
        if (found == supported.end() && has_second)
            found = std::ranges::find_if(supported, [&](const std::string& c) {
                return parts(c).first == language && parts(c).second == second;
            });
        if (found == supported.end())
            found = std::ranges::find_if(supported,
                                         [&](const std::string& c) { return parts(c).first == language; });
        if (found != supported.end() && std::ranges::find(chosen.use, *found) == chosen.use.end())
            chosen.use.push_back(*found);
    }
    for (const auto code : kAlsoWanted)
        if (std::ranges::find(supported, code) == supported.end()) chosen.missing.emplace_back(code);
    return chosen;
}

bool is_wide(std::string_view code) {
    static constexpr std::string_view kWide[] = {"ko", "ja", "zh", "yue", "ru", "uk", "th", "ar", "ars"};
    const std::string_view language = code.substr(0, code.find_first_of("-_"));
    return std::ranges::find(kWide, language) != std::end(kWide);
}

Languages languages() {
    auto& recognition = ::mac::text_recognition();
    std::vector<std::string> wanted = recognition.preferred();
    wanted.insert(wanted.end(), std::begin(kAlsoWanted), std::end(kAlsoWanted));
    Languages chosen = choose_languages(recognition.supported(), wanted);
    std::ranges::stable_partition(chosen.use, [](const std::string& code) { return is_wide(code); });
    return chosen;
}

std::expected<Json, std::string> lines_of(const ::mac::Bitmap& bitmap, const std::vector<std::string>& use,
                                          std::chrono::milliseconds limit) {
    auto found = ::mac::text_recognition().recognise(bitmap, use, limit);
    if (!found) return std::unexpected(std::move(found.error()));
    Json lines = Json::array();
    for (const auto& line : *found)
        lines.push_back({{"t", line.text},
                         {"x", line.x},
                         {"y", line.y},
                         {"w", line.w},
                         {"h", line.h},
                         {"dx", line.dx},
                         {"dy", line.dy}});
    return lines;
}

namespace mac {
std::expected<Recognised, std::string> recognised(const fs::path& path, std::string_view leaf) {
    const auto bitmap =
        ::mac::pictures().decode(path, {.longest = kLongestRead, .most_pixels = acts::kMostPixels}, true);
    // A picture not read in time says nothing of the file.
    if (!bitmap && bitmap.error().why == ::mac::Unread::late)
        return std::unexpected(std::string(acts::kNoAnswerInTime));
    if (!bitmap) return std::unexpected(fmt::format(fmt::runtime(kNotAPicture), leaf));
    const Languages chosen = languages();
    const auto lines = lines_of(*bitmap, chosen.use, kLimit);
    if (!lines) return std::unexpected(fmt::format(fmt::runtime(kRunFailed), leaf, lines.error()));
    Json missing = Json::array();
    for (const auto& code : chosen.missing)
        missing.push_back(code);
    return Recognised{in_reading_order(*lines), korean_suffix(missing)};
}
}  // namespace mac

std::expected<Json, std::string> picture(Computer& computer, const std::vector<std::string>& folders,
                                         std::string_view path) {
    return acts::read_known(computer, folders, path,
                            [](const acts::Held& file, const Json& state) { return reading(file, state); });
}

std::expected<Json, std::string> picture_at(Computer&, const fs::path& path) {
    return reading(acts::Handed::own(path), acts::file_state(path));
}

}  // namespace computer::recognise
