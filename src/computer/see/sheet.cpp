#include "computer/see/sheet.hpp"

#include <algorithm>
#include <cmath>

namespace computer::see {
namespace {

std::uint32_t whole(double value) {
    return static_cast<std::uint32_t>(std::max(0.0, std::round(value)));
}

}  // namespace

Layout sheet_layout(std::uint32_t count, std::uint32_t most, std::uint32_t edge, double width,
                    double height) {
    Layout out;
    out.n = std::min(count, most);
    out.columns = std::max<std::uint32_t>(
        1,
        std::min(static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(out.n)))), kMostColumns));
    out.rows = (out.n + out.columns - 1) / out.columns;
    const std::uint32_t gaps = kGap * (out.columns + 1);
    out.cell_width = edge > gaps ? (edge - gaps) / out.columns : 1;
    out.picture_height = std::max<std::uint32_t>(1, whole(out.cell_width * height / std::max(width, 1.0)));
    out.label = std::max(kSmallestLabel, whole(out.cell_width / 14.0));
    out.strip = out.label + 10;
    out.cell_height = out.strip + out.picture_height;
    out.width = edge;
    out.height = out.rows * out.cell_height + kGap * (out.rows + 1);
    return out;
}

Cell cell_at(const Layout& layout, std::uint32_t i) {
    const std::uint32_t column = i % layout.columns;
    const std::uint32_t row = i / layout.columns;
    const std::uint32_t x = kGap + column * (layout.cell_width + kGap);
    const std::uint32_t top = kGap + row * (layout.cell_height + kGap);
    // The label stands in the strip, its letters ending a few pixels above the picture.
    return {.x = x, .y = top + layout.strip, .label_x = x + 2, .label_y = top + 4};
}

Fitted fitted(const Layout& layout, double width, double height) {
    const double k =
        std::min(layout.cell_width / std::max(width, 1.0), layout.picture_height / std::max(height, 1.0));
    const std::uint32_t w = std::clamp<std::uint32_t>(whole(width * k), 1, layout.cell_width);
    const std::uint32_t h = std::clamp<std::uint32_t>(whole(height * k), 1, layout.picture_height);
    return {
        .width = w, .height = h, .dx = (layout.cell_width - w) / 2, .dy = (layout.picture_height - h) / 2};
}

}  // namespace computer::see
