// The picture re-encoder (ImageIO's thumbnail and JPEG writer): a picture handed over as bytes, made from its
// full image at most `longest` pixels on either side (never larger than it is), its orientation applied to
// the pixels, and written as JPEG at a lossy quality.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mac/installed.hpp"

namespace mac {

struct Reencoder {
    virtual ~Reencoder() = default;
    // The JPEG bytes at `quality` (0 to 1); nothing when the bytes are no picture it reads or it cannot
    // write.
    virtual std::optional<std::string> jpeg(std::string_view bytes, std::uint32_t longest,
                                            double quality) = 0;
};

template <>
std::unique_ptr<Reencoder> built_in<Reencoder>();

inline Reencoder& reencoder() {
    return Slot<Reencoder>::get();
}

}  // namespace mac
