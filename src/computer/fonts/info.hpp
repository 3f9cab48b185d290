// What a font file says of itself, read from its `name` and `OS/2` tables without any font framework: the
// sfnt container of TrueType and OpenType fonts and of font collections (whose first font is the one read).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computer/fonts/bytes.hpp"

namespace computer::fonts {

// What a font's embedding permission allows, from the low byte of its fsType.
inline constexpr std::string_view kInstallable = "installable";
inline constexpr std::string_view kRestricted = "restricted";
inline constexpr std::string_view kPreviewAndPrint = "preview and print";
inline constexpr std::string_view kEditable = "editable";

// The facts of one font. Each is trimmed text, empty when the font does not say; `family` is never empty, as
// a font without one is no usable font anywhere here.
struct Face {
    std::string family;
    std::string style;
    std::string version;
    std::string maker;
    std::string licence;
    std::string licence_url;
    std::string embedding;
    bool operator==(const Face&) const = default;
};

// The bounds that keep a damaged file cheap to look at.
inline constexpr std::uint16_t kMostTables = 64;
inline constexpr std::uint16_t kMostNames = 512;

// One `name` string as text: Unicode (platform 0) and Windows (3) strings are UTF-16BE, Macintosh (1) strings
// of the Roman encoding (0) one character a byte. Nothing for any other platform or encoding, and for UTF-16
// that does not decode (an odd length, an unpaired surrogate).
std::optional<std::string> decode(std::uint16_t platform, std::uint16_t encoding, std::string_view bytes);

// The font's facts, or nothing when the bytes are no sfnt font or name no family.
std::optional<Face> info(const Bytes& bytes);

// The kind of font file its own header says it is, as the file's extension: "ttc" for a collection, "otf"
// for CFF outlines, "ttf" for TrueType outlines; empty for bytes that begin as no font this reads.
std::string_view kind_of_font(std::string_view bytes);

}  // namespace computer::fonts
