// The photo library, from the records module (mac/linux/records/module.hpp): the member's Shotwell library,
// read and never changed, through the module's own sources when this program links them, else
// `kPhotosModule` beside the executable, loaded the first time the library is asked for.
//
// Without the module no program keeps the member's photos where wenlox could be let in: the library answers
// as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once. Past the
// permission it answers as a Mac whose library cannot be opened: every call fails, nothing is written and no
// write ever completes.
#include <memory>

#include "mac/linux/modules.hpp"
#include "mac/linux/records/module.hpp"
#include "mac/photo_library.hpp"

// Present only where the module's sources are linked in.
extern "C" {
__attribute__((weak)) mac::PhotoLibrary* wenlox_records_photo_library();
}

namespace mac {
namespace {

constexpr std::string_view kPhotosModule = "wenlox-records.so";

// The framework's number for a permission the member refused.
constexpr int kPhotosDenied = 2;

constexpr std::string_view kNoPhotoLibrary = "This computer has no photo library.";

struct NoPhotoLibrary final : PhotoLibrary {
    int status() override { return kPhotosDenied; }
    void request(std::function<void(int)> done) override {
        if (done) done(kPhotosDenied);
    }

    std::expected<std::vector<Asset>, std::string> assets(const Fetch&) override {
        return std::unexpected(std::string(kNoPhotoLibrary));
    }
    std::optional<Asset> asset(std::string_view) override { return std::nullopt; }
    std::optional<Album> album(std::string_view) override { return std::nullopt; }
    std::expected<std::vector<Album>, std::string> albums() override {
        return std::unexpected(std::string(kNoPhotoLibrary));
    }
    std::vector<Album> albums_of(std::string_view) override { return {}; }
    // The completion is let go uncalled: nothing was written.
    void write(std::string_view, const Resource&, const std::filesystem::path&, Written) override {}
    std::expected<std::string, Failure> perform(const Change&) override {
        return std::unexpected(Failure{.code = 0, .text = std::string(kNoPhotoLibrary)});
    }
    bool changeable() override { return false; }
    std::optional<Words> words(std::string_view) override { return Words{}; }
};

}  // namespace

template <>
std::unique_ptr<PhotoLibrary> built_in<PhotoLibrary>() {
    auto made = modules::made<PhotoLibrary>(wenlox_records_photo_library, kPhotosModule,
                                            "wenlox_records_photo_library");
    if (!made) return std::make_unique<NoPhotoLibrary>();
    return std::unique_ptr<PhotoLibrary>(*made);
}

}  // namespace mac
