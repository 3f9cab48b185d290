// The program's resources as a test lays them: a temporary folder with the running executable pointed into
// it (`base::executable`), so that `shell::resource` finds what the test wrote under resources/ beside it,
// such as the add-ins' files:
//
//     test_support::Resources resources;
//     resources.lay("hands/figma/code.js", "figma.showUI(__html__);");
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/executable.hpp"
#include "support/stand_ins.hpp"

namespace test_support {

class Resources {
public:
    Resources();

    // Writes the resource at its path inside the resource folder; its file.
    std::filesystem::path lay(std::string_view relative, std::string_view bytes);
    // Removes it again.
    void remove(std::string_view relative);
    std::filesystem::path folder() const { return dir_.path() / "resources"; }

private:
    TempDir dir_;
    base::Replaced<std::optional<std::filesystem::path>()> executable_;
};

}  // namespace test_support
