// This build's item providers hold what the command-line share front was given and answer every load at once.
#include "mac/item_provider.hpp"

#include <algorithm>
#include <utility>

#include "base/url.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

// "file://" and the absolute path, each of its names percent-encoded.
std::string file_url(const fs::path& file) {
    std::string url = "file://";
    for (const auto& part : fs::absolute(file).lexically_normal().relative_path()) {
        url += "/";
        url += base::url::percent(part.native());
    }
    if (url == "file://") url += "/";
    return url;
}

class Given final : public ItemProvider {
public:
    Given(std::vector<std::string> types, Loaded item, std::optional<std::string> data,
          std::optional<fs::path> file)
        : types_(std::move(types)), item_(std::move(item)), data_(std::move(data)), file_(std::move(file)) {}

    std::vector<std::string> registered() const override { return {types_.front()}; }
    bool conforms(std::string_view type) const override {
        return std::ranges::find(types_, type) != types_.end();
    }
    void load_item(std::string_view, std::function<void(Loaded)> done) override { done(item_); }
    void load_data(std::string_view, std::function<void(std::optional<std::string>)> done) override {
        done(data_);
    }
    void load_file(std::string_view, std::function<void(std::optional<fs::path>)> done) override {
        done(file_);
    }
    std::optional<std::string> suggested_name() const override {
        if (!file_) return std::nullopt;
        return file_->filename().string();
    }

private:
    std::vector<std::string> types_;
    Loaded item_;
    std::optional<std::string> data_;
    std::optional<fs::path> file_;
};

}  // namespace

std::shared_ptr<ItemProvider> file_item(const fs::path& file) {
    // A file URL is a URL too.
    return std::make_shared<Given>(std::vector<std::string>{std::string(kFileUrlType), std::string(kUrlType)},
                                   LoadedUrl{file_url(file)}, std::nullopt, file);
}

std::shared_ptr<ItemProvider> link_item(std::string url) {
    return std::make_shared<Given>(std::vector<std::string>{std::string(kUrlType)}, LoadedUrl{std::move(url)},
                                   std::nullopt, std::nullopt);
}

std::shared_ptr<ItemProvider> text_item(std::string text) {
    std::string bytes = text;
    return std::make_shared<Given>(
        std::vector<std::string>{std::string(kPlainTextType), std::string(kTextType)},
        LoadedText{std::move(text)}, std::move(bytes), std::nullopt);
}

std::shared_ptr<ItemProvider> image_item(std::string bytes) {
    return std::make_shared<Given>(std::vector<std::string>{std::string(kImageType)}, LoadedBytes{bytes},
                                   std::move(bytes), std::nullopt);
}

}  // namespace mac
