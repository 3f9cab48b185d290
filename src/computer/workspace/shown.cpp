#include "computer/workspace/shown.hpp"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/apps/looking.hpp"
#include "computer/apps/opening.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/finder.hpp"
#include "computer/workspace/edit_in_office.hpp"
#include "computer/workspace/place.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;

// A kind drawn as one page even when the whole document is asked for.
constexpr std::string_view kSinglePage = "svg";

// A looking folder made for one drawing, with the file the workspace file is fetched into; the folder goes,
// with everything in it, when this ends (the file is closed first).
class Looking {
public:
    static std::expected<Looking, std::string> make(std::string_view name) {
        auto scratch = apps::make_looking(name);
        if (!scratch) return std::unexpected(std::move(scratch.error()));
        fs::path file = scratch->path() / name;
        Looking looking{std::move(*scratch), std::move(file)};
        looking.fd_ = base::Fd{::open(looking.file_.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
        if (!looking.fd_.open()) return std::unexpected(base::error_text(errno));
        return looking;
    }

    const fs::path& file() const { return file_; }
    int fd() const { return fd_.get(); }
    // The file is whole: nothing more is written to it.
    void close() { fd_.close(); }

private:
    Looking(base::Scratch scratch, fs::path file) : scratch_(std::move(scratch)), file_(std::move(file)) {}
    // Declared first, so that it goes last, after the file is closed.
    base::Scratch scratch_;
    fs::path file_;
    base::Fd fd_;
};

// Whether the act asks for the whole document of a file of that name.
bool whole_of(const Json& arguments, std::string_view name) {
    return acts::argument_flag(arguments, "whole") && acts::kind_of(fs::path{name}) != kSinglePage;
}

}  // namespace

decltype(open_placed) open_placed{[](Computer& computer, const Json& arguments) -> Json {
    const Config config = computer.snapshot();
    if (!config.enabled) return acts::switched_off();
    const std::string path = acts::argument_text(arguments, "path");
    apps::start::ThisMac mac;
    auto outcome = acts::argument_flag(arguments, "in_folder")
                       ? apps::shown_in_folder(config.folders, path)
                       : apps::open(computer, config.folders, apps::opening_of(path, arguments), mac);
    return outcome ? std::move(*outcome) : acts::fail(outcome.error());
}};
decltype(place) place{[](shell::App&, const Pairing& pairing, std::string_view workspace,
                         std::string_view path, bool in_folder) -> Placed {
    const auto finder = finder::registered();
    if (!finder) return std::nullopt;
    // Any file of the place may be shown in Finder; only those opened from the place are opened.
    auto local =
        in_folder ? shown_at(pairing, *finder, workspace, path) : local_of(pairing, *finder, workspace, path);
    if (!local) return Placed{std::unexpected(std::move(local.error().text))};
    return Placed{std::move(*local)};
}};

std::optional<std::string> safe_leaf(std::string_view path) {
    while (path.ends_with('/'))
        path.remove_suffix(1);
    std::string leaf{path.substr(path.rfind('/') + 1)};
    std::ranges::replace_if(
        leaf, [](char c) { return c == '\0' || c == ':' || c == '\\'; }, '-');
    if (leaf.empty() || leaf.starts_with('.')) return std::nullopt;
    return leaf;
}

std::expected<Json, std::string> drawn(Computer& computer, const Json& act, const fs::path& file) {
    const Json& arguments = acts::arguments_of(act);
    auto picture = whole_of(arguments, file.filename().native())
                       ? whole_at(computer, file)
                       : page_at(computer, file, acts::argument_slide(arguments));
    if (!picture) return std::unexpected(std::move(picture.error()));
    return acts::without_witness(std::move(*picture));
}

Json see_it(const base::http::Client& client, const Pairing& pairing, std::string_view version,
            Computer& computer, const Json& act) {
    if (!computer.enabled()) return acts::switched_off(false);
    const Json& arguments = acts::arguments_of(act);
    const std::string given = base::json::text_at(arguments, "from");
    const std::string_view from = base::text::trim(given);
    // Named from the path as it is fetched: white space after it would make the name's kind another.
    const auto leaf = safe_leaf(from);
    if (!leaf) return acts::fail(kNoLeaf);
    if (!(whole_of(arguments, *leaf) ? whole_at.filled() : page_at.filled()))
        return acts::fail(fmt::format(fmt::runtime(acts::kNotAnAct), kSee));

    // The file goes straight to disk as it comes, never kept whole in memory.
    auto made = base::blocking().run([&] { return Looking::make(*leaf); });
    if (!made) return acts::could_not_run();
    if (!*made) return acts::fail(fmt::format(fmt::runtime(kNotSeen), made->error()));
    Looking looking = std::move(**made);
    int unwritten = 0;
    const auto failed =
        fetch_file(client, pairing, version, from, base::json::text_at(arguments, "workspace"),
                   base::http::into_file(looking.fd(), &unwritten),
                   {kSeenUnreachable, kNotSeen, kSeenRefused, kSeenNotWhole});
    if (unwritten != 0) return acts::fail(fmt::format(fmt::runtime(kNotSeen), base::error_text(unwritten)));
    if (failed) return acts::fail(*failed);
    looking.close();

    auto outcome = base::blocking().run([&] {
        auto picture = drawn(computer, act, looking.file());
        Looking done = std::move(looking);  // the folder goes before the answer does
        return picture;
    });
    if (!outcome) return acts::could_not_run();
    return *outcome ? std::move(**outcome) : acts::fail(outcome->error());
}

Json open_it(shell::App& app, const Pairing& pairing, Computer& computer, const Json& act) {
    Json arguments = acts::arguments_of(act);
    const bool in_folder = acts::argument_flag(arguments, "in_folder");
    const auto placed = place(app, pairing, base::json::text_at(arguments, "workspace"),
                              base::json::text_at(arguments, "workspace_file"), in_folder);
    if (!placed) return acts::fail(kNoFinder);
    if (!*placed)
        return acts::fail(fmt::format(fmt::runtime(in_folder ? kNotShown : kNotOpened), placed->error()));

    arguments["path"] = (*placed)->string();
    auto outcome = base::blocking().run([&] { return open_placed(computer, arguments); });
    return outcome ? std::move(*outcome) : acts::could_not_run();
}

Json see_or_open(shell::App& app, const base::http::Client& client, const Pairing& pairing,
                 std::string_view version, Computer& computer, const Json& act) {
    if (base::json::text_at(act, "name") == kOpen) return open_it(app, pairing, computer, act);
    return see_it(client, pairing, version, computer, act);
}

}  // namespace computer::workspace
