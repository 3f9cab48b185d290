// Linux file systems keep no versions of a document beside it, so this build lists none and answers a keep
// or a put-back as the Mac does for a volume that keeps none.
#include <memory>

#include "mac/versions.hpp"

namespace mac {
namespace {

constexpr std::string_view kNoVersions = "The volume doesn’t support keeping versions of this file.";

class NoVersions final : public Versions {
public:
    std::vector<FileVersion> others(const std::filesystem::path&) override { return {}; }
    std::expected<FileVersion, std::string> keep(const std::filesystem::path&) override {
        return std::unexpected(std::string(kNoVersions));
    }
    std::expected<void, std::string> replace(const std::filesystem::path&, const FileVersion&) override {
        return std::unexpected(std::string(kNoVersions));
    }
};

}  // namespace

template <>
std::unique_ptr<Versions> built_in<Versions>() {
    return std::make_unique<NoVersions>();
}

}  // namespace mac
