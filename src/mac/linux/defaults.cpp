// The defaults are a small JSON object of texts in a file, defaults.json in the folder they are handed. The
// file is read afresh for each question and written whole.
#include "mac/linux/defaults.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

base::Json kept(const fs::path& path) {
    auto text = base::read_regular(path);
    if (!text) return base::Json::object();
    auto json = base::json::parse(*text);
    if (!json || !json->is_object()) return base::Json::object();
    return std::move(*json);
}

class FileDefaults final : public Defaults {
public:
    explicit FileDefaults(std::optional<fs::path> folder) {
        if (folder) file_ = std::move(*folder) / "defaults.json";
    }

    std::optional<std::string> text(std::string_view key) override {
        std::lock_guard hold{mutex_};
        if (!file_) return std::nullopt;
        const base::Json json = kept(*file_);
        const auto found = json.find(std::string(key));
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    }

    void set(std::string_view key, std::string_view value) override {
        std::lock_guard hold{mutex_};
        if (!file_) return;
        base::Json json = kept(*file_);
        json[std::string(key)] = std::string(value);
        const auto text = base::json::compact(json);
        if (!text) return;
        (void)base::make_private_folder(file_->parent_path());
        (void)base::replace_file(*file_, *text);
    }

private:
    std::optional<fs::path> file_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Defaults> defaults_in(std::optional<fs::path> folder) {
    return std::make_unique<FileDefaults>(std::move(folder));
}

template <>
std::unique_ptr<Defaults> built_in<Defaults>() {
    return defaults_in(std::nullopt);
}

}  // namespace mac
