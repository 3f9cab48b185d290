// The Mac's photo library: the member's photos, videos and albums, and the member's permission to read and
// change them.
//
// Everything crosses as plain facts; a change of the library is performed and waited for, and answers the
// new asset's or album's identifier, or the framework's error code and words. A library kept by another app,
// which this program only reads, says so (`changeable`), and may keep a photo's words itself (`words`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "mac/installed.hpp"

namespace mac {

struct PhotoLibrary {
    // The framework's media types and subtypes (a set of bits).
    enum MediaType : int { image = 1, video = 2, audio = 3 };
    enum Subtype : std::uint32_t { panorama = 1u << 0, hdr = 1u << 1, screenshot = 1u << 2, live = 1u << 3 };
    // The framework's resource types.
    enum ResourceType : int { photo = 1, film = 2, full_size_photo = 5 };

    struct Resource {
        int type = photo;
        std::string original_name;
        bool operator==(const Resource&) const = default;
    };

    struct Asset {
        std::string id;
        int media_type = image;
        std::uint32_t subtypes = 0;
        // In seconds; zero for a still.
        double duration = 0;
        // Latitude and longitude; none when the asset has no location.
        std::optional<std::pair<double, double>> location;
        std::optional<base::WallTime> created;
        long width = 0, height = 0;
        bool favourite = false;
        std::vector<Resource> resources;
        bool operator==(const Asset&) const = default;
    };

    struct Album {
        std::string id;
        // Empty when it has none.
        std::string title;
        // Whether it takes more photos.
        bool takes_more = true;
        bool operator==(const Album&) const = default;
    };

    // Which assets, newest first: every one, or an album's; created within the window when there is one;
    // at most `limit`.
    struct Fetch {
        std::optional<std::string> album;
        std::optional<std::pair<base::WallTime, base::WallTime>> window;
        std::size_t limit = 0;
    };

    // One change of the library.
    struct Change {
        enum class Kind { favourite, add_to_album, remove, make_album, import_picture, import_film };
        Kind kind = Kind::favourite;
        std::string asset;
        std::string album;
        // The favourite's new value.
        bool yes = false;
        // A new album's title.
        std::string title;
        // The file an import adds.
        std::filesystem::path file;
    };

    // A photo's title, caption and keywords.
    struct Words {
        std::string title;
        std::string caption;
        std::vector<std::string> keywords;
        bool operator==(const Words&) const = default;
    };

    struct Failure {
        long code = 0;
        std::string text;
        bool operator==(const Failure&) const = default;
    };

    // Called on a thread of the library's with none when the data was written, else the framework's words;
    // it may be called late, more than once or never.
    using Written = std::function<void(std::optional<std::string> error)>;

    virtual ~PhotoLibrary() = default;
    // The member's permission to read and change the library as the framework numbers it (0 not asked yet,
    // 1 restricted, 2 denied, 3 full access, 4 the photos the member picked); never asks.
    virtual int status() = 0;
    // Shows the system's own question for reading and changing the library. `done` is called on a thread of
    // the system's with the permission's number then, late, more than once or never; the permission itself
    // is read again through `status`.
    virtual void request(std::function<void(int status)> done) = 0;

    virtual std::expected<std::vector<Asset>, std::string> assets(const Fetch& fetch) = 0;
    virtual std::optional<Asset> asset(std::string_view id) = 0;
    virtual std::optional<Album> album(std::string_view id) = 0;
    // The regular albums, in the library's order (never the smart ones).
    virtual std::expected<std::vector<Album>, std::string> albums() = 0;
    // The albums holding the asset, in the library's order.
    virtual std::vector<Album> albums_of(std::string_view asset) = 0;
    // Starts writing the asset's resource to the file, downloading it first when the library keeps it
    // elsewhere; `done` tells how it went.
    virtual void write(std::string_view asset, const Resource& resource, const std::filesystem::path& file,
                       Written done) = 0;
    // Performs the change and waits for it: the identifier of what it made (empty when it made nothing or
    // makes nothing), or the framework's failure (3072: the member said no to the system's question).
    virtual std::expected<std::string, Failure> perform(const Change& change) = 0;
    // Whether this program may change the library at all: not where it is another app's, which alone
    // changes it.
    virtual bool changeable() = 0;
    // The asset's words where the library keeps them itself; none where its app alone tells them (the Mac's
    // Photos, whose script reads them).
    virtual std::optional<Words> words(std::string_view asset) = 0;
};

template <>
std::unique_ptr<PhotoLibrary> built_in<PhotoLibrary>();

inline PhotoLibrary& photo_library() {
    return Slot<PhotoLibrary>::get();
}

}  // namespace mac
