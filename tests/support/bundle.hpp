// The program's bundle laid out in a temporary folder, with the running executable pointed into it
// (`base::executable`), so that what the program finds beside itself is what the test laid there:
//
//     <folder>/wenlox.app/Contents/MacOS/wenlox            the executable (an empty file)
//     <folder>/wenlox.app/Contents/MacOS/wenlox-finder     a link to the finder tool given (a test build)
//     <folder>/wenlox.app/Contents/MacOS/wenlox-key        a link to the key tool given (a test build)
//     <folder>/wenlox.app/Contents/MacOS/wenlox-share      the share front (an empty file)
//     <folder>/wenlox.app/Contents/MacOS/wenlox-files      the locations' host (an empty file)
//     <folder>/wenlox.app/Contents/PlugIns/wenloxFiles.appex, wenloxShare.appex   the extensions (folders)
//
// With the finder tool, `sw_vers` is pointed at a stand-in that prints `version`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/executable.hpp"
#include "base/tools.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class FakeBundle {
public:
    struct Parts {
        std::optional<std::filesystem::path> finder_tool = std::nullopt;
        std::optional<std::filesystem::path> key_tool = std::nullopt;
        bool files_extension = false;
        bool share_extension = false;
        bool share_front = false;
        bool files_host = false;
        // What `sw_vers -productVersion` prints; nothing leaves `sw_vers` as this build has it (none).
        std::optional<std::string> version = std::nullopt;
    };

    explicit FakeBundle(Parts parts);

    std::filesystem::path macos() const { return dir_.path() / "wenlox.app" / "Contents" / "MacOS"; }
    std::filesystem::path finder_tool() const { return macos() / "wenlox-finder"; }

private:
    TempDir dir_;
    base::Replaced<std::optional<std::filesystem::path>()> executable_;
    std::optional<base::tools::Pointed> sw_vers_;
    std::optional<ScopedEnv> printed_;
};

}  // namespace test_support
