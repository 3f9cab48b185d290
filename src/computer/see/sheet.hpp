// The contact sheet of a whole PDF or document laid out: its first pages side by side in a grid of cells,
// each page centred in its cell under a strip that holds its number. Plain numbers in, places out; the
// drawing is the Mac's (mac/pictures.hpp).
#pragma once

#include <cstdint>

namespace computer::see {

// Pixels between cells and around them; the most columns; the smallest label; the sheet's ground and the
// labels' grey (0 is black, 255 white).
inline constexpr std::uint32_t kGap = 12;
inline constexpr std::uint32_t kMostColumns = 8;
inline constexpr std::uint32_t kSmallestLabel = 16;
inline constexpr std::uint8_t kGround = 237;
inline constexpr std::uint8_t kInk = 26;

struct Layout {
    std::uint32_t n = 0;  // the pages drawn
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t picture_height = 0;
    std::uint32_t label = 0;  // the label's size in pixels
    std::uint32_t strip = 0;  // the strip above each picture
    std::uint32_t cell_height = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The sheet for `count` pages, at most `most` of them, `edge` pixels wide, its cells shaped by the first
// page (`width` × `height`, in points).
Layout sheet_layout(std::uint32_t count, std::uint32_t most, std::uint32_t edge, double width, double height);

// Where page `i` (from 0) goes, from the sheet's top left: its cell's left edge and the top of its picture,
// and the top left of its label in the strip above.
struct Cell {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t label_x = 0;
    std::uint32_t label_y = 0;
};
Cell cell_at(const Layout& layout, std::uint32_t i);

// A page of that size fitted into a cell's picture, centred: its size and its offsets in the cell.
struct Fitted {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dx = 0;
    std::uint32_t dy = 0;
};
Fitted fitted(const Layout& layout, double width, double height);

}  // namespace computer::see
