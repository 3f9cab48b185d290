// Fakes of the Mac's picture tool, text recognition and PDF documents (install them with `Faked`). Each
// answers what the test set and records what it was asked; a document is plain data, page by page.
#pragma once

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mac/pdf_documents.hpp"
#include "mac/pictures.hpp"
#include "mac/text_recognition.hpp"

namespace test_support {

// The file a path reaches: a held file handed on through its descriptor is named by where that leads.
inline std::filesystem::path reached_file(const std::filesystem::path& file) {
    std::error_code unknown;
    if (file.native().starts_with("/proc/self/fd/")) {
        auto target = std::filesystem::read_symlink(file, unknown);
        if (!unknown) return target;
    }
    return file;
}

struct FakePictures : mac::Pictures {
    // What `jpeg` and `decode` answer, and what they were asked.
    std::expected<std::string, mac::PictureFailure> jpeg_answer = std::string("\xff\xd8 jpeg");
    std::expected<mac::Bitmap, mac::PictureFailure> decode_answer =
        mac::Bitmap{.width = 4, .height = 2, .bands = 1, .pixels = std::vector<std::uint8_t>(8)};
    // The file asked for is named by where it leads (`reached_file`).
    struct Asked {
        std::filesystem::path file;
        mac::Scaling scaling;
        bool grey = false;
    };
    std::vector<Asked> asked;
    std::vector<mac::Sheet> sheets;  // as drawn, without their tiles' bitmaps
    bool encodes = true;
    mac::ImageFacts facts_answer;  // what `facts` answers for every file

    std::expected<mac::Bitmap, mac::PictureFailure> decode(const std::filesystem::path& file,
                                                           mac::Scaling scaling, bool grey) override {
        asked.push_back({reached_file(file), scaling, grey});
        return decode_answer;
    }
    std::expected<std::string, mac::PictureFailure> jpeg(const std::filesystem::path& file,
                                                         mac::Scaling scaling, int) override {
        asked.push_back({reached_file(file), scaling, false});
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
    mac::ImageFacts facts(const std::filesystem::path&) override { return facts_answer; }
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
    // Nothing: its form's reader could not tell in time.
    std::optional<std::vector<mac::PdfImage>> images = std::vector<mac::PdfImage>{};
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
    std::optional<std::vector<mac::PdfImage>> images(std::uint32_t index) override {
        return index < data_.pages.size() ? data_.pages[index].images : std::vector<mac::PdfImage>{};
    }

private:
    FakeDocumentData data_;
};

// A document to change: its pages by a label each, in order, with their turns and widgets, and what a write
// puts at its output. Each change works on a copy of its own; a write leaves what it wrote (its pages, their
// turns, the fields set and the output) in the test's (`FakePdfDocuments::changed`).
struct FakeChangeData {
    bool locked = false;
    bool encrypted = false;
    bool damaged = false;
    bool assembly = true;
    bool forms = true;
    std::vector<std::string> pages = {"one", "two", "three"};
    std::vector<int> rotations = std::vector<int>(3, 0);
    std::vector<std::vector<mac::PdfWidget>> widgets = std::vector<std::vector<mac::PdfWidget>>(3);
    // The bytes a write puts at its output; nothing makes the write fail with "No space left on device".
    std::optional<std::string> written = std::string("%PDF changed");
    // Called as a write begins (a test holds the change there), and once the output is written.
    std::function<void()> on_write;
    std::function<void()> after_write;
    // What was set: "name=value" and "name:state", in order; the output written to.
    std::vector<std::string> set;
    std::optional<std::filesystem::path> out;
    std::mutex mutex;  // over what a write leaves
};

class FakeChange : public mac::PdfChange {
public:
    explicit FakeChange(std::shared_ptr<FakeChangeData> shared) : shared_(std::move(shared)) {
        std::lock_guard hold{shared_->mutex};
        data_->locked = shared_->locked;
        data_->encrypted = shared_->encrypted;
        data_->damaged = shared_->damaged;
        data_->assembly = shared_->assembly;
        data_->forms = shared_->forms;
        data_->pages = shared_->pages;
        data_->rotations = shared_->rotations;
        data_->widgets = shared_->widgets;
        data_->written = shared_->written;
    }
    bool locked() override { return data_->locked; }
    bool encrypted() override { return data_->encrypted; }
    bool damaged() override { return data_->damaged; }
    bool assembly() override { return data_->assembly; }
    bool forms() override { return data_->forms; }
    std::uint32_t count() override { return static_cast<std::uint32_t>(data_->pages.size()); }
    int rotation(std::uint32_t index) override { return data_->rotations.at(index); }
    void set_rotation(std::uint32_t index, int degrees) override { data_->rotations.at(index) = degrees; }
    void remove(std::uint32_t index) override {
        data_->pages.erase(data_->pages.begin() + index);
        data_->rotations.erase(data_->rotations.begin() + index);
        data_->widgets.erase(data_->widgets.begin() + index);
    }
    void move(std::uint32_t from, std::uint32_t to) override {
        const std::string page = data_->pages.at(from);
        const int turn = data_->rotations.at(from);
        auto widgets = data_->widgets.at(from);
        remove(from);
        data_->pages.insert(data_->pages.begin() + to, page);
        data_->rotations.insert(data_->rotations.begin() + to, turn);
        data_->widgets.insert(data_->widgets.begin() + to, std::move(widgets));
    }
    // Any file opens as a source of two pages, labelled "{its file name}:{page}".
    std::optional<mac::PdfSource> source(const std::filesystem::path& file) override {
        sources_.push_back(reached_file(file).filename().string());
        return mac::PdfSource{.id = sources_.size() - 1, .count = 2};
    }
    void insert(std::size_t source, std::uint32_t index, std::uint32_t at) override {
        data_->pages.insert(data_->pages.begin() + at, sources_.at(source) + ":" + std::to_string(index + 1));
        data_->rotations.insert(data_->rotations.begin() + at, 0);
        data_->widgets.insert(data_->widgets.begin() + at, std::vector<mac::PdfWidget>{});
    }
    std::vector<mac::PdfWidget> widgets(std::uint32_t index) override { return data_->widgets.at(index); }
    void set_value(std::string_view name, std::string_view value) override {
        data_->set.push_back(std::string(name) + "=" + std::string(value));
    }
    void set_state(std::string_view name, std::string_view state) override {
        data_->set.push_back(std::string(name) + ":" + std::string(state));
    }
    std::expected<std::vector<std::string>, std::string> write(const std::filesystem::path& out) override {
        if (shared_->on_write) shared_->on_write();
        {
            std::lock_guard hold{shared_->mutex};
            shared_->pages = data_->pages;
            shared_->rotations = data_->rotations;
            shared_->set = data_->set;
            shared_->out = out;
        }
        if (!data_->written) return std::unexpected(std::string("No space left on device"));
        std::ofstream(out, std::ios::binary) << *data_->written;
        if (shared_->after_write) shared_->after_write();
        return std::vector<std::string>{};
    }

private:
    std::shared_ptr<FakeChangeData> shared_;
    std::unique_ptr<FakeChangeData> data_ = std::make_unique<FakeChangeData>();
    std::vector<std::string> sources_;
};

struct FakePdfDocuments : mac::PdfDocuments {
    // The document every open gives; none when the file is not to open.
    std::optional<FakeDocumentData> document = FakeDocumentData{};
    std::vector<std::filesystem::path> opened;
    // The bytes of each file opened, as they were then.
    std::vector<std::string> opened_bytes;
    // The document every change opens, shared with each change; none when the file is not to open.
    std::shared_ptr<FakeChangeData> changed = std::make_shared<FakeChangeData>();
    std::vector<std::filesystem::path> changes;  // read under `mutex` while changes run
    std::mutex mutex;

    std::unique_ptr<mac::PdfDocument> open(const std::filesystem::path& file) override {
        opened.push_back(reached_file(file));
        std::ifstream in{file, std::ios::binary};
        opened_bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!document) return nullptr;
        return std::make_unique<FakeDocument>(*document);
    }
    std::unique_ptr<mac::PdfChange> change(const std::filesystem::path& file) override {
        {
            std::lock_guard hold{mutex};
            changes.push_back(reached_file(file));
        }
        if (!changed) return nullptr;
        return std::make_unique<FakeChange>(changed);
    }
};

}  // namespace test_support
