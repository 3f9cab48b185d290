#include "support/granted_home.hpp"

namespace test_support {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> under(const fs::path& home, const std::vector<std::string_view>& relative) {
    std::vector<std::string> full;
    for (const std::string_view one : relative)
        full.push_back((one.empty() ? home : home / one).string());
    return full;
}

}  // namespace

GrantedHome::GrantedHome(std::vector<std::string_view> granted) : granted_(under(home_, granted)) {
    fs::create_directories(home_);
    for (const auto& folder : granted_)
        fs::create_directories(folder);
    if (granted_.empty()) return;
    computer_.update([this](computer::Config& config) {
        config.enabled = true;
        config.folders = granted_;
    });
}

}  // namespace test_support
