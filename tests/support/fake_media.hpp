// Fakes of the Mac's picture tool, text recognition and PDF documents (install them with `Faked`). Each
// answers what the test set and records what it was asked; a document is plain data, page by page.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/text_recognition.hpp"

namespace test_support {

struct FakePictures : mac::Pictures {
    // What `jpeg` and `decode` answer, and what they were asked.
    std::expected<std::string, mac::PictureFailure> jpeg_answer = std::string("\xff\xd8 jpeg");
    std::expected<mac::Bitmap, mac::PictureFailure> decode_answer =
        mac::Bitmap{.width = 4, .height = 2, .bands = 1, .pixels = std::vector<std::uint8_t>(8)};
    struct Asked {
        std::filesystem::path file;
        mac::Scaling scaling;
        bool grey = false;
    };
    std::vector<Asked> asked;
    std::vector<mac::Sheet> sheets;  // as drawn, without their tiles' bitmaps
    bool encodes = true;

    std::expected<mac::Bitmap, mac::PictureFailure> decode(const std::filesystem::path& file,
                                                           mac::Scaling scaling, bool grey) override {
        asked.push_back({file, scaling, grey});
        return decode_answer;
    }
    std::expected<std::string, mac::PictureFailure> jpeg(const std::filesystem::path& file,
                                                         mac::Scaling scaling, int) override {
        asked.push_back({file, scaling, false});
        return jpeg_answer;
    }
    // "jpeg WxH" for a bitmap of that size.
    std::expected<std::string, std::string> encode(const mac::Bitmap& bitmap, int) override {
        if (!encodes) return std::unexpected(std::string("no encoder"));
        return "jpeg " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
    }
    std::expected<mac::Bitmap, std::string> draw(const mac::Sheet& sheet) override {
        mac::Sheet kept = sheet;
        for (auto& tile : kept.tiles)
            tile.bitmap = nullptr;
        sheets.push_back(std::move(kept));
        return mac::Bitmap{.width = sheet.width, .height = sheet.height, .bands = 3};
    }
};

struct FakeTextRecognition : mac::TextRecognition {
    std::vector<std::string> preferred_languages = {"en-US"};
    std::vector<std::string> supported_languages = {"en-US", "ko-KR"};
    std::expected<std::vector<mac::TextLine>, std::string> lines = std::vector<mac::TextLine>{};
    std::vector<std::vector<std::string>> asked;  // the languages of each call

    std::vector<std::string> preferred() override { return preferred_languages; }
    std::vector<std::string> supported() override { return supported_languages; }
    std::expected<std::vector<mac::TextLine>, std::string> recognise(
        const mac::Bitmap&, const std::vector<std::string>& languages, std::chrono::milliseconds) override {
        asked.push_back(languages);
        return lines;
    }
};

struct FakePage {
    std::string text;
    mac::PdfBox box{.width = 612, .height = 792};
    bool drawable = true;
    std::vector<mac::PdfWidget> widgets;
};

struct FakeDocumentData {
    bool locked = false;
    bool encrypted = false;
    std::vector<FakePage> pages;
    // Called when a page's text is asked (a test's clock moves here).
    std::function<void(std::uint32_t index)> on_text;
};

class FakeDocument : public mac::PdfDocument {
public:
    explicit FakeDocument(FakeDocumentData data) : data_(std::move(data)) {}
    bool locked() override { return data_.locked; }
    bool encrypted() override { return data_.encrypted; }
    std::uint32_t count() override {
        return data_.locked ? 0 : static_cast<std::uint32_t>(data_.pages.size());
    }
    std::string text(std::uint32_t index) override {
        if (data_.on_text) data_.on_text(index);
        return index < data_.pages.size() ? data_.pages[index].text : std::string{};
    }
    mac::PdfBox box(std::uint32_t index) override {
        return index < data_.pages.size() ? data_.pages[index].box : mac::PdfBox{};
    }
    std::expected<mac::Bitmap, std::string> draw(std::uint32_t index, std::uint32_t width,
                                                 std::uint32_t height) override {
        if (index >= data_.pages.size() || !data_.pages[index].drawable)
            return std::unexpected(std::string("not drawn"));
        return mac::Bitmap{.width = width,
                           .height = height,
                           .bands = 3,
                           .pixels = std::vector<std::uint8_t>(std::size_t{width} * height * 3, 255)};
    }
    std::vector<mac::PdfWidget> widgets(std::uint32_t index) override {
        return index < data_.pages.size() ? data_.pages[index].widgets : std::vector<mac::PdfWidget>{};
    }

private:
    FakeDocumentData data_;
};

struct FakePdfDocuments : mac::PdfDocuments {
    // The document every open gives; none when the file is not to open.
    std::optional<FakeDocumentData> document = FakeDocumentData{};
    std::vector<std::filesystem::path> opened;

    std::unique_ptr<mac::PdfDocument> open(const std::filesystem::path& file) override {
        opened.push_back(file);
        if (!document) return nullptr;
        return std::make_unique<FakeDocument>(*document);
    }
};

}  // namespace test_support
