// No Linux program keeps the member's photos in a library this program could be let into: the library
// answers as a Mac where the member never let wenlox in, and a question asked anyway is answered no at once.
#include <memory>

#include "mac/photo_library.hpp"

namespace mac {
namespace {

// The framework's number for a permission the member refused.
constexpr int kDenied = 2;

struct LinuxPhotoLibrary final : PhotoLibrary {
    int status() override { return kDenied; }
    void request(std::function<void(int)> done) override {
        if (done) done(kDenied);
    }
};

}  // namespace

template <>
std::unique_ptr<PhotoLibrary> built_in<PhotoLibrary>() {
    return std::make_unique<LinuxPhotoLibrary>();
}

}  // namespace mac
