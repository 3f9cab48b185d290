#include "support/bundle.hpp"

namespace test_support {

namespace fs = std::filesystem;

FakeBundle::FakeBundle(Parts parts)
    : executable_(base::executable, [this] { return std::optional<fs::path>{macos() / "wenlox"}; }) {
    fs::create_directories(macos());
    write_file(macos() / "wenlox", "");
    const fs::path plugins = macos().parent_path() / "PlugIns";
    if (parts.finder_tool) fs::create_symlink(*parts.finder_tool, finder_tool());
    if (parts.key_tool) fs::create_symlink(*parts.key_tool, macos() / "wenlox-key");
    if (parts.share_front) write_file(macos() / "wenlox-share", "");
    if (parts.files_host) write_file(macos() / "wenlox-files", "");
    if (parts.files_extension) fs::create_directories(plugins / "wenloxFiles.appex");
    if (parts.share_extension) fs::create_directories(plugins / "wenloxShare.appex");
    if (parts.version) {
        sw_vers_.emplace("sw_vers", stand_in("record-args"));
        printed_.emplace("STAND_IN_OUT", *parts.version);
    }
}

}  // namespace test_support
