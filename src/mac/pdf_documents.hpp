// The Mac's PDF documents (PDFKit), read: whether one opens and is locked or protected, its pages' own text,
// their size and turn, each page drawn as a bitmap, and the widgets of its form; and changed: a document
// opened whole to have its pages turned, removed, moved or put in from another PDF and its form's fields set,
// then written as a new file (the file it came from is never written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A picture a page holds to draw, by its size in pixels.
struct PdfImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PdfImage&) const = default;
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
    // The page's widgets in the order its annotations list them; none when they could not be told in the
    // short time they are given.
    virtual std::vector<PdfWidget> widgets(std::uint32_t index) = 0;
    // Every page's widgets, page by page, as `widgets` tells each: asked at once, for a reader of the whole
    // form.
    virtual std::vector<std::vector<PdfWidget>> all_widgets() {
        std::vector<std::vector<PdfWidget>> all;
        for (std::uint32_t index = 0, pages = count(); index < pages; ++index)
            all.push_back(widgets(index));
        return all;
    }
    // The pictures the page holds to draw, those of the forms it draws included; nothing when that could not
    // be told in the short time it is given (a damaged file its reader works on for minutes).
    virtual std::optional<std::vector<PdfImage>> images(std::uint32_t index) = 0;
    // Its reading was stopped (it ran past the time or the memory a document is given): every answer since
    // is empty.
    virtual bool stopped() { return false; }
    // Work of its reading that could not tell in time still runs on: whatever read it is not to be trusted
    // with the next file.
    virtual bool unfinished() { return false; }
};

// Another PDF whose pages a change puts in, opened with the change and kept open as long as it lives.
struct PdfSource {
    std::size_t id = 0;    // what `PdfChange::insert` names it by
    bool locked = false;   // it needs a password; it has no pages then
    bool damaged = false;  // it opened only once repaired
    std::uint32_t count = 0;
};

// A PDF opened to be changed, whole, in memory. Its pages are named by their index (from 0) as they stand
// now, after the calls before. Asked of a locked document, only `locked` answers.
struct PdfChange {
    virtual ~PdfChange() = default;
    // It needs a password to be opened.
    virtual bool locked() = 0;
    virtual bool encrypted() = 0;
    // It opened only once its damage was repaired (a broken cross-reference table, say); written, it would
    // be written as repaired.
    virtual bool damaged() = 0;
    // Its maker allows its pages to be turned, removed, moved and put in; its form to be filled.
    virtual bool assembly() = 0;
    virtual bool forms() = 0;
    virtual std::uint32_t count() = 0;
    // A page's turn clockwise in degrees (0, 90, 180 or 270), and a new one.
    virtual int rotation(std::uint32_t index) = 0;
    virtual void set_rotation(std::uint32_t index, int degrees) = 0;
    virtual void remove(std::uint32_t index) = 0;
    // Takes the page at `from` out and puts it in at `to` (counted after it was taken out).
    virtual void move(std::uint32_t from, std::uint32_t to) = 0;
    // Opens another PDF to put pages of in; nothing when it does not open as a PDF.
    virtual std::optional<PdfSource> source(const std::filesystem::path& file) = 0;
    // Puts a copy of page `index` of the source in at `at` (`count()` for the end), with its form's fields.
    virtual void insert(std::size_t source, std::uint32_t index, std::uint32_t at) = 0;
    // The page's widgets in the order its annotations list them.
    virtual std::vector<PdfWidget> widgets(std::uint32_t index) = 0;
    // Sets every field of the full name `name`: a text or choice field's value, or a checkbox's or radio
    // button's state (the name of an on state without its slash, or "Off").
    virtual void set_value(std::string_view name, std::string_view value) = 0;
    virtual void set_state(std::string_view name, std::string_view state) = 0;
    // Writes the whole document to `out`, the look of each field that was set drawn anew: the names of the
    // set fields whose value that look cannot show, left for the app that opens the PDF to draw; or the
    // system's words when it could not be written.
    virtual std::expected<std::vector<std::string>, std::string> write(const std::filesystem::path& out) = 0;
    // The change was stopped (it ran past the time or the memory a document is given): every answer since
    // is empty, and nothing is written.
    virtual bool stopped() { return false; }
};

struct PdfDocuments {
    virtual ~PdfDocuments() = default;
    // The document, or nothing when the file does not open as a PDF.
    virtual std::unique_ptr<PdfDocument> open(const std::filesystem::path& file) = 0;
    // The document opened to be changed, or nothing when the file does not open as a PDF.
    virtual std::unique_ptr<PdfChange> change(const std::filesystem::path& file) = 0;
};

template <>
std::unique_ptr<PdfDocuments> built_in<PdfDocuments>();

inline PdfDocuments& pdf_documents() {
    return Slot<PdfDocuments>::get();
}

}  // namespace mac
