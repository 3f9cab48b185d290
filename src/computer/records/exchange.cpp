#include "computer/records/exchange.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/records/address.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The folder `to` names: inside a granted folder, existing, and a folder; the store is handed its path while
// that still leads to the folder the guard held.
std::expected<fs::path, std::string> folder_of(const std::vector<std::string>& folders, std::string_view to) {
    auto folder = acts::hold(folders, to, true);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!folder->is_folder()) return std::unexpected(no_means(kToAFolder));
    return acts::handed(*folder);
}

// The files a store wrote out, as the agent's own reads: each one's witness entry (nothing before it), and
// its state in the read map when it lies where the agent may go. A name the store chose came from whoever
// sent the message, so a path outside the granted folders is told but never made one the agent may change.
std::vector<Json> written(Computer& computer, const std::vector<std::string>& folders,
                          const std::vector<fs::path>& files) {
    std::vector<Json> entries;
    for (const fs::path& file : files) {
        const Json state = acts::file_state(file);
        if (auto allowed = acts::inside(folders, file.string(), true)) acts::know(computer, *allowed, state);
        entries.push_back(acts::seen(file, nullptr, state));
    }
    return entries;
}

}  // namespace

Answer save_attachments(Records& records, Computer& computer, const Item& message, std::string_view to,
                        std::string_view name) {
    const auto folders = computer.snapshot().folders;
    auto folder = folder_of(folders, to);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto saved = records.attachments(message, *folder, base::text::trim(name));
    if (!saved) return std::unexpected(std::move(saved.error()));

    std::vector<std::string> paths;
    std::vector<std::string> names;
    for (const fs::path& file : *saved) {
        paths.push_back(tilde(file));
        names.push_back(acts::leaf_of(file));
    }
    const std::string receipt =
        fmt::format(fmt::runtime(kSavedAttachments), saved->size() == 1 ? kTheAttachment : kTheAttachments,
                    message.title, fmt::join(paths, ", "));
    Json answer = acts::ok(receipt, acts::record("saved", fmt::format("{}", fmt::join(names, ", ")), true));
    return acts::with_witness(std::move(answer), written(computer, folders, *saved));
}

Answer export_(Records& records, Computer& computer, const Item& photo, std::string_view to) {
    const auto folders = computer.snapshot().folders;
    auto folder = folder_of(folders, to);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto saved = records.export_(photo, *folder);
    if (!saved) return std::unexpected(std::move(saved.error()));

    Json answer = acts::ok(fmt::format(fmt::runtime(kSavedOriginal), photo.title, tilde(*saved)),
                           acts::record("saved", acts::leaf_of(*saved), true));
    return acts::with_witness(std::move(answer), written(computer, folders, {*saved}));
}

Answer import(Records& records, Computer& computer, const Json& arguments) {
    auto held = acts::hold(computer.snapshot().folders, base::json::text_at(arguments, "from"), true);
    if (!held) return std::unexpected(std::move(held.error()));
    const fs::path* file = &held->path();
    const std::string kind = acts::kind_of(*file);
    if (std::ranges::find(kPhotosTakes, kind) == std::end(kPhotosTakes) || !held->is_file())
        return std::unexpected(no_means(kNotTaken, tilde(*file)));

    auto to = at(Place::Photos, base::json::text_at(arguments, "to"));
    if (!to) return std::unexpected(std::move(to.error()));
    if (to->names != At::Names::shelf) return std::unexpected(no_means(kToAnAlbum));
    auto album = shelf_made(records, Place::Photos, to->shelf);
    if (!album) return std::unexpected(std::move(album.error()));
    // Photos takes the file by its path.
    auto given = acts::handed(*held);
    if (!given) return std::unexpected(std::move(given.error()));
    auto photo = records.import(*given, *album);
    if (!photo) return std::unexpected(std::move(photo.error()));

    const std::string name = acts::leaf_of(*file);
    const std::string address = address_of(Place::Photos, album->name, *photo);
    Json answer = Json::object();
    answer["success"] = true;
    answer["address"] = address;
    answer["receipt"] = fmt::format(fmt::runtime(kImported), name, album->name, address);
    answer["record"] = acts::record("copied", fmt::format(fmt::runtime(kInPhotos), name), true);
    return answer;
}

}  // namespace computer::records
