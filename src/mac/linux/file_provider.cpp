// Linux has no File Provider: every call fails at once, as on a Mac whose File Provider is not there to
// answer, so the finder tool reports that without waiting out its limits.
#include <memory>

#include "mac/file_provider.hpp"

namespace mac {
namespace {

constexpr std::string_view kMissing = "This computer has no File Provider.";

struct LinuxFileProvider final : FileProvider {
    void domains(Done<std::vector<Domain>> done) override { done(std::unexpected(std::string(kMissing))); }
    void add(const std::string&, const std::string&, Done<void> done) override {
        done(std::unexpected(std::string(kMissing)));
    }
    void remove(const Domain&, Done<void> done) override { done(std::unexpected(std::string(kMissing))); }
    void root_path(const Domain&, Done<std::string> done) override {
        done(std::unexpected(std::string(kMissing)));
    }
    void signal(const Domain&, Done<void> done) override { done(std::unexpected(std::string(kMissing))); }
};

}  // namespace

template <>
std::unique_ptr<FileProvider> built_in<FileProvider>() {
    return std::make_unique<LinuxFileProvider>();
}

}  // namespace mac
