#include "mac/linux/media/facts.hpp"

#include <gexiv2/gexiv2.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include "mac/linux/media/regular.hpp"

namespace mac::media {
namespace {

void start_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        (void)gexiv2_initialize();
        // Its warnings on a damaged file would go to the program's standard error.
        gexiv2_log_set_level(GEXIV2_LOG_LEVEL_MUTE);
    });
}

// The metadata of a file, let go of with it.
struct Metadata {
    GExiv2Metadata* metadata = gexiv2_metadata_new();
    Metadata() = default;
    Metadata(const Metadata&) = delete;
    Metadata& operator=(const Metadata&) = delete;
    ~Metadata() { g_object_unref(metadata); }
};

std::optional<std::string> text_of(GExiv2Metadata* metadata, const char* tag) {
    GError* error = nullptr;
    gchar* value = gexiv2_metadata_try_get_tag_string(metadata, tag, &error);
    if (error) g_error_free(error);
    if (!value) return std::nullopt;
    std::string text{value};
    g_free(value);
    return text;
}

// gexiv2 gives a position with its sign already taken from the reference letter; the Mac gives it without,
// beside the letter, and the letter is what the callers read.
std::optional<double> degrees_of(GExiv2Metadata* metadata,
                                 gboolean (*read)(GExiv2Metadata*, gdouble*, GError**)) {
    GError* error = nullptr;
    double degrees = 0;
    const bool found = read(metadata, &degrees, &error);
    if (error) g_error_free(error);
    if (!found || !std::isfinite(degrees)) return std::nullopt;
    return std::fabs(degrees);
}

}  // namespace

ImageFacts exif_facts(const std::filesystem::path& file) {
    const auto regular = Regular::open(file);
    if (!regular) return {};
    start_exiv2();
    Metadata read;
    GError* error = nullptr;
    if (!gexiv2_metadata_open_path(read.metadata, regular->name().c_str(), &error)) {
        if (error) g_error_free(error);
        return {};
    }
    GExiv2Metadata* metadata = read.metadata;
    ImageFacts facts{
        .date_time_original = text_of(metadata, "Exif.Photo.DateTimeOriginal"),
        .offset_time_original = text_of(metadata, "Exif.Photo.OffsetTimeOriginal"),
        .make = text_of(metadata, "Exif.Image.Make"),
        .model = text_of(metadata, "Exif.Image.Model"),
        .latitude_ref = text_of(metadata, "Exif.GPSInfo.GPSLatitudeRef"),
        .longitude_ref = text_of(metadata, "Exif.GPSInfo.GPSLongitudeRef"),
    };
    facts.latitude = degrees_of(metadata, gexiv2_metadata_try_get_gps_latitude);
    facts.longitude = degrees_of(metadata, gexiv2_metadata_try_get_gps_longitude);
    return facts;
}

}  // namespace mac::media
