#include "computer/apps/figma.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "computer/core/paths.hpp"
#include "plugins/mac.hpp"

namespace computer::apps::figma {
namespace {

using base::Json;

// The kinds of tab that show a file: the design editor and dev mode. Whiteboards and slides are not files
// the agent opens this way.
constexpr std::string_view kEditors[] = {"design", "dev_handoff"};
// The first segment of a file's path.
constexpr std::string_view kFileSegments[] = {"file", "design"};
// What may not follow the origin of a link: quotes, angle brackets, the backslash and the backquote would
// let it reach past where a link ends.
constexpr std::string_view kNeverInLinks = "\"'<>\\`";

constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The elements of an array member; none for anything else.
const Json::array_t* array_of(const Json& object, std::string_view key) {
    const Json* value = base::json::member(object, key);
    return value && value->is_array() ? &value->get_ref<const Json::array_t&>() : nullptr;
}

std::string_view cut_at_query(std::string_view path) {
    return path.substr(0, path.find_first_of("?#"));
}

// A file's path, cut at its query: "/file/" or "/design/", the key, and whatever follows it. The key and
// what follows it; none when the path is not a file's.
struct KeyAndRest {
    std::string_view key;
    std::string_view rest;  // after the key: empty, or "/" and more
};
std::optional<KeyAndRest> keyed(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos ||
        std::ranges::find(kFileSegments, path.substr(0, slash)) == std::end(kFileSegments))
        return std::nullopt;
    path.remove_prefix(slash + 1);
    const std::string_view key = path.substr(0, path.find('/'));
    if (key.empty() || key.size() > kLongestKey ||
        !std::ranges::all_of(key, base::text::ascii_letter_or_digit))
        return std::nullopt;
    return KeyAndRest{key, path.substr(key.size())};
}

// A file and the time that orders it; no time orders after every time.
struct Timed {
    File file;
    std::optional<std::int64_t> time;
};

bool newer(const Timed& a, const Timed& b) {
    if (!a.time || !b.time) return a.time.has_value() && !b.time.has_value();
    return *a.time > *b.time;
}

// `lastViewedAt` when it is a whole number within the signed 64-bit range.
std::optional<std::int64_t> viewed_at(const Json& tab) {
    const Json* value = base::json::member(tab, "lastViewedAt");
    if (!value) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    return std::nullopt;
}

Files known(const Json& settings) {
    std::vector<Timed> open;
    if (const auto* windows = array_of(settings, "windows")) {
        for (const Json& window : *windows) {
            const auto* tabs = array_of(window, "tabs");
            if (!tabs) continue;
            for (const Json& tab : *tabs) {
                if (auto one = file(tab)) open.push_back({std::move(*one), viewed_at(tab)});
            }
        }
    }
    std::ranges::stable_sort(open, newer);

    Files files;
    std::set<std::string, std::less<>> keys;
    for (auto& one : open) {
        if (keys.insert(one.file.key).second) files.open.push_back(std::move(one.file));
    }

    std::vector<Timed> closed;
    if (const auto* history = array_of(settings, "sharedTabHistory")) {
        for (const Json& tab : *history) {
            const Json* date = base::json::member(tab, "dateClosed");
            if (auto one = file(tab))
                closed.push_back({std::move(*one), date ? closed_at(*date) : std::nullopt});
        }
    }
    // Between equal times the tab closed later, further down the history, comes first.
    std::ranges::reverse(closed);
    std::ranges::stable_sort(closed, newer);
    for (auto& one : closed) {
        if (files.closed.size() == kMostClosed) break;
        if (keys.insert(one.file.key).second) files.closed.push_back(std::move(one.file));
    }
    return files;
}

// A whole number of ASCII digits that fits the type.
template <class Number>
std::optional<Number> whole(std::string_view text) {
    Number number{};
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t found = text.find(at);
        parts.push_back(text.substr(0, found));
        if (found == std::string_view::npos) return parts;
        text.remove_prefix(found + 1);
    }
}

// "Tue Mar 05 2024 14:30:00 GMT+0200 (…)": the weekday and whatever follows the offset are not read.
std::optional<std::int64_t> from_english(std::string_view text) {
    const auto parts = split(text, ' ');
    if (parts.size() < 6) return std::nullopt;
    const auto month = std::ranges::find(kMonths, parts[1]);
    const auto day = whole<unsigned>(parts[2]);
    const auto year = whole<int>(parts[3]);
    const auto clock = split(parts[4], ':');
    const std::string_view zone = parts[5];
    if (month == std::end(kMonths) || !day || *day < 1 || *day > 31 || !year || clock.size() != 3 ||
        zone.size() != 8 || !zone.starts_with("GMT") || (zone[3] != '+' && zone[3] != '-'))
        return std::nullopt;
    const auto hours = whole<std::uint32_t>(clock[0]);
    const auto minutes = whole<std::uint32_t>(clock[1]);
    const auto seconds = whole<std::uint32_t>(clock[2]);
    const auto offset_hours = whole<int>(zone.substr(4, 2));
    const auto offset_minutes = whole<int>(zone.substr(6, 2));
    if (!hours || !minutes || !seconds || !offset_hours || !offset_minutes) return std::nullopt;

    const std::chrono::year in_year{*year};
    if (!in_year.ok()) return std::nullopt;
    // A day past the month's end runs on into the next month, as the calendar counts.
    const auto month_number = static_cast<unsigned>(month - std::begin(kMonths)) + 1;
    const std::chrono::sys_days date{in_year / std::chrono::month{month_number} / std::chrono::day{*day}};
    const std::int64_t offset = (zone[3] == '-' ? -1 : 1) * (*offset_hours * 3600LL + *offset_minutes * 60LL);
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count() +
           *hours * 3600LL + *minutes * 60LL + *seconds - offset;
}

}  // namespace

std::optional<File> file(const Json& tab) {
    // A missing or other value reads as the empty text, which none of the three takes.
    if (std::ranges::find(kEditors, base::json::text_at(tab, "editorType")) == std::end(kEditors))
        return std::nullopt;
    const std::string title = base::json::text_at(tab, "title");
    if (base::text::trim(title).empty()) return std::nullopt;
    const std::string path = base::json::text_at(tab, "path");
    const std::string_view cut = cut_at_query(path);
    const auto keyed_path = keyed(cut);
    if (!keyed_path) return std::nullopt;
    return File{std::string{base::text::trim(title)}, fmt::format("{}{}", kOrigin, cut),
                std::string{keyed_path->key}};
}

std::optional<Files> read() {
    const auto bytes = base::read_regular(plugins::mac::figma_settings(home()));
    if (!bytes) return std::nullopt;
    const auto settings = base::json::parse(*bytes);
    if (!settings) return Files{};
    return known(*settings);
}

std::expected<Link, std::string> link(std::string_view text) {
    const std::string given = base::text::lossy(base::text::trim(text));
    const auto refused = [&] {
        return std::unexpected(
            fmt::format(fmt::runtime(kOnlyFigmaLinks), kOrigin, base::text::cut(given, kQuoted)));
    };

    std::string_view rest = given;
    if (rest.starts_with(kOrigin) && rest.substr(kOrigin.size()).starts_with('/')) {
        rest.remove_prefix(kOrigin.size() + 1);
    } else if (rest.starts_with(kShortOrigin) && rest.substr(kShortOrigin.size()).starts_with('/')) {
        rest.remove_prefix(kShortOrigin.size() + 1);
    } else {
        return refused();
    }
    for (const std::string_view one : base::text::characters(rest)) {
        const char32_t c = *base::text::first(one);
        if (base::text::white_space(c) || base::text::control(c) ||
            (c <= 0x7F && kNeverInLinks.find(static_cast<char>(c)) != std::string_view::npos))
            return refused();
    }

    const std::string path = fmt::format("/{}", cut_at_query(rest));
    const auto keyed_path = keyed(path);
    if (!keyed_path) return refused();

    Link made{fmt::format("{}/{}", kOrigin, rest), std::string{keyed_path->key}, std::nullopt};
    if (keyed_path->rest.starts_with('/')) {
        const std::string_view segment = keyed_path->rest.substr(1, keyed_path->rest.find('/', 1) - 1);
        std::string name = base::text::lossy(base::url::unpercent(segment));
        std::ranges::replace(name, '-', ' ');
        name = std::string{base::text::trim(name)};
        if (!name.empty()) made.name = std::move(name);
    }
    return made;
}

std::optional<std::string> name_of(const Link& link, const std::optional<Files>& known) {
    if (known) {
        for (const auto* list : {&known->open, &known->closed}) {
            const auto found = std::ranges::find(*list, link.key, &File::key);
            if (found != list->end()) return found->title;
        }
    }
    return link.name;
}

bool same_name(std::string_view a, std::string_view b) {
    const auto folded = [](std::string_view text) {
        std::string kept;
        for (const std::string_view one : base::text::characters(text)) {
            if (base::text::letter_or_digit(*base::text::first(one))) kept += one;
        }
        return base::text::lower(kept);
    };
    const std::string first = folded(a);
    return !first.empty() && first == folded(b);
}

std::optional<std::int64_t> closed_at(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>() / 1000;
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>() / 1000);
    if (value.is_number_float()) {
        const double seconds = std::trunc(value.get<double>() / 1000);
        // Both bounds are powers of two, so both compare exactly.
        if (!std::isfinite(seconds) || seconds < -0x1p63 || seconds >= 0x1p63) return std::nullopt;
        return static_cast<std::int64_t>(seconds);
    }
    if (value.is_string()) return from_english(value.get_ref<const std::string&>());
    return std::nullopt;
}

}  // namespace computer::apps::figma
