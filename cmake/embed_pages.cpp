// Writes the built-in pages into a C++ source as the program stores them: each compressed with Brotli at its
// highest quality, under its path, as the table `context::embedded()` answers. Run by the build only.
//
//     embed_pages OUTPUT.cpp PATH FILE [PATH FILE]...
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::string compressed(const std::string& page) {
    std::string stored(BrotliEncoderMaxCompressedSize(page.size()) + 16, '\0');
    std::size_t size = stored.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_TEXT, page.size(),
                               reinterpret_cast<const std::uint8_t*>(page.data()), &size,
                               reinterpret_cast<std::uint8_t*>(stored.data())))
        return {};
    stored.resize(size);
    return stored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: embed_pages OUTPUT.cpp PATH FILE [PATH FILE]...\n");
        return 2;
    }
    std::ostringstream source;
    source << "// Made by the build from the built-in pages (cmake/embed_pages.cpp); not to be edited.\n"
              "#include \"context/assets.hpp\"\n\nnamespace context {\n\nAssets embedded() {\n"
              "    Assets::Stored stored;\n";
    for (int i = 2; i + 1 < argc; i += 2) {
        std::ifstream in(argv[i + 1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "embed_pages: cannot read %s\n", argv[i + 1]);
            return 1;
        }
        const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string stored = compressed(page);
        if (stored.empty()) {
            std::fprintf(stderr, "embed_pages: cannot compress %s\n", argv[i + 1]);
            return 1;
        }
        source << "    {\n        static constexpr unsigned char bytes[] = {";
        for (std::size_t at = 0; at < stored.size(); ++at)
            source << (at % 24 == 0 ? "\n            " : " ") << unsigned(std::uint8_t(stored[at])) << ',';
        source << "\n        };\n        stored.emplace(\"" << argv[i]
               << "\", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));\n    }\n";
    }
    source << "    return Assets(std::move(stored));\n}\n\n}  // namespace context\n";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << source.str();
    return out.good() ? 0 : 1;
}
