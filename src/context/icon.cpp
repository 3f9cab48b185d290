// The default window icon's pixels, drawn by the build from the artwork in icons/ and taken in whole by the
// assembler, so that a megabyte of pixels costs the compiler nothing.
#include <cstddef>
#include <cstdint>

#include "context/context.hpp"

#ifndef WENLOX_ICON_PIXELS
#error "the build names the drawn icon's file in WENLOX_ICON_PIXELS"
#endif

asm(".section .rodata\n"
    ".balign 16\n"
    ".globl wenlox_icon_pixels\n"
    "wenlox_icon_pixels:\n"
    ".incbin \"" WENLOX_ICON_PIXELS
    "\"\n"
    ".globl wenlox_icon_pixels_end\n"
    "wenlox_icon_pixels_end:\n"
    ".previous\n");

extern "C" const std::uint8_t wenlox_icon_pixels[];
extern "C" const std::uint8_t wenlox_icon_pixels_end[];

namespace context {

Icon default_icon() {
    constexpr std::uint32_t kSide = 512;
    const auto size = static_cast<std::size_t>(wenlox_icon_pixels_end - wenlox_icon_pixels);
    return Icon{kSide, kSide, {wenlox_icon_pixels, size}};
}

}  // namespace context
