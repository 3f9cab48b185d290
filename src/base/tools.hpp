// The table of outside programs: where this system finds each program it runs, by name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::tools {

// The program's full path, or the empty path when this computer has no such program. The Mac's own
// programs (`scutil`, `osascript`, `open`, `mdfind`, `sips`, …) resolve to nothing on this build unless the
// table was pointed at them, so a Linux program that merely shares a name is never run in their place.
// Programs that are the same on both systems (`tar`, `lp`, `lpstat`, `kill`) keep their usual paths, and so
// does LibreOffice's `soffice`, which draws Office documents here. The
// program's own companions (`wenlox-finder`, `wenlox-files`, `wenlox-key`, `wenlox-share`) lie beside its
// executable
// (`base::executable`), whether or not they are there.
std::filesystem::path path(std::string_view name);

// Points the table's entry for `name` at `program` for as long as it lives (tests point entries at the
// stand-in scripts in tests/stand-ins/); the earlier entry comes back when it ends.
class Pointed {
public:
    Pointed(std::string name, std::filesystem::path program);
    ~Pointed();
    Pointed(const Pointed&) = delete;
    Pointed& operator=(const Pointed&) = delete;

private:
    std::string name_;
    std::optional<std::filesystem::path> before_;
};

}  // namespace base::tools
