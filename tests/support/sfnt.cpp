#include "support/sfnt.hpp"

#include <unicode/unistr.h>

namespace test_support {
namespace {

void u16(std::string& out, std::uint32_t value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void u32(std::string& out, std::uint32_t value) {
    u16(out, value >> 16);
    u16(out, value & 0xFFFF);
}

std::string name_table(const std::vector<NameRecord>& names) {
    std::string records, strings;
    for (const auto& name : names) {
        u16(records, name.platform);
        u16(records, name.encoding);
        u16(records, name.language);
        u16(records, name.id);
        u16(records, static_cast<std::uint32_t>(name.bytes.size()));
        u16(records, name.offset.value_or(static_cast<std::uint16_t>(strings.size())));
        strings += name.bytes;
    }
    std::string table;
    u16(table, 0);
    u16(table, static_cast<std::uint32_t>(names.size()));
    u16(table, static_cast<std::uint32_t>(6 + records.size()));
    return table + records + strings;
}

std::string os2_table(std::uint16_t fs_type) {
    std::string table;
    u16(table, 4);    // version
    u16(table, 500);  // xAvgCharWidth
    u16(table, 400);  // usWeightClass
    u16(table, 5);    // usWidthClass
    u16(table, fs_type);
    return table;
}

}  // namespace

std::string utf16(std::string_view text) {
    const auto units =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    for (int32_t i = 0; i < units.length(); ++i)
        u16(out, units.charAt(i));
    return out;
}

NameRecord windows(std::uint16_t id, std::string_view text) {
    return {.id = id, .bytes = utf16(text)};
}

NameRecord macintosh(std::uint16_t id, std::string bytes) {
    return {.id = id, .bytes = std::move(bytes), .platform = 1, .encoding = 0, .language = 0};
}

Sfnt named(std::string_view family, std::string_view style, std::optional<std::uint16_t> fs_type) {
    Sfnt font{.fs_type = fs_type};
    font.names.push_back(windows(1, family));
    if (!style.empty()) font.names.push_back(windows(2, style));
    return font;
}

std::string sfnt(const Sfnt& font, std::uint32_t base) {
    std::vector<std::pair<std::string, std::string>> tables;
    for (std::uint16_t i = 0; i < font.more_tables; ++i)
        tables.emplace_back("x" + std::to_string(100 + i).substr(0, 3), std::string{});
    if (font.with_names) tables.emplace_back("name", name_table(font.names));
    if (font.fs_type) tables.emplace_back("OS/2", os2_table(*font.fs_type));

    std::string out = font.version;
    u16(out, static_cast<std::uint32_t>(tables.size()));
    u16(out, 0);  // searchRange, entrySelector and rangeShift: not read
    u16(out, 0);
    u16(out, 0);
    std::uint32_t at = base + 12 + static_cast<std::uint32_t>(tables.size()) * 16;
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        out += tag;
        u32(out, 0);  // checksum: not read
        u32(out, at + static_cast<std::uint32_t>(data.size()));
        u32(out, static_cast<std::uint32_t>(bytes.size()));
        data += bytes;
    }
    return out + data;
}

std::string collection(const std::vector<Sfnt>& fonts, std::optional<std::uint32_t> first_offset) {
    const auto header_size = static_cast<std::uint32_t>(12 + 4 * fonts.size());
    std::string header = "ttcf";
    u32(header, 0x00010000);
    u32(header, static_cast<std::uint32_t>(fonts.size()));
    std::string body;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        const auto at = header_size + static_cast<std::uint32_t>(body.size());
        u32(header, i == 0 && first_offset ? *first_offset : at);
        body += sfnt(fonts[i], at);
    }
    return header + body;
}

}  // namespace test_support
