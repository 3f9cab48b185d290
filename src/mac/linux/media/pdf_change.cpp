// PDFs changed through qpdf. qpdf throws for a damaged object or a call it cannot make; every throw is caught
// here, and one made by a change is kept and answered by `write`, so a document that failed half way is
// never written. qpdf reads a file as it is asked for its parts, and repairs what it finds broken as it goes
// (saying so in a warning): `damaged` may be asked again once the document was written, when every part has
// been read.
#include "mac/linux/media/pdf_change.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <qpdf/Constants.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "mac/linux/media/regular.hpp"

namespace mac::media {
namespace {

namespace fs = std::filesystem;

// A form field's flag that makes it read-only.
constexpr int kReadOnly = 1;

// A PDF opened by qpdf from a file checked to be regular, kept open as long as the document lives (qpdf
// reads its parts when they are first asked for).
struct Opened {
    explicit Opened(Regular regular) : file(std::move(regular)) {}
    Regular file;
    QPDF pdf;
    bool locked = false;
    bool repaired = false;
    std::vector<QPDFPageObjectHelper> pages;         // a source's, once asked for
    std::optional<QPDFAcroFormDocumentHelper> form;  // a source's, once asked for

    // Whether qpdf has repaired anything of it so far: damage it worked around, or a page tree it rebuilt.
    // Its other warnings (a key asked of an object that is no dictionary) say nothing of the file.
    bool damaged() {
        for (const auto& warning : pdf.getWarnings()) {
            const auto code = warning.getErrorCode();
            if (code == qpdf_e_damaged_pdf || code == qpdf_e_pages) repaired = true;
        }
        return repaired;
    }
};

// The file opened by qpdf; nothing when it does not open as a PDF. A document that needs a password opens
// as locked.
std::unique_ptr<Opened> open_pdf(const fs::path& path) {
    auto regular = Regular::open(path);
    if (!regular) return nullptr;
    auto opened = std::make_unique<Opened>(std::move(*regular));
    try {
        opened->pdf.setSuppressWarnings(true);
        opened->pdf.processFile(opened->file.name().c_str());
        // The pages are read now: a broken page tree is repaired (and so seen) before anything is asked.
        QPDFPageDocumentHelper(opened->pdf).getAllPages();
    } catch (const QPDFExc& error) {
        if (error.getErrorCode() != qpdf_e_password) return nullptr;
        opened->locked = true;
    } catch (const std::exception&) {
        return nullptr;
    }
    return opened;
}

// The name of the font a field's default appearance ("/Helv 12 Tf 0 g") sets, the last name before "Tf";
// empty when it sets none.
std::string font_of(const std::string& appearance) {
    std::istringstream words(appearance);
    std::string word, name, font;
    while (words >> word) {
        if (word == "Tf")
            font = name;
        else if (word.starts_with('/'))
            name = word;
    }
    return font;
}

// Whether the look qpdf draws for a text or choice field can show `value`: it writes the characters in the
// encoding of the field's font when that is the Windows or Mac Roman one, and as ASCII otherwise, putting a
// question mark for any character outside it.
bool drawable(QPDFFormFieldObjectHelper& field, const std::string& value) {
    std::string encoding;
    const std::string font = font_of(field.getDefaultAppearance());
    QPDFObjectHandle resources = field.getDefaultResources();
    if (!font.empty() && resources.isDictionary()) {
        QPDFObjectHandle fonts = resources.getKey("/Font");
        if (fonts.isDictionary() && fonts.hasKey(font)) {
            QPDFObjectHandle named = fonts.getKey(font).getKey("/Encoding");
            if (named.isName()) encoding = named.getName();
        }
    }
    std::string encoded;
    if (encoding == "/WinAnsiEncoding") return QUtil::utf8_to_win_ansi(value, encoded);
    if (encoding == "/MacRomanEncoding") return QUtil::utf8_to_mac_roman(value, encoded);
    return QUtil::utf8_to_ascii(value, encoded);
}

// Writes `bytes` as the new file `out`, made exclusively (whatever stands at the name is not the change's to
// write through) and flushed to the disk: 0, or the system's error number.
int written(const fs::path& out, std::string_view bytes) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error = wrote < 0 ? errno : ENOSPC;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

class QpdfChange final : public PdfChange {
public:
    explicit QpdfChange(std::unique_ptr<Opened> opened) : opened_(std::move(opened)), pdf_(opened_->pdf) {
        if (!opened_->locked) form_.emplace(pdf_);
    }

    bool locked() override { return opened_->locked; }
    bool encrypted() override { return pdf_.isEncrypted(); }
    bool damaged() override { return opened_->damaged(); }
    bool assembly() override {
        return guarded([&] { return pdf_.allowModifyAssembly(); }, false);
    }
    bool forms() override {
        return guarded([&] { return pdf_.allowModifyForm(); }, false);
    }

    std::uint32_t count() override {
        return guarded([&] { return static_cast<std::uint32_t>(pages().size()); }, 0u);
    }

    int rotation(std::uint32_t index) override {
        return guarded(
            [&] {
                QPDFObjectHandle turn = pages().at(index).getAttribute("/Rotate", false);
                const int degrees = turn.isInteger() ? turn.getIntValueAsInt() : 0;
                return ((degrees % 360) + 360) % 360;
            },
            0);
    }

    void set_rotation(std::uint32_t index, int degrees) override {
        changing([&] { pages().at(index).rotatePage(degrees, false); });
    }

    void remove(std::uint32_t index) override {
        changing([&] {
            auto& now = pages();
            now.erase(now.begin() + static_cast<std::ptrdiff_t>(checked(index)));
            removed_ = true;
        });
    }

    void move(std::uint32_t from, std::uint32_t to) override {
        changing([&] {
            auto& now = pages();
            QPDFPageObjectHelper page = now.at(from);
            now.erase(now.begin() + from);
            put_at(page, to);
        });
    }

    std::optional<PdfSource> source(const fs::path& file) override {
        auto opened = open_pdf(file);
        if (!opened) return std::nullopt;
        PdfSource source{.id = sources_.size(), .locked = opened->locked};
        if (!opened->locked) {
            const bool counted = guarded(
                [&] {
                    source.count =
                        static_cast<std::uint32_t>(QPDFPageDocumentHelper(opened->pdf).getAllPages().size());
                    return true;
                },
                false);
            if (!counted) return std::nullopt;
            source.damaged = opened->damaged();
        }
        sources_.push_back(std::move(opened));
        return source;
    }

    void insert(std::size_t source, std::uint32_t index, std::uint32_t at) override {
        changing([&] {
            Opened& opened = *sources_.at(source);
            QPDF& other = opened.pdf;
            if (opened.pages.empty()) {
                // What a page takes from the tree above it (its box, its resources) becomes its own, as the
                // copy will hang in another tree.
                other.pushInheritedAttributesToPage();
                opened.pages = QPDFPageDocumentHelper(other).getAllPages();
                opened.form.emplace(other);
            }
            QPDFPageObjectHelper from = opened.pages.at(index);
            QPDFObjectHandle copied = pdf_.copyForeignObject(from.getObjectHandle());
            // The same page put in twice is one object copied: the second is a page of its own that shares
            // the first one's content.
            if (!inserted_.insert(copied.getObjGen()).second)
                copied = QPDFPageObjectHelper(copied).shallowCopyPage().getObjectHandle();
            put_at(QPDFPageObjectHelper(copied), at);
            // Copied alone, the page would share the other document's widgets and leave their fields out
            // of this form: they are made the page's own and joined to the form, renamed where a name is
            // taken.
            if (opened.form->hasAcroForm())
                form_->fixCopiedAnnotations(copied, from.getObjectHandle(), *opened.form);
        });
    }

    std::vector<PdfWidget> widgets(std::uint32_t index) override {
        std::vector<PdfWidget> found;
        if (!form_) return found;
        try {
            if (!form_->hasAcroForm()) return found;
            for (auto& annotation : form_->getWidgetAnnotationsForPage(pages().at(index)))
                found.push_back(widget_of(*form_, annotation));
        } catch (const std::exception&) {
            found.clear();
        }
        return found;
    }

    void set_value(std::string_view name, std::string_view value) override {
        changing([&] {
            for (auto& field : named(name))
                field.setV(std::string(value));
            set_.insert(std::string(name));
            filled_ = true;
        });
    }

    void set_state(std::string_view name, std::string_view state) override {
        changing([&] {
            for (auto& field : named(name))
                field.setV(QPDFObjectHandle::newName("/" + std::string(state)));
            filled_ = true;
        });
    }

    std::expected<std::vector<std::string>, std::string> write(const fs::path& out) override {
        if (failed_) return std::unexpected(*failed_);
        std::vector<std::string> left;
        std::string bytes;
        try {
            arrange();
            left = drawn();
            QPDFWriter writer(pdf_);
            // The streams are written as they stand: decoded to be written again, one filtered twice over
            // could make gigabytes of a few bytes that no change touched.
            writer.setDecodeLevel(qpdf_dl_none);
            writer.setCompressStreams(false);
            writer.setOutputMemory();
            writer.write();
            std::unique_ptr<Buffer> buffer(writer.getBuffer());
            bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        } catch (const std::exception& error) {
            return std::unexpected(std::string(error.what()));
        }
        if (const int error = written(out, bytes); error != 0)
            return std::unexpected(std::generic_category().message(error));
        return left;
    }

private:
    template <class Body, class Result>
    Result guarded(Body body, Result otherwise) {
        try {
            return body();
        } catch (const std::exception&) {
            return otherwise;
        }
    }

    // A change: the first failure is kept for `write`, and nothing after it is done.
    template <class Body>
    void changing(Body body) {
        if (failed_) return;
        try {
            body();
        } catch (const std::exception& error) {
            failed_ = error.what();
            pages_.reset();
        }
    }

    // The pages as they stand: read once, changed here, and made the document's page tree (one level) only
    // when it is written; qpdf's own removal and insertion of a page cost a pass over all the others each.
    // What a page takes from the tree above it (its box, its resources, its turn) is made its own first.
    std::vector<QPDFPageObjectHelper>& pages() {
        if (!pages_) {
            pdf_.pushInheritedAttributesToPage();
            pages_ = QPDFPageDocumentHelper(pdf_).getAllPages();
        }
        return *pages_;
    }

    std::uint32_t checked(std::uint32_t index) {
        if (index >= pages().size()) throw std::out_of_range("no such page");
        return index;
    }

    void put_at(QPDFPageObjectHelper page, std::uint32_t at) {
        auto& now = pages();
        now.insert(now.begin() + std::min<std::size_t>(at, now.size()), page);
        arranged_ = true;
    }

    // The page tree made of the pages as they stand; the fields of the form whose every widget went with a
    // removed page go from the form too.
    void arrange() {
        if (!pages_ || (!arranged_ && !removed_)) return;
        QPDFObjectHandle tree = pdf_.getRoot().getKey("/Pages");
        std::vector<QPDFObjectHandle> kids;
        kids.reserve(pages_->size());
        for (auto& page : *pages_) {
            page.getObjectHandle().replaceKey("/Parent", tree);
            kids.push_back(page.getObjectHandle());
        }
        tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
        pdf_.updateAllPagesCache();
        if (!removed_ || !form_->hasAcroForm()) return;
        // A field is one tree of the form: a radio button's kids are its widgets.
        const auto top = [](QPDFFormFieldObjectHelper field) {
            return field.getTopLevelField().getObjectHandle().getObjGen();
        };
        std::set<QPDFObjGen> shown;
        for (auto& page : *pages_)
            for (auto& annotation : form_->getWidgetAnnotationsForPage(page))
                shown.insert(top(form_->getFieldForAnnotation(annotation)));
        std::set<QPDFObjGen> orphans;
        for (auto& field : form_->getFormFields())
            if (!shown.contains(top(field))) orphans.insert(top(field));
        if (!orphans.empty()) form_->removeFormFields(orphans);
    }

    std::vector<QPDFFormFieldObjectHelper> named(std::string_view name) {
        std::vector<QPDFFormFieldObjectHelper> found;
        for (auto& field : form_->getFormFields())
            if (field.getFullyQualifiedName() == name) found.push_back(field);
        return found;
    }

    // Draws the look of every field whose value changed; a set text or choice whose characters that look
    // cannot show keeps its value and loses its look, and the form asks the app that opens it to draw it:
    // the names of those fields.
    std::vector<std::string> drawn() {
        std::vector<std::string> left;
        // A change that filled nothing leaves every look as it was.
        if (!filled_ || !form_->hasAcroForm() || !form_->getNeedAppearances()) return left;
        std::vector<QPDFFormFieldObjectHelper> undrawn;
        std::vector<QPDFFormFieldObjectHelper> drawable_set;
        for (auto& field : form_->getFormFields()) {
            const std::string type = field.getFieldType();
            if (type != "/Tx" && type != "/Ch") continue;
            const bool set = set_.contains(field.getFullyQualifiedName());
            if (drawable(field, field.getValueAsString())) {
                if (set) drawable_set.push_back(field);
                continue;
            }
            undrawn.push_back(field);
            if (set) left.push_back(field.getFullyQualifiedName());
        }
        // What reading the file found so far is kept; what qpdf says while it draws the looks is about the
        // looks the program that filled the form drew (one without a box, say), not about the file. A look
        // it could not draw anew would show the old value: the app that opens the PDF draws those instead.
        opened_->damaged();
        form_->generateAppearancesIfNeeded();
        settle_looks();
        if (!pdf_.getWarnings().empty())
            undrawn.insert(undrawn.end(), drawable_set.begin(), drawable_set.end());
        if (undrawn.empty()) return left;
        for (auto& field : undrawn)
            for (auto& widget : form_->getAnnotationsForField(field))
                widget.getObjectHandle().removeKey("/AP");
        form_->setNeedAppearances(true);
        return left;
    }

    // qpdf draws a text's look as a filter on the look's stream, which runs only when the stream is decoded;
    // streams are written as they stand, so each text and choice field's look is decoded here, once, and
    // kept as it reads. One that cannot be decoded is left as it was.
    void settle_looks() {
        for (auto& field : form_->getFormFields()) {
            const std::string type = field.getFieldType();
            if (type != "/Tx" && type != "/Ch") continue;
            for (auto& widget : form_->getAnnotationsForField(field)) {
                QPDFObjectHandle look = widget.getAppearanceStream("/N");
                if (!look.isStream()) continue;
                try {
                    const auto data = look.getStreamData(qpdf_dl_generalized);
                    look.replaceStreamData(
                        std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
                        QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                } catch (const std::exception&) {
                }
            }
        }
    }

    std::unique_ptr<Opened> opened_;
    QPDF& pdf_;
    std::optional<QPDFAcroFormDocumentHelper> form_;
    std::vector<std::unique_ptr<Opened>> sources_;
    std::optional<std::vector<QPDFPageObjectHelper>> pages_;
    bool arranged_ = false;  // pages were put in or moved
    bool removed_ = false;
    std::set<QPDFObjGen> inserted_;
    std::set<std::string, std::less<>> set_;  // the text and choice fields set
    bool filled_ = false;
    std::optional<std::string> failed_;
};

}  // namespace

std::unique_ptr<PdfChange> qpdf_change(const fs::path& file) {
    auto opened = open_pdf(file);
    if (!opened) return nullptr;
    return std::make_unique<QpdfChange>(std::move(opened));
}

PdfWidget widget_of(QPDFAcroFormDocumentHelper& form, QPDFAnnotationObjectHelper& annotation) {
    QPDFFormFieldObjectHelper field = form.getFieldForAnnotation(annotation);
    PdfWidget out{.type = field.getFieldType(), .name = field.getFullyQualifiedName()};
    out.read_only = (field.getFlags() & kReadOnly) != 0;
    if (out.type == "/Btn")
        out.control = field.isRadioButton() ? "radio" : field.isCheckbox() ? "checkbox" : "button";
    if (out.type == "/Tx" || out.type == "/Ch") out.value = field.getValueAsString();
    if (out.type == "/Ch") out.choices = field.getChoices();
    if (out.type == "/Btn") {
        const std::string state = annotation.getAppearanceState();
        out.on = !state.empty() && state != "/Off";
        QPDFObjectHandle normal = annotation.getAppearanceDictionary().getKey("/N");
        if (normal.isDictionary())
            for (const auto& key : normal.getKeys())
                if (key != "/Off") {
                    out.state_name = key.substr(1);
                    break;
                }
    }
    return out;
}

}  // namespace mac::media
