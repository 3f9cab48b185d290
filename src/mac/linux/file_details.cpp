// Linux has no shown names apart from the files' own: the callers fall back to the last component, as on a
// Mac that gives no shown name.
#include <memory>

#include "mac/file_details.hpp"

namespace mac {
namespace {

struct LinuxFileDetails final : FileDetails {
    std::optional<std::string> shown_name(const std::filesystem::path&) override { return std::nullopt; }
};

}  // namespace

template <>
std::unique_ptr<FileDetails> built_in<FileDetails>() {
    return std::make_unique<LinuxFileDetails>();
}

}  // namespace mac
