#include "computer/records/mac/photos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/threads.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/kind.hpp"
#include "computer/core/paths.hpp"
#include "computer/records/mac/dates.hpp"
#include "computer/records/mac/named.hpp"
#include "computer/records/mac/photo_words.hpp"

namespace computer::records::mac {
namespace {

namespace fs = std::filesystem;
using Asset = PhotoLibrary::Asset;
using Album = PhotoLibrary::Album;
using Change = PhotoLibrary::Change;
using Resource = PhotoLibrary::Resource;

// The kinds of file brought in as films; every other file comes in as a picture.
constexpr std::array<std::string_view, 3> kFilms = {"mov", "mp4", "m4v"};

// The photo's original: its photo, else its film.
std::optional<Resource> main_resource(const Asset& asset) {
    return resource(asset, PhotoLibrary::photo, PhotoLibrary::film);
}

std::string kind_text(const Asset& asset) {
    if (asset.media_type == PhotoLibrary::video) {
        const long long seconds = std::llround(asset.duration);
        return fmt::format("video {}:{:02}", seconds / 60, seconds % 60);
    }
    if (asset.subtypes & PhotoLibrary::live) return "live photo";
    if (asset.subtypes & PhotoLibrary::screenshot) return "screenshot";
    if (asset.subtypes & PhotoLibrary::panorama) return "panorama";
    return "photo";
}

// Keywords as the agent writes them.
base::Json keywords_of(std::string_view text) {
    base::Json words = base::Json::array();
    for (std::string_view word : pieces(text))
        words.push_back(std::string(word));
    return words;
}

bool has_field(const Fields& fields, std::string_view name) {
    return std::ranges::any_of(fields, [&](const auto& pair) { return pair.first == name; });
}

}  // namespace

std::optional<Resource> resource(const Asset& asset, int preferred, int fallback) {
    for (int type : {preferred, fallback}) {
        const auto found = std::ranges::find(asset.resources, type, &Resource::type);
        if (found != asset.resources.end()) return *found;
    }
    return std::nullopt;
}

Item Photos::photo_item(const Asset& asset, bool with_albums) {
    const auto main = main_resource(asset);
    const std::string file = main ? main->original_name : std::string{};
    Item item{.id = asset.id, .title = file.empty() ? "a photo" : file};
    std::vector<std::string> albums;
    if (with_albums)
        for (const Album& album : library_.albums_of(asset.id))
            if (!album.title.empty()) albums.push_back(album.title);
    const std::pair<std::string_view, std::string> fields[] = {
        {"file", file},
        {"taken", asset.created ? date_time_text(civil_of(*asset.created)) : std::string{}},
        {"place", asset.location
                      ? fmt::format("{:.5f}, {:.5f}", asset.location->first, asset.location->second)
                      : std::string{}},
        {"kind", kind_text(asset)},
        {"size", fmt::format("{} × {}", asset.width, asset.height)},
        {"albums", joined(albums)},
        {"favourite", asset.favourite ? "yes" : "no"},
    };
    for (const auto& [field, value] : fields)
        if (!value.empty()) item.fields.emplace_back(field, value);
    return item;
}

std::expected<void, std::string> Photos::write_resource(const Asset& asset, const Resource& resource,
                                                        const fs::path& file) {
    if (file.empty()) return std::unexpected(std::string(kPathNotWritten));
    // The library holds the only sender: a completion that comes again, or after the wait gave up, finds the
    // channel spent and is dropped.
    auto [sender, receiver] = base::one_shot<std::optional<std::string>>();
    library_.write(asset.id, resource, file, [sender = std::move(sender)](std::optional<std::string> error) {
        sender.send(std::move(error));
    });
    const auto outcome = receiver.wait_for(clock_, kResourceWait);
    if (!outcome) return std::unexpected(std::string(kNotInTime));
    if (*outcome) return std::unexpected(fmt::format(fmt::runtime(kNotGiven), **outcome));
    return {};
}

std::expected<void, std::string> Photos::may_change() {
    if (library_.changeable()) return {};
    return std::unexpected(acts::why("no_means", kChangedInItsApp));
}

std::expected<std::string, std::string> Photos::perform(const Change& change) {
    auto made = library_.perform(change);
    if (made) return std::move(*made);
    if (made.error().code == kRefusedByMember) return std::unexpected(acts::why("declined", kSaidNo));
    return std::unexpected(std::move(made.error().text));
}

std::expected<std::vector<Shelf>, std::string> Photos::shelves() {
    auto albums = library_.albums();
    if (!albums) return std::unexpected(std::move(albums.error()));
    std::vector<Shelf> shelves;
    for (const Album& album : *albums)
        shelves.push_back({.name = album.title, .id = album.id, .writable = album.takes_more});
    return shelves;
}

std::expected<std::vector<Item>, std::string> Photos::items(const std::optional<Shelf>& album,
                                                            const std::optional<Span>& span,
                                                            std::size_t most) {
    PhotoLibrary::Fetch fetch{.limit = most};
    if (span) fetch.window.emplace(date_of(span->since), date_of(span->until));
    if (album) {
        if (!library_.album(album->id)) return std::unexpected(std::string(kAlbumGone));
        fetch.album = album->id;
    }
    auto assets = library_.assets(fetch);
    if (!assets) return std::unexpected(std::move(assets.error()));
    std::vector<Item> items;
    for (const Asset& asset : *assets) {
        if (items.size() >= most) break;
        items.push_back(photo_item(asset, false));
    }
    return items;
}

std::optional<Item> Photos::item(std::string_view id) {
    const auto asset = library_.asset(id);
    if (!asset) return std::nullopt;
    Item item = photo_item(*asset, true);
    if (const auto kept = library_.words(id)) {
        const std::pair<const char*, std::string> read[] = {
            {"title", kept->title}, {"caption", kept->caption}, {"keywords", joined(kept->keywords)}};
        for (const auto& [field, value] : read)
            if (!value.empty()) item.fields.emplace_back(field, value);
        return item;
    }
    const auto words = photo_words(id);
    if (!words) {
        item.remark = fmt::format(fmt::runtime(kWordsUnread), acts::plain(words.error()).text);
        return item;
    }
    const auto text = [&](const char* key) {
        const auto found = words->find(key);
        return found != words->end() && found->is_string() ? found->get<std::string>() : std::string{};
    };
    std::vector<std::string> keywords;
    if (const auto found = words->find("keywords"); found != words->end() && found->is_array())
        for (const auto& word : *found)
            if (word.is_string()) keywords.push_back(word.get<std::string>());
    const std::pair<const char*, std::string> read[] = {
        {"title", text("title")}, {"caption", text("caption")}, {"keywords", joined(keywords)}};
    for (const auto& [field, value] : read)
        if (!value.empty()) item.fields.emplace_back(field, value);
    return item;
}

std::expected<Item, std::string> Photos::create() {
    if (auto allowed = may_change(); !allowed) return std::unexpected(std::move(allowed.error()));
    return std::unexpected(std::string(kByImport));
}

std::expected<Item, std::string> Photos::change(const Item& item, const Fields& fields) {
    if (auto allowed = may_change(); !allowed) return std::unexpected(std::move(allowed.error()));
    if (!library_.asset(item.id)) return std::unexpected(std::string(kPhotoGone));
    // The favourite is the library's own and is saved first; it stays saved when the words then fail.
    if (has_field(fields, "favourite")) {
        auto done = perform(
            {.kind = Change::Kind::favourite, .asset = item.id, .yes = field(fields, "favourite") == "yes"});
        if (!done) return std::unexpected(std::move(done.error()));
    }
    base::Json wanted = base::Json::object();
    if (has_field(fields, "title")) wanted["title"] = std::string(field(fields, "title"));
    if (has_field(fields, "caption")) wanted["caption"] = std::string(field(fields, "caption"));
    if (has_field(fields, "keywords")) wanted["keywords"] = keywords_of(field(fields, "keywords"));
    if (!wanted.empty())
        if (auto set = photo_words(item.id, wanted); !set) return std::unexpected(std::move(set.error()));
    auto again = this->item(item.id);
    if (!again) return std::unexpected(std::string(kPhotoGone));
    return std::move(*again);
}

std::expected<void, std::string> Photos::put_in(const Item& item, const Shelf& album) {
    if (auto allowed = may_change(); !allowed) return allowed;
    if (!library_.asset(item.id)) return std::unexpected(std::string(kPhotoGone));
    if (!library_.album(album.id)) return std::unexpected(std::string(kAlbumGone));
    auto done = perform({.kind = Change::Kind::add_to_album, .asset = item.id, .album = album.id});
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

std::expected<void, std::string> Photos::remove(const Item& item) {
    if (auto allowed = may_change(); !allowed) return allowed;
    if (!library_.asset(item.id)) return std::unexpected(std::string(kPhotoGone));
    auto done = perform({.kind = Change::Kind::remove, .asset = item.id});
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
}

std::expected<Shelf, std::string> Photos::make_shelf(std::string_view name) {
    if (auto allowed = may_change(); !allowed) return std::unexpected(std::move(allowed.error()));
    auto id = perform({.kind = Change::Kind::make_album, .title = std::string(name)});
    if (!id) return std::unexpected(std::move(id.error()));
    return Shelf{.name = std::string(name), .id = std::move(*id)};
}

std::expected<fs::path, std::string> Photos::export_(const Item& photo, const acts::Held& folder) {
    const auto asset = library_.asset(photo.id);
    if (!asset) return std::unexpected(std::string(kPhotoGone));
    const auto original = main_resource(*asset);
    if (!original) return std::unexpected(std::string(kNoOriginal));
    // Its own name, never a path that would lead out of the folder.
    std::string leaf = fs::path(original->original_name).filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") leaf = "photo";
    const fs::path target = folder.path() / leaf;
    const auto there_already = [&] {
        return std::unexpected(
            acts::why("no_means", fmt::format(fmt::runtime(kThereAlready), computer::tilde(target))));
    };
    // Whatever stands there, a link (even one leading nowhere) included, stays as it is.
    struct stat info {};
    if (::fstatat(folder.fd(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return there_already();
    // The library writes in its own time: into a hidden file of a name of its own in the folder held (never
    // through the folder's path, which may lead elsewhere by then), which then takes the photo's name there
    // only while nothing stands at it.
    const fs::path sibling = base::sibling_of(folder.at() / leaf);
    const std::string sibling_name = sibling.filename().string();
    if (auto written = write_resource(*asset, *original, sibling); !written) {
        ::unlinkat(folder.fd(), sibling_name.c_str(), 0);
        return std::unexpected(std::move(written.error()));
    }
    if (auto placed = base::rename_free(folder.fd(), sibling_name.c_str(), folder.fd(), leaf.c_str());
        !placed) {
        ::unlinkat(folder.fd(), sibling_name.c_str(), 0);
        if (placed.error() == EEXIST) return there_already();
        return std::unexpected(base::error_text(placed.error()));
    }
    return target;
}

std::expected<void, std::string> Photos::picture(const Item& photo, const fs::path& file) {
    const auto asset = library_.asset(photo.id);
    if (!asset) return std::unexpected(std::string(kPhotoGone));
    const auto drawn = resource(*asset, PhotoLibrary::full_size_photo, PhotoLibrary::photo);
    if (!drawn) return std::unexpected(std::string(kNotDrawn));
    return write_resource(*asset, *drawn, file);
}

std::expected<Item, std::string> Photos::import(const fs::path& file, const Shelf& album) {
    if (auto allowed = may_change(); !allowed) return std::unexpected(std::move(allowed.error()));
    if (file.empty()) return std::unexpected(std::string(kFileNotRead));
    if (!library_.album(album.id)) return std::unexpected(std::string(kAlbumGone));
    const bool film = std::ranges::find(kFilms, acts::kind_of(file)) != kFilms.end();
    auto id = perform({.kind = film ? Change::Kind::import_film : Change::Kind::import_picture,
                       .album = album.id,
                       .file = file});
    if (!id) return std::unexpected(std::move(id.error()));
    if (id->empty()) return std::unexpected(std::string(kNotTaken));
    // The library may not give the new photo back at once: its id is what is known of it then.
    if (const auto asset = library_.asset(*id)) return photo_item(*asset, false);
    return Item{.id = std::move(*id)};
}

}  // namespace computer::records::mac
