// Photos as `ThisMac` answers it, over the photo library: albums as shelves, photos as items, writing a
// photo's original or picture to a file, bringing a file in, and the library's changes; a photo's title,
// caption and keywords go through Photos' own scripting (`photo_words`).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "computer/acts/inside.hpp"
#include "computer/records/dates.hpp"
#include "computer/records/item.hpp"
#include "mac/photo_library.hpp"

namespace computer::records::mac {

using PhotoLibrary = ::mac::PhotoLibrary;

// How long the library may take to give a photo's data, which it may first fetch from elsewhere.
inline constexpr std::chrono::seconds kResourceWait{300};

inline constexpr std::string_view kPhotoGone = "That photo is not in Photos any more.";
inline constexpr std::string_view kAlbumGone = "That album is not in Photos any more.";
inline constexpr std::string_view kNoOriginal = "That photo has no original Photos can give.";
inline constexpr std::string_view kNotDrawn = "That photo cannot be drawn.";
inline constexpr std::string_view kPathNotWritten = "That path cannot be written.";
inline constexpr std::string_view kFileNotRead = "That file cannot be read.";
inline constexpr std::string_view kNotTaken = "Photos did not take that file.";
inline constexpr std::string_view kNotGiven = "Photos could not give it: {}";
inline constexpr std::string_view kNotInTime = "Photos did not give it in time.";
inline constexpr std::string_view kByImport = "A photo comes in by an import.";
// Framed `no_means`; {} is the target written from the home folder.
inline constexpr std::string_view kThereAlready =
    "Nothing was copied: {} is there already; nothing is replaced.";
// Framed `declined`: the member said no to the system's own question.
inline constexpr std::string_view kSaidNo =
    "Nothing was done: macOS asked them, and they said no. Tell them that in one line.";
// Framed `no_means`: the library is another app's, which this program reads and never changes (this
// computer's, Shotwell's).
inline constexpr std::string_view kChangedInItsApp =
    "Nothing was changed: their photos are in Shotwell's library, which wenlox reads and never changes "
    "\u2014 they change it in Shotwell itself.";
// A read photo whose words did not come; {} is Photos' refusal without its reason.
inline constexpr std::string_view kWordsUnread =
    "Its title, caption and keywords were not read: Photos did not answer ({}).";

// The library's error code for the member refusing the system's question.
inline constexpr long kRefusedByMember = 3072;

// The asset's first resource of the preferred type, else its first of the fallback type.
std::optional<PhotoLibrary::Resource> resource(const PhotoLibrary::Asset& asset, int preferred, int fallback);

class Photos {
public:
    // `clock` times the wait for a photo's data.
    Photos(PhotoLibrary& library, base::Clock& clock) : library_(library), clock_(clock) {}

    // The photo as an item; the albums holding it only when asked.
    Item photo_item(const PhotoLibrary::Asset& asset, bool with_albums);
    // Writes the resource's data to the file, waiting `kResourceWait` at most; a completion that comes late
    // or again is dropped.
    std::expected<void, std::string> write_resource(const PhotoLibrary::Asset& asset,
                                                    const PhotoLibrary::Resource& resource,
                                                    const std::filesystem::path& file);

    std::expected<std::vector<Shelf>, std::string> shelves();
    // The newest photos of the album, else of the library, created within the window; the query is not
    // used.
    std::expected<std::vector<Item>, std::string> items(const std::optional<Shelf>& album,
                                                        const std::optional<Span>& span, std::size_t most);
    // The photo with its albums and its words (or why they were not read); nothing when it is not there.
    std::optional<Item> item(std::string_view id);
    // A new photo, which only an import makes.
    std::expected<Item, std::string> create();
    std::expected<Item, std::string> change(const Item& item, const Fields& fields);
    std::expected<void, std::string> put_in(const Item& item, const Shelf& album);
    std::expected<void, std::string> remove(const Item& item);
    std::expected<Shelf, std::string> make_shelf(std::string_view name);

    // The photo's original into the folder the path guard held, under its own name, written there through
    // what is held; never over anything already there.
    std::expected<std::filesystem::path, std::string> export_(const Item& photo, const acts::Held& folder);
    // The photo as it is now edited, to the file.
    std::expected<void, std::string> picture(const Item& photo, const std::filesystem::path& file);
    // The picture or film into the library and the album.
    std::expected<Item, std::string> import(const std::filesystem::path& file, const Shelf& album);

private:
    std::expected<std::string, std::string> perform(const PhotoLibrary::Change& change);
    // Nothing when the library may be changed here; the refusal otherwise.
    std::expected<void, std::string> may_change();

    PhotoLibrary& library_;
    base::Clock& clock_;
};

}  // namespace computer::records::mac
