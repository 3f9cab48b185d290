// Pictures, PDFs and recordings made in a test, with words the test knows: text drawn by the real picture
// tool, written as PNG; PDFs written object by object, with pages of text (in a standard font) or of one
// picture, a form, and locked or protected copies made through qpdf; speech said by espeak-ng.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mac/pictures.hpp"

namespace test_support {

// Black lines of text on white, each `size` pixels high, drawn by the real picture tool, with a margin.
mac::Bitmap text_bitmap(const std::vector<std::string>& lines, std::uint32_t size = 40,
                        std::uint32_t width = 1600);
// The bitmap as a PNG file's bytes (8 bits, grey or colour).
std::string png_of(const mac::Bitmap& bitmap);
// The bytes of a PNG whose header claims `width` × `height` pixels, with a few bytes of pixels.
std::string png_claiming(std::uint32_t width, std::uint32_t height);
// The bitmap as JPEG bytes, by the real picture tool.
std::string jpeg_of(const mac::Bitmap& bitmap);

// A page of a made PDF: its lines of text, or (when `jpeg` is not empty) one picture filling a letter page.
struct MadePage {
    std::vector<std::string> lines;
    std::string jpeg;
    std::uint32_t jpeg_width = 0;
    std::uint32_t jpeg_height = 0;
};
// A PDF of the objects as they stand, object n + 1 being objects[n] and object 1 the catalog, with its
// cross-reference table.
std::string pdf_of_objects(const std::vector<std::string>& objects);
// A PDF of letter pages; `form` adds a form of a text field "Name" holding "Ann" and a checkbox "Agree"
// that is on, on the first page.
std::string pdf_of(const std::vector<MadePage>& pages, bool form = false);
// A PDF of letter pages with a fuller form on the first page, in the standard font Helvetica (which draws
// only ASCII): a text field "Name" holding "Ann", a checkbox "Agree" that is off (on state "Yes"), a choice
// "Size" of S, M and L holding "M", a read-only text "Code" holding "A-17", and radio buttons "Colour" of
// Red (on) and Blue.
std::string pdf_with_form(const std::vector<MadePage>& pages);
// A PDF of one page of these words (ASCII) whose page tree names the page half a million times, its count
// saying one: poppler reads the words in a second or two, while qpdf copies the page for each naming, for
// tens of seconds in a sanitized build.
std::string pdf_named_again_and_again(std::string_view words);
// The PDF encrypted: it needs `user` to open (nothing when empty), `owner` to change.
std::string encrypted(const std::string& pdf, const std::string& user, const std::string& owner);

// A WAV recording `seconds` long of the phrases espeak-ng says in its `voice` (by default an American English
// one the recogniser's model hears well), each begun at its second, silence between them (16-bit mono samples
// at espeak-ng's own rate); empty when espeak-ng did not speak.
std::string spoken(const std::vector<std::pair<double, std::string>>& phrases, double seconds,
                   std::string_view voice = "en-us+klatt2");
// The recording as the 16 kHz mono 16-bit samples the recogniser hears, by ffmpeg.
std::string samples_of(const std::string& wav);

}  // namespace test_support
