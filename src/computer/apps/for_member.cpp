#include "computer/apps/for_member.hpp"

#include <filesystem>
#include <utility>

#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/apps/barred.hpp"
#include "computer/apps/hand.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"

namespace computer::apps {
namespace {

namespace fs = std::filesystem;
using acts::No;

// Document packages: folders their apps open as one document.
bool a_package(const fs::path& path) {
    const std::string kind = acts::kind_of(path);
    return kind == "numbers" || kind == "pages" || kind == "key";
}

}  // namespace

std::expected<ForMember, No> open_for_member(const std::vector<std::string>& folders, std::string_view path,
                                             std::optional<std::string_view> app) {
    auto place = acts::hold(folders, path, true);
    if (!place) return std::unexpected(No{std::move(place.error())});
    if (auto held = held_back(place->path())) return std::unexpected(std::move(*held));
    if (!place->is_file() && !(place->is_folder() && a_package(place->path())))
        return std::unexpected(No{std::string(kNotAFile)});
    // In front of the member: they asked for it. The app opens it by its name, handed it only right before.
    auto shown = launch(*place, app, true);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return ForMember{.name = acts::leaf_of(place->path()), .app = std::move(*shown)};
}

std::expected<std::string, std::string> open_app_for_member(Computer& computer, std::string_view name) {
    // No file and no link: wenlox's hand is never started, so nothing asks this Mac where the member was.
    start::ThisMac mac;
    const auto opened = open(computer, {}, Opening{.app = std::string(name), .show = true}, mac);
    if (!opened) return std::unexpected(opened.error());
    const auto found = opened->find("opened");
    if (found != opened->end() && found->is_string()) return found->get<std::string>();
    return std::string(name);
}

}  // namespace computer::apps
