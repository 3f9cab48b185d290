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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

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

// The largest document qpdf is given in memory; a larger one it reads from the file.
constexpr std::size_t kMostInMemory = 64 << 20;

// The whole of a file of at most `kMostInMemory` bytes; nothing for a larger one, or one that cannot be read.
std::optional<std::string> held(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    struct stat info {};
    bool whole = ::fstat(fd, &info) == 0 && info.st_size >= 0 &&
                 static_cast<std::uint64_t>(info.st_size) <= kMostInMemory;
    if (whole) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (whole && got < bytes.size()) {
            const ssize_t read = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
            if (read < 0 && errno == EINTR) continue;
            whole = read > 0;
            if (whole) got += static_cast<std::size_t>(read);
        }
    }
    ::close(fd);
    if (!whole) return std::nullopt;
    return bytes;
}

// The document as qpdf reads it, in two steps: opened (its cross-reference table and catalog, which tell
// whether it has a form at all), then its page tree walked, which a widget of a form or a page's pictures
// need, and which is what takes qpdf minutes on some damaged files.
class Form {
public:
    explicit Form(const std::string& file) {
        try {
            pdf_.setSuppressWarnings(true);
            // qpdf reads an object at a time, seeking to each and asking the system anew each time: a file
            // of a usual size is read once, whole, and its objects taken from memory.
            if (auto whole = held(file)) {
                bytes_ = std::move(*whole);
                pdf_.processMemoryFile(file.c_str(), bytes_.data(), bytes_.size());
            } else {
                pdf_.processFile(file.c_str());
            }
            fillable_ = pdf_.getRoot().hasKey("/AcroForm");
        } catch (const std::exception&) {
            fillable_ = false;
        }
    }

    // Whether its catalog names a form: a document without one has no widgets to look for on its pages.
    bool fillable() const { return fillable_; }

    void walk() {
        try {
            pages_ = QPDFPageDocumentHelper(pdf_).getAllPages();
            if (fillable_) {
                acro_.emplace(pdf_);
                if (!acro_->hasAcroForm()) acro_.reset();
            }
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
    std::string bytes_;  // the file, when qpdf reads it from memory; it outlives `pdf_`
    QPDF pdf_;
    bool fillable_ = false;
    std::optional<QPDFAcroFormDocumentHelper> acro_;
    std::vector<QPDFPageObjectHelper> pages_;
};

// How long what only qpdf tells of a document being read (its form's widgets, its pages' pictures) is waited
// for, from the first time it is asked, unless the program says otherwise: qpdf works for minutes on some
// damaged files that poppler reads at once, and their words are read without it.
constexpr std::chrono::milliseconds kFormWithin{5000};

// qpdf's reading of a document, on a thread of its own, which the document waits for only so long: the
// thread opens it, and walks its page tree only once that is wanted. The thread reads by a descriptor of its
// own, so that a reading given up on may end after the document.
class FormReading {
public:
    // Starts the reading.
    explicit FormReading(mac::media::Regular file) : state_(std::make_shared<State>()) {
        thread_ = std::jthread([state = state_, file = std::move(file)] {
            auto form = std::make_unique<Form>(file.name());
            Form* opened = form.get();
            std::unique_lock lock{state->mutex};
            state->form = std::move(form);
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->walk_wanted || state->abandoned; });
            if (!state->abandoned) {
                lock.unlock();
                opened->walk();
                lock.lock();
                state->walked = true;
                state->changed.notify_all();
            }
            state->ended = true;
        });
    }

    // The reading's thread ends with it when it waits; one still at work is left to end by itself: qpdf
    // cannot be stopped, and nobody waits for it.
    ~FormReading() {
        bool ended = false;
        {
            std::lock_guard hold{state_->mutex};
            state_->abandoned = true;
            ended = state_->ended || (state_->form && (!state_->walk_wanted || state_->walked));
            state_->changed.notify_all();
        }
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }

    // The form once opened, waiting until `deadline`; nothing when it was not opened by then.
    Form* opened_by(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock{state_->mutex};
        state_->changed.wait_until(lock, deadline, [&] { return state_->form != nullptr; });
        return state_->form.get();
    }

    // The form with its page tree walked, the walk asked for now when it was not yet; nothing when it was
    // not done by `deadline`. Without `look`, only asked for.
    Form* walked_by(std::chrono::steady_clock::time_point deadline, bool look = true) {
        std::unique_lock lock{state_->mutex};
        state_->walk_wanted = true;
        state_->changed.notify_all();
        if (!look) return nullptr;
        state_->changed.wait_until(lock, deadline, [&] { return state_->walked; });
        return state_->walked ? state_->form.get() : nullptr;
    }

    // Work asked of it still runs on.
    bool unfinished() {
        std::lock_guard hold{state_->mutex};
        return !state_->form || (state_->walk_wanted && !state_->walked);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::unique_ptr<Form> form;  // once opened; its page tree is the thread's until `walked`
        bool walk_wanted = false;
        bool walked = false;
        bool abandoned = false;
        bool ended = false;
    };
    std::shared_ptr<State> state_;
    std::jthread thread_;
};

class PopplerDocument final : public mac::PdfDocument {
public:
    PopplerDocument(std::unique_ptr<poppler::document> document, mac::media::Regular file,
                    std::chrono::milliseconds form_within)
        : document_(std::move(document)), file_(std::move(file)), form_within_(form_within) {}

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
        if (document_->is_locked() || !started()) return {};
        const bool look = looks();
        Form* opened = look ? form_->opened_by(form_by_) : nullptr;
        if (!opened || !opened->fillable()) return {};
        Form* walked = form_->walked_by(form_by_);
        return walked ? walked->widgets(index) : std::vector<mac::PdfWidget>{};
    }

    std::optional<std::vector<mac::PdfImage>> images(std::uint32_t index) override {
        if (document_->is_locked()) return std::vector<mac::PdfImage>{};
        if (!started()) return std::nullopt;
        Form* walked = form_->walked_by(form_by_, looks());
        if (!walked) return std::nullopt;
        return walked->images(index);
    }

    bool unfinished() override { return form_ && form_->unfinished(); }

private:
    // qpdf's reading, started when first asked for and waited for `form_within_` from then; nothing past it.
    bool started() {
        if (form_) return true;
        auto own = mac::media::Regular::open(file_.name());
        if (!own) return false;
        form_ = std::make_unique<FormReading>(std::move(*own));
        form_by_ = std::chrono::steady_clock::now() + form_within_;
        first_ask_ = true;
        return true;
    }
    // Whether this ask looks at the reading: not waited for at all, it is not looked at when it has just
    // begun, and is told only to a later ask that finds it done.
    bool looks() {
        const bool first = std::exchange(first_ask_, false);
        return form_within_.count() > 0 || !first;
    }

    std::unique_ptr<poppler::page> page_at(std::uint32_t index) {
        if (document_->is_locked() || index >= count()) return nullptr;
        return std::unique_ptr<poppler::page>(document_->create_page(static_cast<int>(index)));
    }

    std::unique_ptr<poppler::document> document_;
    mac::media::Regular file_;
    const std::chrono::milliseconds form_within_;
    std::unique_ptr<FormReading> form_;
    std::chrono::steady_clock::time_point form_by_{};
    bool first_ask_ = false;
};

class Poppler final : public mac::PdfDocuments {
public:
    explicit Poppler(std::chrono::milliseconds form_within) : form_within_(form_within) {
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
        return std::make_unique<PopplerDocument>(std::move(document), std::move(*regular), form_within_);
    }

    std::unique_ptr<mac::PdfChange> change(const fs::path& file) override {
        return mac::media::qpdf_change(file);
    }

private:
    const std::chrono::milliseconds form_within_;
};

}  // namespace

extern "C" mac::PdfDocuments* wenlox_media_pdf_documents() {
    return new Poppler(kFormWithin);
}

extern "C" mac::PdfDocuments* wenlox_media_pdf_documents_within(std::int64_t milliseconds) {
    return new Poppler(std::chrono::milliseconds(milliseconds));
}
