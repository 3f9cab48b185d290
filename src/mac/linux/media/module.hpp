// The module that carries this build's picture, text-recognition, PDF and speech services: libvips, gexiv2,
// tesseract, poppler, qpdf and PocketSphinx bring tens of shared libraries and megabytes of start-up work, so
// the program loads them only when an act first needs one (mac/linux/media.cpp). A program that links the
// module's sources in (the tests, the benchmarks) is served by them directly. Each entry hands out a new
// service the caller owns.
#pragma once

#include <cstdint>

#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/speech.hpp"
#include "mac/text_recognition.hpp"

extern "C" {
mac::Pictures* wenlox_media_pictures();
mac::TextRecognition* wenlox_media_text_recognition();
mac::PdfDocuments* wenlox_media_pdf_documents();
// The same, what only a PDF's form reader tells waited for `milliseconds` from the first ask (0: not waited
// for, told only once read).
mac::PdfDocuments* wenlox_media_pdf_documents_within(std::int64_t milliseconds);
// The recogniser alone: it hears sound already taken out as 16 kHz mono samples, and measures no recording.
mac::Speech* wenlox_media_speech();
}
