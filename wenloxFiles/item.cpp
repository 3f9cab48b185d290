#include "wenloxFiles/item.hpp"

#include <utility>

#include "mac/workspace.hpp"

namespace wenloxFiles {
namespace {

namespace provider = mac::provider;

// The head text an entry's versions are made of.
std::string_view head_of(const Entry& entry) {
    return entry.head ? std::string_view(*entry.head) : kFolderHead;
}

// The path without its trailing "/" (a path of "/" alone stays itself).
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Where the extension's "." lies in a trimmed path; npos when it has none.
std::size_t extension_dot(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A "." that leads its component names a hidden file, not an extension; one at the very end names none.
    if (dot == std::string_view::npos || dot <= start || dot + 1 == path.size())
        return std::string_view::npos;
    return dot;
}

// Reads exactly `count` ASCII digits at `at` as a number.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Every "." followed by one or more digits taken out: a time stamp's fractions of a second.
std::string without_fractions(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                ++i;
            continue;
        }
        out += text[i++];
    }
    return out;
}

}  // namespace

Item::Item(Entry entry, Folders& folders)
    : entry_(std::move(entry)),
      identifier_(identifier(entry_, folders)),
      parent_(folders.identifier(entry_.parent())) {}

std::string Item::identifier(const Entry& entry, Folders& folders) {
    if (!entry.folder && entry.id) return std::string(kIdPrefix) + *entry.id;
    return folders.identifier(entry.path);
}

std::string Item::filename() const {
    return entry_.name();
}

std::string Item::contentType() const {
    return wenloxFiles::contentType(entry_.name(), entry_.folder);
}

std::uint32_t Item::capabilities() const {
    return entry_.home.value_or(false) ? kHomeCapabilities : kEntryCapabilities;
}

std::optional<std::int64_t> Item::documentSize() const {
    if (entry_.folder) return std::nullopt;
    return entry_.size.value_or(0);
}

std::optional<Date> Item::contentModificationDate() const {
    if (!entry_.modified) return std::nullopt;
    return isoDate(*entry_.modified);
}

provider::Version Item::itemVersion() const {
    const std::string_view head = head_of(entry_);
    std::string metadata;
    metadata.reserve(entry_.path.size() + 1 + head.size());
    metadata.append(entry_.path).append(1, '\n').append(head);
    return {entry_.bytes ? *entry_.bytes : std::string(head), std::move(metadata)};
}

provider::Item Item::read() const {
    return {.identifier = identifier_,
            .parent = parent_,
            .filename = filename(),
            .content_type = contentType(),
            .capabilities = capabilities(),
            .size = documentSize(),
            .modified = contentModificationDate(),
            .version = itemVersion()};
}

provider::Item RootItem::read() const {
    return {.identifier = std::string(provider::kRootContainer),
            .parent = std::string(provider::kRootContainer),
            .filename = std::string(kRootName),
            .content_type = std::string(kFolderType),
            .capabilities = kHomeCapabilities,
            .size = std::nullopt,
            .modified = std::nullopt,
            .version = {std::string(kRootVersion), std::string(kRootVersion)}};
}

std::string contentType(std::string_view name, bool folder) {
    if (folder) return std::string(kFolderType);
    const std::string extension = pathExtension(name);
    if (!extension.empty()) {
        auto& types = mac::workspace();
        if (auto type = types.type_of_extension(extension); type && types.conforms(*type, kDataType))
            return *type;
    }
    return std::string(kDataType);
}

std::optional<Date> isoDate(std::string_view given) {
    const std::string text = without_fractions(given);
    // YYYY-MM-DDTHH:MM:SS, then Z or ±HH:MM.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) return std::nullopt;

    std::chrono::minutes offset{0};
    const std::string_view zone = std::string_view(text).substr(19);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const auto hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
        offset = std::chrono::hours{*hours} + std::chrono::minutes{*minutes};
        if (zone[0] == '-') offset = -offset;
    }
    const auto local = std::chrono::sys_days{date} + std::chrono::hours{*hour} +
                       std::chrono::minutes{*minute} + std::chrono::seconds{*second};
    return std::chrono::time_point_cast<Date::duration>(local - offset);
}

std::string pathExtension(std::string_view path) {
    const std::string_view whole = trimmed(path);
    const std::size_t dot = extension_dot(whole);
    if (dot == std::string_view::npos) return {};
    return std::string(whole.substr(dot + 1));
}

std::string deletingPathExtension(std::string_view path) {
    const std::string_view whole = trimmed(path);
    const std::size_t dot = extension_dot(whole);
    return std::string(dot == std::string_view::npos ? whole : whole.substr(0, dot));
}

std::string numbered(std::string_view name, std::int64_t n) {
    if (n < 2) return std::string(name);
    const std::string extension = pathExtension(name);
    if (extension.empty()) return std::string(name) + " " + std::to_string(n);
    return deletingPathExtension(name) + " " + std::to_string(n) + "." + extension;
}

}  // namespace wenloxFiles
