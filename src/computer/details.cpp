#include "computer/details.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/details/mac.hpp"
#include "mac/file_details.hpp"

namespace computer::details {
namespace {

using base::Json;

constexpr std::string_view kWhatIsSet = "tags";

bool a_picture(const std::filesystem::path& path) {
    return std::ranges::find(acts::kPictureKinds, acts::kind_of(path)) != std::end(acts::kPictureKinds);
}

Json texts(const std::vector<std::string>& list) {
    Json array = Json::array();
    for (const auto& text : list)
        array.push_back(text);
    return array;
}

std::string joined(const std::vector<std::string>& names) {
    return names.empty() ? std::string(kNoTags) : fmt::format("{}", fmt::join(names, ", "));
}

// Trimmed, without blanks, and without a name that repeats an earlier one but for ASCII letter case.
std::vector<std::string> cleaned(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& name : names) {
        const std::string_view bare = base::text::trim(name);
        if (bare.empty()) continue;
        if (std::ranges::any_of(
                kept, [&](const std::string& earlier) { return base::text::ascii_iequal(earlier, bare); }))
            continue;
        kept.emplace_back(bare);
    }
    return kept;
}

bool fits(const std::vector<std::string>& names) {
    if (names.size() > kMostTags) return false;
    return std::ranges::none_of(names, [](const std::string& name) {
        return name.find_first_of("\n\r") != std::string::npos || base::text::count(name) >= kLongestTag;
    });
}

Json lead_details(Computer& computer, const Json& act, Json answer) {
    const Json arguments = act.is_object() ? act.value("arguments", Json()) : Json();
    if (!base::text::trim(base::json::text_at(arguments, "part")).empty()) return answer;
    if (!answer.is_object() || base::json::as_bool(answer.value("success", Json())) != true) return answer;

    const Config config = computer.snapshot();
    const auto path =
        acts::hold(config.folders, base::text::trim(base::json::text_at(arguments, "path")), true);
    if (!path) return answer;
    auto details = of(path->path(), path->at());
    if (!details) return answer;
    return led(answer, std::move(*details));
}

}  // namespace

std::string shown_name(const std::filesystem::path& path) {
    if (auto shown = ::mac::file_details().shown_name(path); shown && !base::text::trim(*shown).empty())
        return std::move(*shown);
    return acts::leaf_of(path);
}

std::optional<Json> of(const std::filesystem::path& path, const std::filesystem::path& from) {
    const std::filesystem::path& read_at = from.empty() ? path : from;
    Json details = Json::object();
    if (const auto tags = mac::tags(read_at); !tags.empty()) details["tags"] = texts(tags);
    if (auto comment = mac::comment(read_at); comment && !base::text::trim(*comment).empty())
        details["comment"] = std::move(*comment);
    if (const auto addresses = mac::came_from(read_at); !addresses.empty())
        details["came_from"] = texts(addresses);
    if (a_picture(path)) {
        auto shot = mac::picture(read_at);
        if (shot.taken) details["taken"] = std::move(*shot.taken);
        if (shot.camera) details["camera"] = std::move(*shot.camera);
        if (shot.place) details["place"] = std::move(*shot.place);
    }
    if (details.empty()) return std::nullopt;
    return details;
}

Json led(const Json& answer, Json details) {
    if (!answer.is_object()) return answer;
    Json rebuilt = Json::object();
    for (const char* first : {"success", "receipt"}) {
        if (const auto found = answer.find(first); found != answer.end()) rebuilt[first] = *found;
    }
    rebuilt["details"] = std::move(details);
    for (const auto& [key, value] : answer.items()) {
        if (!rebuilt.contains(key)) rebuilt[key] = value;
    }
    return rebuilt;
}

decltype(lead) lead{lead_details};

Asked asked(const Json& set) {
    Asked asked;
    if (!set.is_object()) return asked;
    const auto tags = set.find("tags");
    if (tags == set.end()) return asked;
    if (auto one = base::json::as_text(*tags)) {
        asked.tags = std::vector<std::string>{std::move(*one)};
    } else {
        asked.tags = base::json::as_texts(*tags);
    }
    return asked;
}

std::expected<Json, std::string> set(const std::vector<std::string>& folders, std::string_view path,
                                     const Json& set) {
    auto held = acts::hold(folders, path, true);
    if (!held) return std::unexpected(std::move(held.error()));
    const std::filesystem::path* file = &held->path();
    const std::string name = acts::leaf_of(*file);

    if (!set.is_object()) return std::unexpected(std::string(kSetShape));
    if (set.contains("comment")) return std::unexpected(std::string(kCommentIsRead));
    for (const auto& [key, value] : set.items()) {
        if (key != "tags") return std::unexpected(fmt::format(fmt::runtime(kNotATag), key));
    }
    if (!set.contains("tags")) return std::unexpected(std::string(kSetShape));
    const Asked wanted = asked(set);
    if (!wanted.tags) return std::unexpected(std::string(kTagsShape));
    const std::vector<std::string> names = cleaned(*wanted.tags);
    if (!fits(names)) return std::unexpected(fmt::format(fmt::runtime(kTooManyTags), kMostTags));

    // Read and set on the file the guard held.
    const Json before = acts::file_state(*held);
    const std::vector<std::string> old = mac::tags(held->at());
    if (auto changed = mac::set_details(held->at(), names); !changed)
        return std::unexpected(
            fmt::format(fmt::runtime(kNotSet), kSystem, name, kWhatIsSet, changed.error()));
    const Json after = acts::file_state(*held);

    const std::string change = fmt::format(fmt::runtime(kTagsAre), joined(names), joined(old));
    Json answer = acts::ok(fmt::format(fmt::runtime(kChanged), name, change, kUnchangedBytes),
                           acts::record("edited", name, true));
    std::vector<Json> entries;
    if (!before.is_null()) entries.push_back(acts::seen(*file, before, after));
    return acts::with_witness(std::move(answer), std::move(entries));
}

}  // namespace computer::details
