#include "computer/workspace/finder_commands.hpp"

#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/finder.hpp"
#include "computer/finder/mac.hpp"
#include "computer/workspace/edit_in_office.hpp"
#include "shell/app.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;

Json not_ok() {
    return Json{{"ok", false}};
}

}  // namespace

Json finder_status(const Computer& computer, finder::Finder& finder) {
    if (finder.tool()) {
        auto listed =
            base::blocking().run([tool = finder.tool()] { return finder::mac::hold(tool, std::nullopt); });
        if (listed && *listed) finder.replace_locations(std::move(**listed));
    }
    return finder::status(computer, finder);
}

Json finder_open(const Computer& computer, finder::Finder& finder, std::string_view workspace,
                 std::optional<std::string_view> path) {
    const auto pairing = computer.snapshot().pairing;
    const std::string_view wanted = path ? base::text::trim(*path) : std::string_view{};
    if (pairing && !wanted.empty()) {
        const auto local = shown_at(*pairing, finder, workspace, wanted);
        if (local && apps::reveal(*local).has_value()) return Json{{"ok", true}, {"at", "file"}};
    }
    // The first cached location, enabled or not; the tool is not asked.
    const auto folder = finder::location_folder(finder.locations(), workspace, finder::Locations::any);
    if (!folder) return not_ok();
    // `open` with the folder, in front of the member.
    return Json{{"ok", apps::launch(*folder, std::nullopt, true).has_value()}};
}

std::vector<fs::path> local_paths(const fs::path& root, const std::vector<std::string>& places) {
    std::vector<fs::path> local;
    for (const std::string& place : places) {
        const auto joined = where_in_the_place(root, place);
        std::error_code failed;
        if (joined && fs::exists(*joined, failed)) local.push_back(*joined);
    }
    return local;
}

bool fetched(const std::vector<fs::path>& local) {
    const auto read_through = [](const fs::path& file) {
        auto opened = base::open_regular(file);
        if (!opened) return false;
        constexpr std::size_t kPiece = 1024 * 1024;
        for (;;) {
            auto piece = base::read_up_to(opened->fd, kPiece);
            if (!piece) return false;
            if (piece->size() < kPiece) return true;
        }
    };
    for (const fs::path& item : local) {
        std::error_code error;
        if (!fs::is_directory(item, error)) {
            if (!read_through(item)) return false;
            continue;
        }
        for (fs::recursive_directory_iterator it{item, error}, end; !error && it != end;
             it.increment(error)) {
            std::error_code unknown;
            if (it->is_regular_file(unknown) && !read_through(it->path())) return false;
        }
        if (error) return false;
    }
    return true;
}

Json finder_drag(shell::App& app, std::string_view window, finder::Finder& finder, std::string_view workspace,
                 const std::vector<std::string>& places) {
    const auto root = finder::place_of(finder, workspace);
    if (!root) return not_ok();
    auto files = local_paths(*root, places);
    if (places.empty() || files.size() != places.size()) return not_ok();
    if (!fetched(files)) return not_ok();

    const Json no_end{{"ok", false}, {"ended", nullptr}};
    if (!::mac::dragging().has_window(window)) return no_end;
    auto end = finder::mac::ENDED.arm();
    // A job the main thread never runs (the program is ending) takes its sender back, so the wait ends.
    struct Handed {
        bool ran = false;
        ~Handed() {
            if (!ran) (void)finder::mac::ENDED.take();
        }
    };
    app.run_on_main([handed = std::make_unique<Handed>(), window = std::string(window),
                     files = std::move(files)]() mutable {
        handed->ran = true;
        finder::mac::carry(window, files);
    });
    const auto word = end.wait();
    if (!word) return no_end;
    return Json{{"ok", true}, {"ended", *word}};
}

}  // namespace computer::workspace
