#include "shell/share_entry.hpp"

#include <chrono>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/proc.hpp"
#include "base/tools.hpp"
#include "shell/autostart.hpp"
#include "shell/paths.hpp"

namespace shell {

namespace fs = std::filesystem;

std::string share_entry(const fs::path& front) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=wenlox\n"
        "Exec={} %U\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "MimeType={}\n",
        exec_argument(front.string()), kShareTypes);
}

Result<void> keep_share_entry(std::string_view identifier, const fs::path& front) {
    std::error_code failed;
    if (!fs::is_regular_file(front, failed)) return {};
    const auto folder = data_folder(identifier);
    if (!folder) return std::unexpected(std::string(kNoDataFolder));
    const fs::path applications = folder->parent_path() / "applications";
    const std::string name = std::string(identifier) + ".share.desktop";
    const std::string text = share_entry(front);
    const bool indexed =
        base::read_regular(applications / kTypesIndex).value_or("").find(name) != std::string::npos;
    if (base::read_regular(applications / name).value_or("") == text && indexed) return {};
    fs::create_directories(applications, failed);
    if (auto written = base::replace_file(applications / name, text); !written)
        return std::unexpected(
            fmt::format(fmt::runtime(kShareEntryNotWritten), base::error_text(written.error().error)));
    const auto indexer = tools::path("update-desktop-database");
    if (indexer.empty())
        return std::unexpected(
            fmt::format(fmt::runtime(kShareTypesNotIndexed), "update-desktop-database is missing"));
    const auto ran = base::proc::run(
        {.program = indexer, .args = {applications.string()}, .limit = std::chrono::seconds(20)});
    if (!ran.ok()) {
        const std::string why = ran.end == base::proc::Result::End::exited
                                    ? fmt::format("update-desktop-database ended with status {}", ran.code)
                                    : ran.why;
        return std::unexpected(fmt::format(fmt::runtime(kShareTypesNotIndexed), why));
    }
    return {};
}

}  // namespace shell
