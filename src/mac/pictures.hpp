// The Mac's image tool (what `sips` and ImageIO do): pictures of the kinds a Mac reads decoded, scaled and
// written as JPEG, what a picture's metadata says of how it was taken, and bitmaps laid on a sheet. A file is
// judged by its bytes, never by its name, and one that holds more pixels than the caller allows is refused
// before its pixels are decoded. The service answers facts; what wenlox says about them is made by its
// callers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mac/installed.hpp"

namespace mac {

// Pixels, the top row first, each row `width` × `bands` bytes: 1 band is grey, 3 are red, green and blue.
struct Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bands = 3;
    std::vector<std::uint8_t> pixels;
};

// Why a picture file gave no picture.
enum class Unread {
    not_a_picture,  // its bytes are no picture of a kind read here (a PDF named .png, an empty file)
    too_large,      // it holds more pixels than allowed
    broken,         // it is one, but its pixels could not be decoded (cut short, damaged)
    late,           // it was not read in the time a read is given (waiting for its reader included)
};
struct PictureFailure {
    Unread why = Unread::not_a_picture;
    std::string words;  // the system's words, when it gave any
};

// How a file is read: its longer side scaled down to at most `longest` pixels (0 keeps its size; a picture
// is never scaled up), and refused when it holds more than `most_pixels`.
struct Scaling {
    std::uint32_t longest = 0;
    std::uint64_t most_pixels = 0;
};

// A sheet: a ground of one grey, bitmaps laid on it and short labels written in a bold face, every place
// counted in pixels from the top left.
struct Sheet {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t ground = 255;
    struct Tile {
        const Bitmap* bitmap = nullptr;
        std::uint32_t x = 0;
        std::uint32_t y = 0;
    };
    struct Label {
        std::string text;
        std::uint32_t x = 0;
        std::uint32_t y = 0;  // the top of its letters
        std::uint32_t size = 16;
        std::uint8_t ink = 0;
    };
    // Filled white rectangles, laid before the tiles.
    struct Blank {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::vector<Blank> blanks;
    std::vector<Tile> tiles;
    std::vector<Label> labels;
};

// What an image's metadata holds of how it was taken, each value only when it is there with this type.
struct ImageFacts {
    std::optional<std::string> date_time_original;    // Exif DateTimeOriginal
    std::optional<std::string> offset_time_original;  // Exif OffsetTimeOriginal
    std::optional<std::string> make;                  // TIFF Make
    std::optional<std::string> model;                 // TIFF Model
    std::optional<double> latitude;                   // GPS Latitude, without a sign
    std::optional<std::string> latitude_ref;          // GPS LatitudeRef
    std::optional<double> longitude;                  // GPS Longitude, without a sign
    std::optional<std::string> longitude_ref;         // GPS LongitudeRef
    bool operator==(const ImageFacts&) const = default;
};

struct Pictures {
    virtual ~Pictures() = default;
    // The picture in the file (its first frame; turned as its orientation says), as grey or colour pixels.
    virtual std::expected<Bitmap, PictureFailure> decode(const std::filesystem::path& file, Scaling scaling,
                                                         bool grey) = 0;
    // The picture in the file as JPEG bytes at `quality` (1 to 100).
    virtual std::expected<std::string, PictureFailure> jpeg(const std::filesystem::path& file,
                                                            Scaling scaling, int quality) = 0;
    // A bitmap as JPEG bytes; the system's words when it cannot.
    virtual std::expected<std::string, std::string> encode(const Bitmap& bitmap, int quality) = 0;
    // The sheet drawn, in colour; the system's words when it cannot.
    virtual std::expected<Bitmap, std::string> draw(const Sheet& sheet) = 0;
    // What the first image in the file says of how it was taken; nothing in it for a file that is no
    // picture, holds none of it or cannot be read.
    virtual ImageFacts facts(const std::filesystem::path& file) = 0;
};

template <>
std::unique_ptr<Pictures> built_in<Pictures>();

inline Pictures& pictures() {
    return Slot<Pictures>::get();
}

}  // namespace mac
