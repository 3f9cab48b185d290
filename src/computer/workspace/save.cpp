#include "computer/workspace/save.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/arguments.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/executor.hpp"
#include "computer/core/paths.hpp"
#include "computer/files/replace.hpp"
#include "computer/files/write.hpp"

namespace computer::workspace {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The states before and now are the same file: nothing at both times, or the same bytes.
bool unchanged(const Json& before, const Json& now) {
    if (before.is_null() || now.is_null()) return before.is_null() && now.is_null();
    return before.at("sha256") == now.at("sha256");
}

}  // namespace

std::expected<Prepared, std::string> prepare_save(Computer& computer, const Json& act) {
    const Config config = computer.snapshot();
    if (!config.enabled) return std::unexpected(std::string(acts::kSwitchedOff));
    const Json& arguments = acts::arguments_of(act);
    const std::string given = base::json::text_at(arguments, "from");
    const std::string_view from = base::text::trim(given);
    std::string_view named = from;
    while (named.ends_with('/'))
        named.remove_suffix(1);
    const std::string leaf{named.substr(named.rfind('/') + 1)};
    if (leaf.empty() || !from.starts_with(kWorkspace)) return std::unexpected(std::string(kNoFrom));

    const std::string to = base::json::text_at(arguments, "to");
    auto destination = acts::hold(config.folders, to, false);
    if (!destination) return std::unexpected(std::move(destination.error()));
    if (base::text::trim_end(to).ends_with('/') || destination->is_folder()) {
        // Written from home, as every refusal names a path.
        destination =
            acts::hold(config.folders, fmt::format("{}/{}", tilde(destination->path()), leaf), false);
        if (!destination) return std::unexpected(std::move(destination.error()));
    }

    Json before = acts::file_state(*destination);
    // Whatever stands there must be a file the agent knows as it is now.
    if (destination->exists() &&
        acts::freshness(computer, destination->path(), before) != acts::Freshness::known)
        return std::unexpected(fmt::format(fmt::runtime(kNotYours), acts::leaf_of(destination->path())));
    fs::path path = destination->path();
    return Prepared{std::move(path), std::move(before),
                    std::make_shared<acts::Held>(std::move(*destination))};
}

std::expected<Json, std::string> land(Computer& computer, const Prepared& prepared, const Fetch& fetch) {
    const fs::path& destination = prepared.destination;
    acts::Held& place = *prepared.place;
    const std::string name = acts::leaf_of(destination);
    if (auto made = place.make_folders(false); !made)
        return std::unexpected(
            fmt::format(fmt::runtime(files::kCouldNotMakeItsFolder), base::error_text(made.error())));

    // Written beside it in the folder held, under a name of its own, and put in place as a write is.
    auto replacement = files::Replacement::begin(place);
    if (!replacement)
        return std::unexpected(fmt::format(fmt::runtime(kCouldNotSave), base::error_text(replacement.error())));
    if (auto refused = fetch(replacement->fd())) return std::unexpected(std::move(*refused));
    {
        // From the last look at the destination to its rename no other change of it lands: of two saves,
        // or a save and a write, the later finds the file changed.
        const files::Lock lock = files::lock(destination);
        // Another program may have written the destination while the file came: then it stays as that left
        // it.
        if (!unchanged(prepared.before, acts::state_now(place)))
            return std::unexpected(fmt::format(fmt::runtime(kChangedMeanwhile), name));
        if (auto placed = replacement->finish(lock); !placed) {
            if (placed.error() == EEXIST) return std::unexpected(fmt::format(fmt::runtime(kChangedMeanwhile), name));
            return std::unexpected(fmt::format(fmt::runtime(kCouldNotSave), base::error_text(placed.error())));
        }
    }

    const Json after = acts::state_now(place);
    acts::know(computer, destination, after);
    return acts::with_witness(
        acts::ok(fmt::format(fmt::runtime(kSavedInFolder), prepared.before.is_null() ? kSavedNew : kReplaced,
                             name, tilde(destination.parent_path())),
                 acts::record("saved", name, true)),
        {acts::seen(destination, prepared.before, after)});
}

Json save_file(const base::http::Client& client, const Pairing& pairing, std::string_view version,
               Computer& computer, const Json& act) {
    auto prepared = base::blocking().run([&] { return prepare_save(computer, act); });
    if (!prepared) return acts::could_not_run();
    if (!*prepared) return acts::fail(prepared->error());

    const Json& arguments = acts::arguments_of(act);
    const std::string from{base::text::trim(base::json::text_at(arguments, "from"))};
    const std::string workspace = base::json::text_at(arguments, "workspace");
    // The file goes to disk as it comes, never kept whole in memory.
    const Fetch fetch = [&](int fd) -> std::optional<std::string> {
        int unwritten = 0;
        auto failed =
            fetch_file(client, pairing, version, from, workspace, base::http::into_file(fd, &unwritten),
                       {kSaveUnreachable, kRefusedWith, kSaveRefused, kNotWhole});
        if (unwritten != 0) return fmt::format(fmt::runtime(kCouldNotSave), base::error_text(unwritten));
        return failed;
    };
    auto landed = base::blocking().run([&] { return land(computer, **prepared, fetch); });
    if (!landed) return acts::could_not_run();
    return *landed ? std::move(**landed) : acts::fail(landed->error());
}

}  // namespace computer::workspace
