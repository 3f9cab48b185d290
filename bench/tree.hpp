// A tree of small text files for the benchmarks that find files: `folders` folders named project-000, …,
// each holding `per_folder` files, of which one in `named_every` (counting across the tree from the first)
// is named with "Needle" and the others "document". With `empty`, the files are empty and named ".dat": no
// kind that a desktop index reads the words of.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace bench {

// Writes the tree into `root`; false when a folder or a file could not be made.
inline bool write_tree(const std::filesystem::path& root, int folders, int per_folder, int named_every,
                       bool empty = false) {
    std::error_code error;
    int made = 0;
    for (int f = 0; f < folders; ++f) {
        const std::filesystem::path folder = root / fmt::format("project-{:03}", f);
        if (!std::filesystem::create_directories(folder, error)) return false;
        for (int i = 0; i < per_folder; ++i, ++made) {
            const bool named = made % named_every == 0;
            const std::filesystem::path file =
                folder /
                fmt::format("{}-{:05}.{}", named ? "Needle-notes" : "document", made, empty ? "dat" : "txt");
            std::FILE* out = std::fopen(file.c_str(), "w");
            if (out == nullptr) return false;
            if (!empty) std::fputs("a line of text\n", out);
            std::fclose(out);
        }
    }
    return true;
}

}  // namespace bench
