#include "computer/fonts/acts.hpp"

#include <map>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/core/paths.hpp"
#include "computer/fonts/cards.hpp"
#include "computer/fonts/install.hpp"
#include "computer/fonts/installed.hpp"
#include "computer/signoffs/hold.hpp"

#include "computer/platform/mac/services.hpp"
#include "computer/signoffs/facts.hpp"

namespace computer::fonts {
namespace {

namespace fs = std::filesystem;
using base::Json;

constexpr std::string_view kListed = "{} font families installed: {} yours, {} every user's or the system's.";
constexpr std::string_view kListedSubject = "the fonts on this computer";
constexpr std::string_view kNotInstalled = "{} is not installed here.";
constexpr std::string_view kFound = "{} is installed: {} file(s), {}.";

constexpr std::string_view kNameTheFont = "Nothing was removed: name the font, as font:Name.";
constexpr std::string_view kNeverRemoved =
    "{} is {} ({}), which wenlox never removes, so nothing was removed.";
constexpr std::string_view kNotTheMembers =
    "{} is not installed for the member here, so nothing was removed.";
constexpr std::string_view kNotMoved = "{} could not be moved to {}; say so in a line.";
constexpr std::string_view kRemoved =
    "Removed {} ({} of {} files) to {}, where they can be put back. Apps already open keep it until they are "
    "reopened.";

std::string trimmed(std::string_view text) {
    return std::string(base::text::trim(text));
}

std::vector<Installed> of_family(std::vector<Installed> fonts, std::string_view family) {
    std::erase_if(fonts,
                  [&](const Installed& font) { return !base::text::ascii_iequal(font.family, family); });
    return fonts;
}

// Every family once, in byte order, with its styles as first seen; a family is the member's when any of its
// files is.
Json listing(const std::vector<Installed>& all) {
    struct Family {
        std::vector<std::string> styles;
        std::string_view whose;
    };
    std::map<std::string, Family> families;
    for (const auto& font : all) {
        auto [entry, fresh] = families.try_emplace(font.family, Family{{}, font.whose});
        auto& styles = entry->second.styles;
        if (!font.style.empty() && std::ranges::find(styles, font.style) == styles.end())
            styles.push_back(font.style);
        if (font.whose == kYours) entry->second.whose = kYours;
    }

    Json fonts = Json::array();
    std::size_t yours = 0;
    for (const auto& [family, entry] : families) {
        yours += entry.whose == kYours;
        Json one = Json::object();
        one["family"] = family;
        one["styles"] = entry.styles;
        one["whose"] = entry.whose;
        fonts.push_back(std::move(one));
    }
    Json answer =
        acts::ok(fmt::format(fmt::runtime(kListed), families.size(), yours, families.size() - yours),
                 acts::record("looked", kListedSubject, false));
    answer["fonts"] = std::move(fonts);
    return answer;
}

Json found(const std::vector<Installed>& matches) {
    const Installed& first = matches.front();
    Json answer = acts::ok(fmt::format(fmt::runtime(kFound), first.family, matches.size(), first.whose),
                           acts::record("read", first.family, false));
    answer["installed"] = true;
    answer["font"] = first.family;
    Json files = Json::array();
    for (const auto& font : matches) {
        Json one = Json::object();
        one["file"] = tilde(font.file);
        one["style"] = font.style;
        one["whose"] = font.whose;
        files.push_back(std::move(one));
    }
    answer["files"] = std::move(files);
    return answer;
}

Json not_installed(std::string_view receipt, std::string_view act, std::string_view subject) {
    Json answer = acts::ok(receipt, acts::record(act, subject, false));
    answer["installed"] = false;
    return answer;
}

std::uint64_t size_of(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

Json perform_read(const Json& act) {
    auto outcome = base::blocking().run(
        [arguments = act.value("arguments", Json::object())] { return read(arguments); });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

Json perform_remove(const Json& act) {
    auto outcome = base::blocking().run([act] {
        return remove_in(mac::fonts_home(), act,
                         base::json::text_at(act.value("arguments", Json::object()), "font"));
    });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

Json read(const Json& arguments) {
    const std::string font = trimmed(base::json::text_at(arguments, "font"));
    const auto all = installed_in(mac::font_dirs());
    if (font.empty()) return listing(all);
    const auto matches = of_family(all, font);
    if (matches.empty()) return not_installed(fmt::format(fmt::runtime(kNotInstalled), font), "read", font);
    return found(matches);
}

Json remove_in(const fs::path& home, const Json& act, std::string_view argument) {
    const std::string font = trimmed(argument);
    if (font.empty()) return acts::fail(acts::why("no_means", kNameTheFont));

    const auto matches = of_family(installed_in({{home, kYours}}), font);
    if (matches.empty()) {
        const auto elsewhere = of_family(installed_in(others(mac::font_dirs(), home)), font);
        if (elsewhere.empty())
            return not_installed(fmt::format(fmt::runtime(kNotTheMembers), font), "remove", font);
        const Installed& first = elsewhere.front();
        return not_installed(
            fmt::format(fmt::runtime(kNeverRemoved), first.family, first.whose, tilde(first.file)), "remove",
            first.family);
    }

    std::uint64_t bytes = 0;
    std::vector<std::string> names;
    for (const auto& font_file : matches) {
        bytes += size_of(font_file.file);
        names.push_back(font_file.file.filename().string());
    }
    Facts facts;
    facts.font = matches.front().family;
    facts.size = signoffs::size_words(bytes);
    facts.where = tilde(home);
    facts.files = fmt::format("{}", fmt::join(names, ", "));
    const std::string doc = doc_of(fmt::format("{}", fmt::join(names, "\n")));

    if (!released(signoff_of(act), kRemoves, facts, doc)) return held_answer(kRemoves, facts, doc);

    // A file that will not go is passed over; the answer gives only the counts.
    std::size_t moved = 0;
    for (const auto& font_file : matches)
        moved += !platform::mac::to_the_trash(font_file.file);
    if (moved == 0)
        return acts::fail(acts::why("never", fmt::format(fmt::runtime(kNotMoved), facts.font, kTrash)));
    return done("removed", facts,
                fmt::format(fmt::runtime(kRemoved), facts.font, moved, matches.size(), kTrash));
}

}  // namespace computer::fonts
