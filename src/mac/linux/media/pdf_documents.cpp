// PDF documents through poppler (their text, their pages drawn) and qpdf (the widgets of their form, which
// poppler's C++ side does not describe; and every change, pdf_change.cpp). Both libraries report a damaged
// file by their words or by throwing: neither reaches the caller as anything but "it does not open" or an
// empty answer.
#define POINTERHOLDER_TRANSITION 4

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "mac/linux/media/module.hpp"
#include "mac/linux/media/pdf_change.hpp"
#include "mac/linux/media/regular.hpp"

namespace {

namespace fs = std::filesystem;

std::string utf8(const poppler::ustring& text) {
    const poppler::byte_array bytes = text.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

int degrees(poppler::page::orientation_enum orientation) {
    switch (orientation) {
        case poppler::page::landscape:
            return 90;
        case poppler::page::upside_down:
            return 180;
        case poppler::page::seascape:
            return 270;
        case poppler::page::portrait:
            break;
    }
    return 0;
}

// The document as qpdf reads it: its pages with their widgets and pictures, opened once when first asked.
class Form {
public:
    explicit Form(const std::string& file) {
        try {
            pdf_.setSuppressWarnings(true);
            pdf_.processFile(file.c_str());
            pages_ = QPDFPageDocumentHelper(pdf_).getAllPages();
            acro_.emplace(pdf_);
            // A document without a form has no widgets to look for on its pages.
            if (!acro_->hasAcroForm()) acro_.reset();
        } catch (const std::exception&) {
            acro_.reset();
            pages_.clear();
        }
    }

    std::vector<mac::PdfImage> images(std::uint32_t index) {
        std::vector<mac::PdfImage> found;
        if (index >= pages_.size()) return found;
        try {
            pages_[index].forEachImage(
                true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, const std::string&) {
                    const auto side = [&](const char* key) {
                        QPDFObjectHandle value = image.getDict().getKey(key);
                        return value.isInteger()
                                   ? static_cast<std::uint32_t>(std::max<long long>(value.getIntValue(), 0))
                                   : 0u;
                    };
                    found.push_back({.width = side("/Width"), .height = side("/Height")});
                });
        } catch (const std::exception&) {
            // What was found before the damage stands.
        }
        return found;
    }

    std::vector<mac::PdfWidget> widgets(std::uint32_t index) {
        std::vector<mac::PdfWidget> found;
        if (!acro_ || index >= pages_.size()) return found;
        try {
            for (auto& annotation : acro_->getWidgetAnnotationsForPage(pages_[index]))
                found.push_back(mac::media::widget_of(*acro_, annotation));
        } catch (const std::exception&) {
            found.clear();
        }
        return found;
    }

private:
    QPDF pdf_;
    std::optional<QPDFAcroFormDocumentHelper> acro_;
    std::vector<QPDFPageObjectHelper> pages_;
};

// How long what only qpdf tells of a document being read (its form's widgets, its pages' pictures) is waited
// for, from the first time it is asked: qpdf works for minutes on some damaged files that poppler reads at
// once, and their words are read without it.
constexpr std::chrono::seconds kFormWithin{5};

// qpdf's reading of a document, on a thread of its own, which the document waits for only so long. The
// thread reads by a descriptor of its own, so that a reading given up on may end after the document.
class FormReading {
public:
    // Starts the reading; the state is shared with its thread.
    static std::shared_ptr<FormReading> started(mac::media::Regular file) {
        auto reading = std::make_shared<FormReading>();
        reading->thread_ = std::jthread([reading = std::weak_ptr(reading), file = std::move(file)] {
            auto form = std::make_unique<Form>(file.name());
            if (const auto alive = reading.lock()) {
                std::lock_guard hold{alive->mutex_};
                alive->form_ = std::move(form);
                alive->cv_.notify_all();
            }
        });
        return reading;
    }

    // The form once read, waiting until `deadline`; nothing when it was not read by then.
    Form* by(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock{mutex_};
        cv_.wait_until(lock, deadline, [&] { return form_ != nullptr; });
        return form_.get();
    }

    bool done() {
        std::lock_guard hold{mutex_};
        return form_ != nullptr;
    }

    // A reading not done is left to end by itself: qpdf cannot be stopped, and nobody waits for it.
    ~FormReading() {
        if (!thread_.joinable()) return;
        if (thread_.get_id() != std::this_thread::get_id() && done())
            thread_.join();
        else
            thread_.detach();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::unique_ptr<Form> form_;  // under mutex_
    std::jthread thread_;
};

class PopplerDocument final : public mac::PdfDocument {
public:
    PopplerDocument(std::unique_ptr<poppler::document> document, mac::media::Regular file)
        : document_(std::move(document)), file_(std::move(file)) {}

    bool locked() override { return document_->is_locked(); }
    bool encrypted() override { return document_->is_encrypted(); }
    std::uint32_t count() override {
        if (document_->is_locked()) return 0;
        return static_cast<std::uint32_t>(std::max(document_->pages(), 0));
    }

    std::string text(std::uint32_t index) override {
        const auto page = page_at(index);
        // As the words are read, not as they stand on the page: columns come one after the other.
        return page ? utf8(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout))
                    : std::string{};
    }

    mac::PdfBox box(std::uint32_t index) override {
        const auto page = page_at(index);
        if (!page) return {};
        const poppler::rectf shown = page->page_rect(poppler::crop_box);
        return {.width = shown.width(), .height = shown.height(), .rotation = degrees(page->orientation())};
    }

    std::expected<mac::Bitmap, std::string> draw(std::uint32_t index, std::uint32_t width,
                                                 std::uint32_t height) override {
        const auto page = page_at(index);
        if (!page) return std::unexpected(std::string("the page could not be opened"));
        if (width == 0 || height == 0) return std::unexpected(std::string("the picture has no size"));
        const mac::PdfBox shown = box(index);
        const bool turned = shown.rotation % 180 != 0;
        const double across = turned ? shown.height : shown.width;
        const double down = turned ? shown.width : shown.height;
        if (across <= 0 || down <= 0) return std::unexpected(std::string("the page has no size"));
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_image_format(poppler::image::format_argb32);
        const poppler::image drawn =
            renderer.render_page(page.get(), 72.0 * width / across, 72.0 * height / down, 0, 0,
                                 static_cast<int>(width), static_cast<int>(height));
        if (!drawn.is_valid() || drawn.width() <= 0 || drawn.height() <= 0)
            return std::unexpected(std::string("the page could not be drawn"));
        mac::Bitmap bitmap{.width = static_cast<std::uint32_t>(drawn.width()),
                           .height = static_cast<std::uint32_t>(drawn.height()),
                           .bands = 3};
        bitmap.pixels.resize(std::size_t{bitmap.width} * bitmap.height * 3);
        const char* rows = drawn.const_data();
        for (std::uint32_t y = 0; y < bitmap.height; ++y) {
            const char* row = rows + std::size_t{y} * static_cast<std::size_t>(drawn.bytes_per_row());
            for (std::uint32_t x = 0; x < bitmap.width; ++x) {
                std::uint32_t pixel = 0;
                std::memcpy(&pixel, row + std::size_t{x} * 4, 4);
                std::uint8_t* to = bitmap.pixels.data() + (std::size_t{y} * bitmap.width + x) * 3;
                to[0] = static_cast<std::uint8_t>(pixel >> 16);
                to[1] = static_cast<std::uint8_t>(pixel >> 8);
                to[2] = static_cast<std::uint8_t>(pixel);
            }
        }
        return bitmap;
    }

    std::vector<mac::PdfWidget> widgets(std::uint32_t index) override {
        if (document_->is_locked()) return {};
        Form* read = form();
        return read ? read->widgets(index) : std::vector<mac::PdfWidget>{};
    }

    std::optional<std::vector<mac::PdfImage>> images(std::uint32_t index) override {
        if (document_->is_locked()) return std::vector<mac::PdfImage>{};
        Form* read = form();
        if (!read) return std::nullopt;
        return read->images(index);
    }

    bool unfinished() override { return form_ && !form_->done(); }

private:
    // qpdf's reading, started when first asked for and waited for `kFormWithin` from then; nothing past it.
    Form* form() {
        if (!form_) {
            auto own = mac::media::Regular::open(file_.name());
            if (!own) return nullptr;
            form_ = FormReading::started(std::move(*own));
            form_by_ = std::chrono::steady_clock::now() + kFormWithin;
        }
        return form_->by(form_by_);
    }

    std::unique_ptr<poppler::page> page_at(std::uint32_t index) {
        if (document_->is_locked() || index >= count()) return nullptr;
        return std::unique_ptr<poppler::page>(document_->create_page(static_cast<int>(index)));
    }

    std::unique_ptr<poppler::document> document_;
    mac::media::Regular file_;
    std::shared_ptr<FormReading> form_;
    std::chrono::steady_clock::time_point form_by_{};
};

class Poppler final : public mac::PdfDocuments {
public:
    Poppler() {
        static std::once_flag once;
        // Its complaints about a damaged file would go to the program's standard error.
        std::call_once(once,
                       [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
    }

    std::unique_ptr<mac::PdfDocument> open(const fs::path& file) override {
        auto regular = mac::media::Regular::open(file);
        if (!regular) return nullptr;
        std::unique_ptr<poppler::document> document{poppler::document::load_from_file(regular->name())};
        if (!document) return nullptr;
        return std::make_unique<PopplerDocument>(std::move(document), std::move(*regular));
    }

    std::unique_ptr<mac::PdfChange> change(const fs::path& file) override {
        return mac::media::qpdf_change(file);
    }
};

}  // namespace

extern "C" mac::PdfDocuments* wenlox_media_pdf_documents() {
    return new Poppler;
}
