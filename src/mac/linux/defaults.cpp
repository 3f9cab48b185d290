// The defaults are a small JSON object of texts in a file of the share front's own: defaults.json in the
// configuration folder named by the program's identifier followed by ".share", as the extension's own bundle
// identifier would be. The file is read afresh for each question and written whole.
#include "mac/defaults.hpp"

#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "shell/paths.hpp"
#include "wenlox/build.hpp"

namespace mac {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> file() {
    const auto folder = shell::config_folder(std::string(build::kIdentifier) + ".share");
    if (!folder) return std::nullopt;
    return *folder / "defaults.json";
}

base::Json kept(const fs::path& path) {
    auto text = base::read_regular(path);
    if (!text) return base::Json::object();
    auto json = base::json::parse(*text);
    if (!json || !json->is_object()) return base::Json::object();
    return std::move(*json);
}

class FileDefaults final : public Defaults {
public:
    std::optional<std::string> text(std::string_view key) override {
        std::lock_guard hold{mutex_};
        const auto path = file();
        if (!path) return std::nullopt;
        const base::Json json = kept(*path);
        const auto found = json.find(std::string(key));
        if (found == json.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    }

    void set(std::string_view key, std::string_view value) override {
        std::lock_guard hold{mutex_};
        const auto path = file();
        if (!path) return;
        base::Json json = kept(*path);
        json[std::string(key)] = std::string(value);
        const auto text = base::json::compact(json);
        if (!text) return;
        (void)base::make_private_folder(path->parent_path());
        (void)base::replace_file(*path, *text);
    }

private:
    std::mutex mutex_;
};

}  // namespace

template <>
std::unique_ptr<Defaults> built_in<Defaults>() {
    return std::make_unique<FileDefaults>();
}

}  // namespace mac
