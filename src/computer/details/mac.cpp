#include "computer/details/mac.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/plist.hpp"
#include "base/text.hpp"
#include "mac/file_details.hpp"

namespace computer::details::mac {
namespace {

// A camera whose clock was never set writes a date of zeros.
constexpr std::string_view kUnsetDate = "0000";
constexpr std::size_t kDateLength = 10;  // 2024-06-01

std::string trimmed(const std::optional<std::string>& text) {
    return text ? std::string(base::text::trim(*text)) : std::string();
}

std::optional<std::string> taken_of(const ::mac::ImageFacts& facts) {
    const std::string original = trimmed(facts.date_time_original);
    const std::size_t space = original.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string date = original.substr(0, space);
    std::ranges::replace(date, ':', '-');
    if (date.size() != kDateLength || date.starts_with(kUnsetDate)) return std::nullopt;
    std::string taken =
        date + ' ' + std::string(base::text::trim(std::string_view(original).substr(space + 1)));
    if (const std::string offset = trimmed(facts.offset_time_original); !offset.empty())
        taken += ' ' + offset;
    return taken;
}

std::optional<std::string> camera_of(const ::mac::ImageFacts& facts) {
    const std::string make = trimmed(facts.make);
    const std::string model = trimmed(facts.model);
    if (make.empty() && model.empty()) return std::nullopt;
    if (make.empty()) return model;
    if (model.empty()) return make;
    // Many cameras name their maker in the model already ("Canon EOS R5").
    if (base::text::lower(model).starts_with(base::text::lower(make))) return model;
    return make + ' ' + model;
}

// South and west are written as a reference letter beside a number without sign.
double signed_by(double degrees, const std::optional<std::string>& ref, char negative) {
    const bool away = ref && ref->size() == 1 && ((*ref)[0] == negative || (*ref)[0] == negative + 32);
    return away ? -std::fabs(degrees) : degrees;
}

std::optional<std::string> place_of(const ::mac::ImageFacts& facts) {
    if (!facts.latitude || !facts.longitude) return std::nullopt;
    return fmt::format("{:.5f}, {:.5f}", signed_by(*facts.latitude, facts.latitude_ref, 'S'),
                       signed_by(*facts.longitude, facts.longitude_ref, 'W'));
}

}  // namespace

namespace xattr {
std::optional<std::string> get(const std::filesystem::path& path, std::string_view name) {
    return ::mac::file_details().attribute(path, name, kMostAttribute);
}
}  // namespace xattr

std::expected<void, int> quarantine(const std::filesystem::path& path,
                                    const std::optional<std::string>& value) {
    if (!value) return {};
    return ::mac::file_details().set_attribute(path, kQuarantine, *value);
}

std::optional<std::string> comment(const std::filesystem::path& path) {
    if (const auto bytes = xattr::get(path, kComment)) {
        auto value = base::plist::parse(*bytes);
        if (!value) return std::nullopt;
        return base::json::as_text(*value);
    }
    auto noted = xattr::get(path, kXdgComment);
    if (!noted || !base::text::valid(*noted)) return std::nullopt;
    return noted;
}

std::vector<std::string> came_from(const std::filesystem::path& path) {
    std::vector<std::string> addresses;
    const auto keep = [&](std::string_view text) {
        if (const auto address = base::text::trim(text); !address.empty()) addresses.emplace_back(address);
    };
    if (const auto bytes = xattr::get(path, kWhereFroms)) {
        const auto value = base::plist::parse(*bytes);
        if (!value) return addresses;
        const auto texts = base::json::as_texts(*value);
        if (!texts) return addresses;
        for (const auto& text : *texts)
            keep(text);
        return addresses;
    }
    for (const std::string_view name : {kXdgOrigin, kXdgReferrer}) {
        if (const auto noted = xattr::get(path, name); noted && base::text::valid(*noted)) keep(*noted);
    }
    return addresses;
}

std::vector<std::string> tags(const std::filesystem::path& path) {
    return ::mac::file_details().tags(path);
}

std::expected<void, std::string> set_details(const std::filesystem::path& path,
                                             const std::optional<std::vector<std::string>>& names) {
    if (!names) return {};
    auto set = ::mac::file_details().set_tags(path, *names);
    if (!set && set.error().empty()) return std::unexpected(std::string(kNoReason));
    return set;
}

Shot picture(const std::filesystem::path& path) {
    const ::mac::ImageFacts facts = ::mac::file_details().image(path);
    return Shot{taken_of(facts), camera_of(facts), place_of(facts)};
}

}  // namespace computer::details::mac
