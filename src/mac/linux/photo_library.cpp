// No Linux program keeps the member's photos in a library this program could be let into: the library
// answers as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once.
// Past the permission it answers as a Mac whose library cannot be opened: every call fails, nothing is
// written and no write ever completes.
#include <memory>

#include "mac/photo_library.hpp"

namespace mac {
namespace {

// The framework's number for a permission the member refused.
constexpr int kPhotosDenied = 2;

constexpr std::string_view kNoPhotoLibrary = "This computer has no photo library.";

struct LinuxPhotoLibrary final : PhotoLibrary {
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
};

}  // namespace

template <>
std::unique_ptr<PhotoLibrary> built_in<PhotoLibrary>() {
    return std::make_unique<LinuxPhotoLibrary>();
}

}  // namespace mac
