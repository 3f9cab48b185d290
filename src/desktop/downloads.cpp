#include "desktop/downloads.hpp"

#include <system_error>

#include "base/text.hpp"
#include "mac/opener.hpp"
#include "shell/app.hpp"
#include "shell/origins.hpp"

namespace desktop::downloads {
namespace {

namespace fs = std::filesystem;
using base::Json;

}  // namespace

std::optional<fs::path> Saved::find(std::string_view id) {
    std::lock_guard hold{mutex};
    const auto found = files.find(std::string{id});
    if (found == files.end()) return std::nullopt;
    return found->second;
}

void manage(shell::App& app) {
    app.manage(std::make_shared<Saved>());
}

bool on_download(shell::App& app, const shell::Download& download) {
    // Only the program's own pages download, and only what their own origin serves: a frame of another
    // origin inside them may not.
    if (download.stage == shell::Download::Stage::requested)
        return shell::own_page(download.page) && shell::own_page(download.url);
    Json done = Json::object();
    done["url"] = download.url;
    std::error_code error;
    const auto saved = app.state<Saved>();
    if (saved && download.succeeded && download.file && fs::exists(*download.file, error)) {
        const fs::path& file = *download.file;
        const std::string id = "s" + std::to_string(saved->counter.fetch_add(1) + 1);
        {
            std::lock_guard hold{saved->mutex};
            saved->files.emplace(id, file);
        }
        done["ok"] = true;
        done["id"] = id;
        done["name"] =
            file.has_filename() ? Json(base::text::lossy(file.filename().native())) : Json(nullptr);
    } else {
        done["ok"] = false;
        done["id"] = nullptr;
        done["name"] = nullptr;
    }
    (void)app.emit(kDoneEvent, std::move(done));
    return true;
}

std::expected<Json, std::string> download_reveal(Saved& saved, std::string_view id) {
    const auto path = saved.find(id);
    if (!path) return std::unexpected(std::string{kNotSaved});
    std::error_code error;
    if (!fs::exists(*path, error)) return std::unexpected(std::string{kGone});
    fs::path shown = fs::canonical(*path, error);
    if (error) shown = *path;
    if (auto revealed = mac::opener().reveal(shown); !revealed)
        return std::unexpected(revealed.error().words);
    return Json(nullptr);
}

}  // namespace desktop::downloads
