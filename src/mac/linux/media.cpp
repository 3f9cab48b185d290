// The picture, text-recognition and PDF services, from the media module (mac/linux/media/module.hpp): the
// module's own sources when this program links them, else `kModule` beside the executable, loaded the first
// time one of them is asked for and kept for the run. When it cannot be loaded each service answers as a Mac
// without it would, with the loader's words.
#include <memory>
#include <string>

#include "mac/linux/media/module.hpp"
#include "mac/linux/modules.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::Pictures* wenlox_media_pictures();
__attribute__((weak)) mac::TextRecognition* wenlox_media_text_recognition();
__attribute__((weak)) mac::PdfDocuments* wenlox_media_pdf_documents();
}

namespace mac {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModule = "wenlox-media.so";

template <class Service>
std::expected<Service*, std::string> from_module(Service* (*linked)(), const char* entry) {
    return modules::made<Service>(linked, kModule, entry);
}

class NoPictures final : public Pictures {
public:
    explicit NoPictures(std::string why) : why_(std::move(why)) {}
    std::expected<Bitmap, PictureFailure> decode(const fs::path&, Scaling, bool) override {
        return std::unexpected(PictureFailure{.why = Unread::not_a_picture, .words = why_});
    }
    std::expected<std::string, PictureFailure> jpeg(const fs::path&, Scaling, int) override {
        return std::unexpected(PictureFailure{.why = Unread::not_a_picture, .words = why_});
    }
    std::expected<std::string, std::string> encode(const Bitmap&, int) override {
        return std::unexpected(why_);
    }
    std::expected<Bitmap, std::string> draw(const Sheet&) override { return std::unexpected(why_); }

private:
    std::string why_;
};

class NoTextRecognition final : public TextRecognition {
public:
    explicit NoTextRecognition(std::string why) : why_(std::move(why)) {}
    std::vector<std::string> preferred() override { return {}; }
    std::vector<std::string> supported() override { return {}; }
    std::expected<std::vector<TextLine>, std::string> recognise(const Bitmap&,
                                                                const std::vector<std::string>&,
                                                                std::chrono::milliseconds) override {
        return std::unexpected(why_);
    }

private:
    std::string why_;
};

class NoPdfDocuments final : public PdfDocuments {
public:
    std::unique_ptr<PdfDocument> open(const fs::path&) override { return nullptr; }
    std::unique_ptr<PdfChange> change(const fs::path&) override { return nullptr; }
};

}  // namespace

template <>
std::unique_ptr<Pictures> built_in<Pictures>() {
    auto made = from_module<Pictures>(wenlox_media_pictures, "wenlox_media_pictures");
    if (!made) return std::make_unique<NoPictures>(std::move(made.error()));
    return std::unique_ptr<Pictures>(*made);
}

template <>
std::unique_ptr<TextRecognition> built_in<TextRecognition>() {
    auto made = from_module<TextRecognition>(wenlox_media_text_recognition, "wenlox_media_text_recognition");
    if (!made) return std::make_unique<NoTextRecognition>(std::move(made.error()));
    return std::unique_ptr<TextRecognition>(*made);
}

template <>
std::unique_ptr<PdfDocuments> built_in<PdfDocuments>() {
    auto made = from_module<PdfDocuments>(wenlox_media_pdf_documents, "wenlox_media_pdf_documents");
    if (!made) return std::make_unique<NoPdfDocuments>();
    return std::unique_ptr<PdfDocuments>(*made);
}

}  // namespace mac
