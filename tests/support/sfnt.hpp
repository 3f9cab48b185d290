// Small sfnt fonts written byte by byte, with any names, fsType, number of tables and sfnt version, and font
// collections around them: fixtures that show what the font reader makes of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct NameRecord {
    std::uint16_t id = 1;
    std::string bytes;  // as stored: UTF-16BE for platforms 0 and 3, one byte a character for platform 1
    std::uint16_t platform = 3;
    std::uint16_t encoding = 1;
    std::uint16_t language = 0x409;
    // Where the record says its string lies, when not where it is written.
    std::optional<std::uint16_t> offset = std::nullopt;
};

struct Sfnt {
    std::vector<NameRecord> names;
    std::optional<std::uint16_t> fs_type = std::nullopt;  // an OS/2 table when given
    std::string version = std::string("\0\1\0\0", 4);
    std::uint16_t more_tables = 0;  // empty tables besides `name` and `OS/2`
    bool with_names = true;         // a `name` table at all
};

// UTF-16BE of a UTF-8 text.
std::string utf16(std::string_view text);

// A Windows record of the name id holding the text.
NameRecord windows(std::uint16_t id, std::string_view text);
// A Macintosh Roman record holding the bytes.
NameRecord macintosh(std::uint16_t id, std::string bytes);

// A font whose family (and style, when given) are Windows records, with the fsType.
Sfnt named(std::string_view family, std::string_view style = {}, std::optional<std::uint16_t> fs_type = 0);

// The font's bytes; `base` is where it starts in the file that holds it (a collection's font is addressed
// from the start of the collection).
std::string sfnt(const Sfnt& font, std::uint32_t base = 0);

// A collection of the fonts, the first at the offset its header gives (or at `first_offset` instead).
std::string collection(const std::vector<Sfnt>& fonts,
                       std::optional<std::uint32_t> first_offset = std::nullopt);

}  // namespace test_support
