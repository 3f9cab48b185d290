// What the main window downloads: each download that ends with a file is numbered (s1, s2, …) and told to
// every page with "download-done", and the page may then ask to see that file selected in the file manager
// (`download_reveal`). Nothing of it is written down: the numbers start again at every start.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "shell/window.hpp"

namespace shell {
class App;
}

namespace desktop::downloads {

// The event every page hears when a download ends, with {url, ok, id, name}.
inline constexpr std::string_view kDoneEvent = "download-done";

inline constexpr std::string_view kNotSaved = "This app did not save that file.";
inline constexpr std::string_view kGone = "The file is no longer in that folder.";

// Managed state: the files saved this run, by id. Ids come from the counter, bumped outside the lock, so they
// follow the order of the bumps; entries are never removed.
struct Saved {
    std::atomic<std::uint64_t> counter{0};
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> files;

    // The path saved under an id; nothing for an id this run did not give.
    std::optional<std::filesystem::path> find(std::string_view id);
};

// Registers `Saved`, fresh (what start-up does before setup runs).
void manage(shell::App& app);

// The main window's download handler: lets a download go ahead only when both the page and the address it
// downloads are the program's own (`shell::own_page`); when one ends with a file that is there, numbers it
// in `Saved` and tells every page (a failure to tell is ignored; the answer then is true).
bool on_download(shell::App& app, const shell::Download& download);

// The page command: shows the saved file selected in the file manager, by its canonical path; null, or the
// failure text.
std::expected<base::Json, std::string> download_reveal(Saved& saved, std::string_view id);

}  // namespace desktop::downloads
