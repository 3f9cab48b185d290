// The Mac's PDF documents (PDFKit), read: whether one opens and is locked or protected, its pages' own text,
// their size and turn, each page drawn as a bitmap, and the widgets of its form. Changing a PDF is not here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mac/installed.hpp"
#include "mac/pictures.hpp"

namespace mac {

// A page's box as shown (the part a viewer shows), in points, and its turn clockwise in degrees (0, 90, 180
// or 270).
struct PdfBox {
    double width = 0;
    double height = 0;
    int rotation = 0;
};

// One widget of the form, as PDFKit describes it.
struct PdfWidget {
    std::string type;     // the field's type: "/Tx", "/Ch", "/Sig", "/Btn"; empty when it has none
    std::string name;     // the field's full name; empty when it has none
    std::string control;  // for "/Btn": "button", "radio" or "checkbox"
    bool read_only = false;
    std::string value;                 // a text or choice field's value
    std::vector<std::string> choices;  // a choice field's options
    bool on = false;                   // a checkbox or radio button is on
    std::string state_name;            // the name of its on state, without the slash
};

struct PdfDocument {
    virtual ~PdfDocument() = default;
    // It needs a password to be read.
    virtual bool locked() = 0;
    // It is encrypted, though it opened.
    virtual bool encrypted() = 0;
    virtual std::uint32_t count() = 0;
    // The page's own text (index from 0), as its words run.
    virtual std::string text(std::uint32_t index) = 0;
    virtual PdfBox box(std::uint32_t index) = 0;
    // The page drawn as it is shown (turned), on white, scaled to `width` × `height` pixels; the system's
    // words when it cannot be.
    virtual std::expected<Bitmap, std::string> draw(std::uint32_t index, std::uint32_t width,
                                                    std::uint32_t height) = 0;
    // The page's widgets in the order its annotations list them.
    virtual std::vector<PdfWidget> widgets(std::uint32_t index) = 0;
};

struct PdfDocuments {
    virtual ~PdfDocuments() = default;
    // The document, or nothing when the file does not open as a PDF.
    virtual std::unique_ptr<PdfDocument> open(const std::filesystem::path& file) = 0;
};

template <>
std::unique_ptr<PdfDocuments> built_in<PdfDocuments>();

inline PdfDocuments& pdf_documents() {
    return Slot<PdfDocuments>::get();
}

}  // namespace mac
