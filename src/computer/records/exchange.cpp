#include "computer/records/exchange.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/inside.hpp"
#include "computer/acts/kind.hpp"
#include "computer/acts/witness.hpp"
#include "computer/core/computer.hpp"
#include "computer/core/paths.hpp"
#include "computer/records/address.hpp"
#include "mac/temporary.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The folder `to` names, held: inside a granted folder, existing, and a folder. What is saved there is
// written through what is held, never through the folder's path again.
std::expected<acts::Held, std::string> folder_of(const std::vector<std::string>& folders,
                                                 std::string_view to) {
    auto folder = acts::hold(folders, to, true);
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!folder->is_folder()) return std::unexpected(no_means(kToAFolder));
    return std::move(*folder);
}

// The files a store wrote into the folder held, as the agent's own reads: each one's witness entry (nothing
// before it), with its state taken from its entry in that very folder (never through the folder's path or a
// link at its name), and in the read map when it lies where the agent may go. A name the store chose came
// from whoever sent the message, so a path outside the granted folders is told but never made one the agent
// may change.
std::vector<Json> written(Computer& computer, const std::vector<std::string>& folders,
                          const acts::Held& folder, const std::vector<fs::path>& files) {
    std::vector<Json> entries;
    for (const fs::path& file : files) {
        std::expected<acts::Held, int> entry = std::unexpected(ENOENT);
        if (file.parent_path() == folder.path()) entry = folder.entry(acts::leaf_of(file));
        const Json state = entry ? acts::file_state(*entry) : Json(nullptr);
        if (entry && acts::inside(folders, file.string(), true)) acts::know(computer, file, state);
        entries.push_back(acts::seen(file, nullptr, state));
    }
    return entries;
}

// A copy of the file held, under its own name in a private folder of the program's own in the member's
// temporary folder, with that folder, which goes with the copy when it ends.
std::expected<std::pair<base::Scratch, fs::path>, std::string> copied(const acts::Held& file) {
    const std::string name = acts::leaf_of(file.path());
    const auto failed = [&](int error) {
        return std::unexpected(fmt::format(fmt::runtime(kImportUnread), name, base::error_text(error)));
    };
    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(fmt::format(fmt::runtime(kImportUnread), name, temporary.error()));
    const fs::path made = *temporary / fmt::format(fmt::runtime(kImportFolder),
                                                   fmt::format("{}-{}", ::getpid(), base::uuid4()));
    // Made before it is the copy's: a failed mkdir removes nothing that stood there.
    if (::mkdir(made.c_str(), 0700) != 0) return failed(errno);
    base::Scratch folder{made};
    auto opened = file.open();
    if (!opened) return failed(opened.error());
    fs::path copy = folder.path() / file.path().filename();
    if (auto made = base::copy_new(*opened, copy); !made) return failed(made.error());
    return std::pair{std::move(folder), std::move(copy)};
}

std::string tilded(const std::vector<fs::path>& files) {
    std::vector<std::string> paths;
    for (const fs::path& file : files)
        paths.push_back(tilde(file));
    return fmt::format("{}", fmt::join(paths, ", "));
}

}  // namespace

Answer save_attachments(Records& records, Computer& computer, const Item& message, std::string_view to,
                        std::string_view name) {
    const auto folders = computer.snapshot().folders;
    auto folder = folder_of(folders, to);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto saved = records.attachments(message, *folder, base::text::trim(name));
    if (!saved) {
        NotAllSaved& not_all = saved.error();
        if (not_all.saved.empty()) return std::unexpected(std::move(not_all.why));
        // What was saved before the refusal stays, and the answer says so.
        const std::string text = not_all.why + fmt::format(fmt::runtime(kSavedBefore), tilded(not_all.saved));
        return acts::with_witness(acts::fail(text), written(computer, folders, *folder, not_all.saved));
    }

    std::vector<std::string> names;
    for (const fs::path& file : *saved)
        names.push_back(acts::leaf_of(file));
    const std::string receipt =
        fmt::format(fmt::runtime(kSavedAttachments), saved->size() == 1 ? kTheAttachment : kTheAttachments,
                    message.title, tilded(*saved));
    Json answer = acts::ok(receipt, acts::record("saved", fmt::format("{}", fmt::join(names, ", ")), true));
    return acts::with_witness(std::move(answer), written(computer, folders, *folder, *saved));
}

Answer export_(Records& records, Computer& computer, const Item& photo, std::string_view to) {
    const auto folders = computer.snapshot().folders;
    auto folder = folder_of(folders, to);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto saved = records.export_(photo, *folder);
    if (!saved) return std::unexpected(std::move(saved.error()));

    Json answer = acts::ok(fmt::format(fmt::runtime(kSavedOriginal), photo.title, tilde(*saved)),
                           acts::record("saved", acts::leaf_of(*saved), true));
    return acts::with_witness(std::move(answer), written(computer, folders, *folder, {*saved}));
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
    // Photos takes a file by its path, in its own time: it is handed a copy made from the file held, under
    // the file's own name in a private folder of the program's, gone once the import is done.
    auto copy = copied(*held);
    if (!copy) return std::unexpected(std::move(copy.error()));
    auto photo = records.import(copy->second, *album);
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
