#include "computer/fonts/info.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace computer::fonts {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kCollection = "ttcf";
// TrueType outlines (the first two) and CFF outlines.
constexpr std::array kVersions = {"\x00\x01\x00\x00"sv, "true"sv, "OTTO"sv};

constexpr std::uint64_t kHeader = 16;
constexpr std::uint64_t kOffsetTable = 12;
constexpr std::uint64_t kTableRecord = 16;
constexpr std::uint64_t kNameHeader = 6;
constexpr std::uint64_t kNameRecord = 12;
constexpr std::uint64_t kFsTypeAt = 8;

constexpr std::uint16_t kUnicode = 0;
constexpr std::uint16_t kMacintosh = 1;
constexpr std::uint16_t kWindows = 3;
constexpr std::uint16_t kMacRoman = 0;

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{u16(bytes, at)} << 16) | u16(bytes, at + 2);
}

// The facts a name id gives: 16 and 17 are the typographic family and style, which outrank the legacy 1
// and 2.
enum Fact { family, style, version, maker, licence, licence_url, facts };

std::optional<Fact> fact_of(std::uint16_t name_id) {
    switch (name_id) {
        case 1:
        case 16:
            return family;
        case 2:
        case 17:
            return style;
        case 5:
            return version;
        case 8:
            return maker;
        case 13:
            return licence;
        case 14:
            return licence_url;
        default:
            return std::nullopt;
    }
}

int rank_of(std::uint16_t platform, std::uint16_t name_id) {
    return (name_id >= 16 ? 2 : 0) + (platform == kWindows ? 1 : 0);
}

struct Kept {
    int rank = -1;
    std::string text;
};

// The first record of the highest rank wins each fact; a record that could not outrank the one kept is not
// even read.
void read_names(const Bytes& bytes, std::uint64_t table, Face& face) {
    const auto head = bytes.range(table, kNameHeader);
    if (!head) return;
    const std::uint16_t count = std::min(u16(*head, 2), kMostNames);
    const std::uint64_t storage = table + u16(*head, 4);
    const auto records = bytes.range(table + kNameHeader, count * kNameRecord);
    if (!records) return;

    std::array<Kept, facts> kept;
    for (std::size_t at = 0; at < records->size(); at += kNameRecord) {
        const std::uint16_t platform = u16(*records, at);
        const std::uint16_t encoding = u16(*records, at + 2);
        const std::uint16_t name_id = u16(*records, at + 6);
        const auto fact = fact_of(name_id);
        if (!fact) continue;
        const int rank = rank_of(platform, name_id);
        if (rank <= kept[*fact].rank) continue;
        const auto raw = bytes.range(storage + u16(*records, at + 10), u16(*records, at + 8));
        if (!raw) continue;
        const auto text = decode(platform, encoding, *raw);
        if (!text) continue;
        const std::string_view trimmed = base::text::trim(*text);
        if (trimmed.empty()) continue;
        kept[*fact] = {rank, std::string(trimmed)};
    }
    face.family = std::move(kept[family].text);
    face.style = std::move(kept[style].text);
    face.version = std::move(kept[version].text);
    face.maker = std::move(kept[maker].text);
    face.licence = std::move(kept[licence].text);
    face.licence_url = std::move(kept[licence_url].text);
}

std::string_view embedding_of(std::uint16_t fs_type) {
    if (fs_type & 0x02) return kRestricted;
    if (fs_type & 0x04) return kPreviewAndPrint;
    if (fs_type & 0x08) return kEditable;
    return kInstallable;
}

}  // namespace

std::optional<std::string> decode(std::uint16_t platform, std::uint16_t encoding, std::string_view bytes) {
    if (platform == kUnicode || platform == kWindows) return base::text::from_utf16be(bytes);
    if (platform == kMacintosh && encoding == kMacRoman) return base::text::from_latin1(bytes);
    return std::nullopt;
}

std::string_view kind_of_font(std::string_view bytes) {
    const std::string_view version = bytes.substr(0, 4);
    if (version == kCollection) return "ttc";
    if (version == "OTTO") return "otf";
    if (version == kVersions[0] || version == kVersions[1]) return "ttf";
    return {};
}

std::optional<Face> info(const Bytes& bytes) {
    const auto header = bytes.range(0, kHeader);
    if (!header) return std::nullopt;

    std::uint64_t at = 0;
    std::string_view sfnt_version = std::string_view{*header}.substr(0, 4);
    std::optional<std::string> first;  // a collection's first font's version
    if (sfnt_version == kCollection) {
        at = u32(*header, 12);
        first = bytes.range(at, 4);
        if (!first) return std::nullopt;
        sfnt_version = *first;
    }
    if (std::ranges::find(kVersions, sfnt_version) == kVersions.end()) return std::nullopt;

    const auto offset_table = bytes.range(at, kOffsetTable);
    if (!offset_table) return std::nullopt;
    const std::uint16_t tables = u16(*offset_table, 4);
    if (tables < 1 || tables > kMostTables) return std::nullopt;
    const auto directory = bytes.range(at + kOffsetTable, tables * kTableRecord);
    if (!directory) return std::nullopt;

    std::optional<std::uint64_t> name, os2;
    for (std::size_t record = 0; record < directory->size(); record += kTableRecord) {
        const std::string_view tag = std::string_view{*directory}.substr(record, 4);
        if (tag == "name") name = u32(*directory, record + 8);
        if (tag == "OS/2") os2 = u32(*directory, record + 8);
    }

    Face face;
    if (name) read_names(bytes, *name, face);
    if (face.family.empty()) return std::nullopt;
    if (os2) {
        if (const auto fs_type = bytes.range(*os2 + kFsTypeAt, 2))
            face.embedding = embedding_of(u16(*fs_type, 0));
    }
    return face;
}

}  // namespace computer::fonts
