#include "context/assets.hpp"

#include <brotli/decode.h>

#include <cstdint>
#include <memory>

namespace context {

std::optional<std::string> Assets::get(std::string_view path) const {
    const auto found = stored_.find(path);
    if (found == stored_.end()) return std::nullopt;
    const std::string& stored = found->second;

    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;
    std::string page;
    std::size_t available_in = stored.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
    std::uint8_t chunk[16384];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        page.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // A stream that ends early, breaks, or has bytes after its end is damaged: no page at all.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
        return page;
    }
}

}  // namespace context
