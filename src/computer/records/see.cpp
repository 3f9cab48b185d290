#include "computer/records/see.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "computer/acts/answers.hpp"
#include "computer/acts/pictures.hpp"
#include "mac/temporary.hpp"

namespace computer::records {
namespace {

namespace fs = std::filesystem;

std::string not_seen(std::string_view why) {
    return fmt::format(fmt::runtime(kNotSeen), why);
}

}  // namespace

Answer see(Records& records, std::string_view address) {
    auto found = item_at(records, Place::Photos, address);
    if (!found) return std::unexpected(std::move(found.error()));
    const Item& photo = found->item;
    if (photo.field("kind").starts_with("video"))
        return std::unexpected(acts::why("no_means", fmt::format(fmt::runtime(kVideo), photo.title)));

    auto temporary = ::mac::temporary().folder();
    if (!temporary) return std::unexpected(not_seen(temporary.error()));
    const fs::path folder = *temporary / fmt::format(fmt::runtime(kPhotoFolder), base::uuid4());
    // Only the member may look in: it holds their photo.
    if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(not_seen(base::error_text(errno)));
    const base::Scratch scratch{folder};

    const fs::path picture = folder / "photo";
    if (auto drawn = records.picture(photo, picture); !drawn)
        return std::unexpected(std::move(drawn.error()));

    const auto bytes = acts::jpeg_of(picture, kLongestSide);
    if (!bytes) return std::unexpected(fmt::format(fmt::runtime(kNotDrawn), photo.title));

    base::Json answer =
        acts::ok(fmt::format(fmt::runtime(kLooked), photo.title), acts::record("looked", photo.title, false));
    answer["image"] = base::base64(*bytes);
    return answer;
}

}  // namespace computer::records
