// The Mac's text recognition: the words in a picture, line by line, read on this computer and never sent
// anywhere. Languages are named as the Mac names them ("en-US", "ko-KR"); one reading in several languages
// keeps each one's letters. Which languages to ask for, and how the lines are put in reading order, is
// decided by its callers.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "mac/installed.hpp"
#include "mac/pictures.hpp"

namespace mac {

// One recognised line: its text, its box in the picture's own coordinates (0 to 1, the origin at the bottom
// left, y growing upward) and the way its words run (from its top-left corner to its top-right corner).
struct TextLine {
    std::string text;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    double dx = 0;
    double dy = 0;
};

struct TextRecognition {
    virtual ~TextRecognition() = default;
    // The languages the member prefers, most preferred first.
    virtual std::vector<std::string> preferred() = 0;
    // The languages it reads.
    virtual std::vector<std::string> supported() = 0;
    // The lines of the bitmap read in `languages` (the first weighs most), in the order the recogniser found
    // them; the system's words when it could not read it within `limit`.
    virtual std::expected<std::vector<TextLine>, std::string> recognise(
        const Bitmap& bitmap, const std::vector<std::string>& languages, std::chrono::milliseconds limit) = 0;
};

template <>
std::unique_ptr<TextRecognition> built_in<TextRecognition>();

inline TextRecognition& text_recognition() {
    return Slot<TextRecognition>::get();
}

}  // namespace mac
