// Pictures through libvips. Only the decoders of the kinds a Mac reads as pictures are let at a file (a PDF,
// an SVG or a font named .png is not a picture), chosen by the file's bytes; the size its header claims is
// checked before a pixel is decoded, and a file cut short or damaged fails instead of giving half a picture.
#include <glib.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>

#include "mac/linux/media/facts.hpp"
#include "mac/linux/media/module.hpp"
#include "mac/linux/media/regular.hpp"

namespace {

namespace fs = std::filesystem;
using mac::PictureFailure;
using mac::Unread;

// The decoders a picture may go through, by the class libvips names.
constexpr std::array<std::string_view, 7> kPictureLoaders = {
    "VipsForeignLoadJpegFile",  "VipsForeignLoadPngFile",  "VipsForeignLoadGifFile",
    "VipsForeignLoadNsgifFile", "VipsForeignLoadTiffFile", "VipsForeignLoadWebpFile",
    "VipsForeignLoadHeifFile"};
// libvips reads BMP only through ImageMagick, which reads far more than pictures: it is let at a file only
// when the file begins as a BMP does.
constexpr std::string_view kMagickLoader = "VipsForeignLoadMagickFile";
constexpr std::string_view kBmpMagic = "BM";

void start_vips() {
    static std::once_flag once;
    std::call_once(once, [] {
        (void)vips_init("wenlox");
        // Each act reads its own file once: nothing is worth keeping between them.
        vips_cache_set_max(0);
        // Its warnings would go to the program's standard error.
        g_log_set_handler(
            "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

// The last words libvips left on this thread, which are cleared.
std::string vips_words() {
    std::string words = vips_error_buffer();
    vips_error_clear();
    while (!words.empty() && (words.back() == '\n' || words.back() == ' '))
        words.pop_back();
    return words;
}

// An image reference that lets go of its image.
struct Image {
    VipsImage* image = nullptr;
    Image() = default;
    explicit Image(VipsImage* held) : image(held) {}
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept : image(std::exchange(other.image, nullptr)) {}
    Image& operator=(Image&& other) noexcept {
        std::swap(image, other.image);
        return *this;
    }
    ~Image() {
        if (image) g_object_unref(image);
    }
};

std::unexpected<PictureFailure> failed(Unread why, std::string words = {}) {
    return std::unexpected(PictureFailure{.why = why, .words = std::move(words)});
}

bool begins_as_bmp(const std::string& file) {
    std::ifstream in{file, std::ios::binary};
    char head[2] = {};
    return in.read(head, 2) && std::string_view(head, 2) == kBmpMagic;
}

// The picture, its orientation applied and scaled down as asked, or why not. `file` stays open while the
// image is read.
std::expected<Image, PictureFailure> loaded(const mac::media::Regular& regular, mac::Scaling scaling) {
    start_vips();
    const std::string file = regular.name();
    const char* loader = vips_foreign_find_load(file.c_str());
    if (!loader) return failed(Unread::not_a_picture, vips_words());
    const std::string_view name = loader;
    const bool picture = std::ranges::find(kPictureLoaders, name) != kPictureLoaders.end() ||
                         (name == kMagickLoader && begins_as_bmp(file));
    if (!picture) return failed(Unread::not_a_picture);

    // Opening reads the header alone; the pixels are decoded as they are asked for.
    Image header{vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr)};
    if (!header.image) return failed(Unread::broken, vips_words());
    const auto width = static_cast<std::uint64_t>(vips_image_get_width(header.image));
    const auto height = static_cast<std::uint64_t>(vips_image_get_height(header.image));
    if (width == 0 || height == 0) return failed(Unread::broken);
    if (scaling.most_pixels != 0 && width * height > scaling.most_pixels) return failed(Unread::too_large);

    VipsImage* out = nullptr;
    if (scaling.longest != 0 && std::max(width, height) > scaling.longest) {
        // Shrinks while it decodes where the format allows (JPEG, WebP, HEIC), and turns the picture upright.
        if (vips_thumbnail(file.c_str(), &out, static_cast<int>(scaling.longest), "height",
                           static_cast<int>(scaling.longest), "size", VIPS_SIZE_DOWN, "fail_on",
                           VIPS_FAIL_ON_ERROR, nullptr) != 0)
            return failed(Unread::broken, vips_words());
        return Image{out};
    }
    Image whole{vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                         VIPS_FAIL_ON_ERROR, nullptr)};
    if (!whole.image || vips_autorot(whole.image, &out, nullptr) != 0)
        return failed(Unread::broken, vips_words());
    return Image{out};
}

// The image as 8-bit grey or sRGB on white, without alpha.
std::expected<Image, std::string> plain(Image image, bool grey) {
    VipsImage* out = nullptr;
    if (vips_image_hasalpha(image.image)) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        const int done = vips_flatten(image.image, &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (done != 0) return std::unexpected(vips_words());
        image = Image{out};
    }
    if (vips_colourspace(image.image, &out, grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                         nullptr) != 0)
        return std::unexpected(vips_words());
    image = Image{out};
    // A colour space libvips leaves with an alpha band of its own (CMYK with one) loses it here.
    const int bands = grey ? 1 : 3;
    if (vips_image_get_bands(image.image) > bands) {
        if (vips_extract_band(image.image, &out, 0, "n", bands, nullptr) != 0)
            return std::unexpected(vips_words());
        image = Image{out};
    }
    if (vips_cast_uchar(image.image, &out, nullptr) != 0) return std::unexpected(vips_words());
    return Image{out};
}

std::expected<std::string, std::string> jpeg_of(VipsImage* image, int quality) {
    void* buffer = nullptr;
    size_t length = 0;
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", std::clamp(quality, 1, 100), "strip", TRUE,
                             nullptr) != 0)
        return std::unexpected(vips_words());
    std::string bytes(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return bytes;
}

// Blends `ink` into a pixel by the coverage `alpha` (0 to 255).
std::uint8_t blended(std::uint8_t under, std::uint8_t ink, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((under * (255 - alpha) + ink * alpha + 127) / 255);
}

// What `use` makes of the picture in the file, flattened to grey or colour; the file stays open while it
// does, as the pixels are decoded only as they are asked for.
template <class Use>
auto with_picture(const fs::path& file, mac::Scaling scaling, bool grey, const Use& use)
    -> decltype(use(static_cast<VipsImage*>(nullptr))) {
    const auto regular = mac::media::Regular::open(file);
    if (!regular) return failed(Unread::not_a_picture);
    auto image = loaded(*regular, scaling);
    if (!image) return std::unexpected(std::move(image.error()));
    auto flat = plain(std::move(*image), grey);
    if (!flat) return failed(Unread::broken, std::move(flat.error()));
    return use(flat->image);
}

class VipsPictures final : public mac::Pictures {
public:
    std::expected<mac::Bitmap, PictureFailure> decode(const fs::path& file, mac::Scaling scaling,
                                                      bool grey) override {
        return with_picture(
            file, scaling, grey, [&](VipsImage* flat) -> std::expected<mac::Bitmap, PictureFailure> {
                size_t size = 0;
                void* memory = vips_image_write_to_memory(flat, &size);
                if (!memory) return failed(Unread::broken, vips_words());
                mac::Bitmap bitmap{.width = static_cast<std::uint32_t>(vips_image_get_width(flat)),
                                   .height = static_cast<std::uint32_t>(vips_image_get_height(flat)),
                                   .bands = grey ? 1u : 3u};
                const auto* bytes = static_cast<const std::uint8_t*>(memory);
                bitmap.pixels.assign(bytes, bytes + size);
                g_free(memory);
                return bitmap;
            });
    }

    std::expected<std::string, PictureFailure> jpeg(const fs::path& file, mac::Scaling scaling,
                                                    int quality) override {
        return with_picture(file, scaling, false,
                            [&](VipsImage* flat) -> std::expected<std::string, PictureFailure> {
                                auto bytes = jpeg_of(flat, quality);
                                if (!bytes) return failed(Unread::broken, std::move(bytes.error()));
                                return std::move(*bytes);
                            });
    }

    std::expected<std::string, std::string> encode(const mac::Bitmap& bitmap, int quality) override {
        start_vips();
        if (bitmap.width == 0 || bitmap.height == 0 || (bitmap.bands != 1 && bitmap.bands != 3) ||
            bitmap.pixels.size() != std::size_t{bitmap.width} * bitmap.height * bitmap.bands)
            return std::unexpected(std::string("the bitmap is not whole"));
        Image image{vips_image_new_from_memory(
            bitmap.pixels.data(), bitmap.pixels.size(), static_cast<int>(bitmap.width),
            static_cast<int>(bitmap.height), static_cast<int>(bitmap.bands), VIPS_FORMAT_UCHAR)};
        if (!image.image) return std::unexpected(vips_words());
        return jpeg_of(image.image, quality);
    }

    std::expected<mac::Bitmap, std::string> draw(const mac::Sheet& sheet) override {
        start_vips();
        if (sheet.width == 0 || sheet.height == 0) return std::unexpected(std::string("the sheet is empty"));
        mac::Bitmap canvas{.width = sheet.width, .height = sheet.height, .bands = 3};
        canvas.pixels.assign(std::size_t{sheet.width} * sheet.height * 3, sheet.ground);
        const auto at = [&](std::uint32_t x, std::uint32_t y) {
            return canvas.pixels.data() + (std::size_t{y} * canvas.width + x) * 3;
        };
        for (const auto& blank : sheet.blanks)
            for (std::uint32_t y = blank.y; y < std::min(blank.y + blank.height, canvas.height); ++y)
                for (std::uint32_t x = blank.x; x < std::min(blank.x + blank.width, canvas.width); ++x)
                    std::memset(at(x, y), 255, 3);
        for (const auto& tile : sheet.tiles) {
            const mac::Bitmap* bitmap = tile.bitmap;
            if (!bitmap || (bitmap->bands != 1 && bitmap->bands != 3) ||
                bitmap->pixels.size() != std::size_t{bitmap->width} * bitmap->height * bitmap->bands)
                continue;
            for (std::uint32_t row = 0; row < bitmap->height && tile.y + row < canvas.height; ++row)
                for (std::uint32_t column = 0; column < bitmap->width && tile.x + column < canvas.width;
                     ++column) {
                    const std::uint8_t* from =
                        bitmap->pixels.data() + (std::size_t{row} * bitmap->width + column) * bitmap->bands;
                    std::uint8_t* to = at(tile.x + column, tile.y + row);
                    for (int band = 0; band < 3; ++band)
                        to[band] = from[bitmap->bands == 3 ? band : 0];
                }
        }
        for (const auto& label : sheet.labels) {
            VipsImage* drawn = nullptr;
            const std::string font = "Sans Bold " + std::to_string(label.size);
            // At 72 dots per inch a point is a pixel.
            if (vips_text(&drawn, label.text.c_str(), "font", font.c_str(), "dpi", 72, nullptr) != 0)
                return std::unexpected(vips_words());
            Image text{drawn};
            size_t size = 0;
            void* memory = vips_image_write_to_memory(text.image, &size);
            if (!memory) return std::unexpected(vips_words());
            const auto width = static_cast<std::uint32_t>(vips_image_get_width(text.image));
            const auto height = static_cast<std::uint32_t>(vips_image_get_height(text.image));
            const auto* coverage = static_cast<const std::uint8_t*>(memory);
            if (size >= std::size_t{width} * height)
                for (std::uint32_t row = 0; row < height && label.y + row < canvas.height; ++row)
                    for (std::uint32_t column = 0; column < width && label.x + column < canvas.width;
                         ++column) {
                        const std::uint8_t alpha = coverage[std::size_t{row} * width + column];
                        std::uint8_t* to = at(label.x + column, label.y + row);
                        for (int band = 0; band < 3; ++band)
                            to[band] = blended(to[band], label.ink, alpha);
                    }
            g_free(memory);
        }
        return canvas;
    }

    mac::ImageFacts facts(const fs::path& file) override { return mac::media::exif_facts(file); }
};

}  // namespace

extern "C" mac::Pictures* wenlox_media_pictures() {
    return new VipsPictures;
}
