#include "shell/scheme_handler.hpp"

#include <fmt/format.h>

#include "base/executable.hpp"
#include "base/files.hpp"
#include "shell/autostart.hpp"
#include "shell/paths.hpp"

namespace shell {

namespace fs = std::filesystem;

std::string handler_entry(const fs::path& executable, std::string_view scheme, std::string_view identifier) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=wenlox\n"
        "Comment={}\n"
        "Icon={}\n"
        "Exec={} %u\n"
        "Terminal=false\n"
        "Categories=Office;Network;\n"
        "MimeType=x-scheme-handler/{};\n",
        kHandlerComment, identifier, exec_argument(executable.string()), scheme);
}

Result<void> keep_scheme_handler(std::string_view identifier, std::string_view scheme, Display& display) {
    const auto program = base::executable();
    if (!program) return std::unexpected(std::string(kNoExecutable));
    // The data folder's parent: the per-user data folder itself.
    const auto folder = data_folder(identifier);
    if (!folder) return std::unexpected(std::string(kNoDataFolder));
    const fs::path entry = folder->parent_path() / "applications" / (std::string(identifier) + ".desktop");
    const std::string text = handler_entry(*program, scheme, identifier);
    if (base::read_regular(entry).value_or("") != text) {
        std::error_code failed;
        fs::create_directories(entry.parent_path(), failed);
        if (auto written = base::replace_file(entry, text); !written)
            return std::unexpected(
                fmt::format(fmt::runtime(kHandlerNotWritten), base::error_text(written.error().error)));
    }
    if (auto made = display.make_default_handler(entry, scheme); !made)
        return std::unexpected(fmt::format(fmt::runtime(kHandlerNotDefault), made.error()));
    return {};
}

}  // namespace shell
