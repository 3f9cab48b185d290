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

namespace {

constexpr auto kIndexing = std::chrono::seconds(20);

// Runs an indexing tool over the folder; why not, when it fails.
std::optional<std::string> indexed(std::string_view tool, const fs::path& folder) {
    const auto indexer = base::tools::path(tool);
    if (indexer.empty()) return fmt::format("{} is missing", tool);
    const auto ran = base::proc::run({.program = indexer, .args = {folder.string()}, .limit = kIndexing});
    if (ran.ok()) return std::nullopt;
    return ran.end == base::proc::Result::End::exited ? fmt::format("{} ended with status {}", tool, ran.code)
                                                      : ran.why;
}

Result<void> not_indexed(std::string_view why) {
    return std::unexpected(fmt::format(fmt::runtime(kShareTypesNotIndexed), why));
}

// Writes the text when the file says anything else; whether it wrote.
Result<bool> kept(const fs::path& file, const std::string& text) {
    if (base::read_regular(file).value_or("") == text) return false;
    std::error_code failed;
    fs::create_directories(file.parent_path(), failed);
    if (auto written = base::replace_file(file, text); !written)
        return std::unexpected(
            fmt::format(fmt::runtime(kShareEntryNotWritten), base::error_text(written.error().error)));
    return true;
}

}  // namespace

Result<void> drop_earlier_share_kinds(std::string_view identifier) {
    // Without a data folder there is no MIME database of the member's to hold a package.
    const auto folder = data_folder(identifier);
    if (!folder) return {};
    const fs::path mime = folder->parent_path() / kMimeFolder;
    const fs::path package = mime / kMimePackages / (std::string(identifier) + ".share.xml");
    std::error_code failed;
    const bool removed = fs::remove(package, failed);
    if (failed)
        return std::unexpected(fmt::format(fmt::runtime(kShareEntryNotWritten), failed.message()));
    const bool still_indexed =
        base::read_regular(mime / kKindsIndex).value_or("").find(kEarlierShareType) != std::string::npos;
    if (!removed && !still_indexed) return {};
    if (const auto why = indexed("update-mime-database", mime)) return not_indexed(*why);
    return {};
}

std::string share_entry(const fs::path& front, std::string_view identifier) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Name[ko]={}\n"
        "Icon={}\n"
        "Exec={} %U\n"
        "NoDisplay=true\n"
        "Terminal=false\n",
        kShareName, kShareNameKorean, identifier, exec_argument(front.string()));
}

std::string share_action(const fs::path& front, std::string_view identifier) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Action\n"
        "Name={0}\n"
        "Name[ko]={1}\n"
        "Tooltip={0}\n"
        "Tooltip[ko]={1}\n"
        "Icon={2}\n"
        "Profiles=files;\n"
        "\n"
        "[X-Action-Profile files]\n"
        "Name={0}\n"
        "MimeTypes={3};\n"
        "Exec={4} %U\n",
        kShareName, kShareNameKorean, identifier, kEveryFile, exec_argument(front.string()));
}

Result<void> keep_share_entry(std::string_view identifier, const fs::path& front) {
    const auto folder = data_folder(identifier);
    if (!folder) return std::unexpected(std::string(kNoDataFolder));
    const fs::path data = folder->parent_path();

    // Whatever else happens: no kind of file is left a kind the front takes.
    if (auto cleared = drop_earlier_share_kinds(identifier); !cleared) return cleared;

    std::error_code failed;
    if (!fs::is_regular_file(front, failed)) return {};

    const std::string name = std::string(identifier) + ".share.desktop";
    const auto action = kept(data / kActionsFolder / name, share_action(front, identifier));
    if (!action) return std::unexpected(action.error());

    const fs::path applications = data / "applications";
    if (const auto entry = kept(applications / name, share_entry(front, identifier)); !entry)
        return std::unexpected(entry.error());
    // The index must not name the entry: one an earlier build wrote took kinds of files.
    const bool named =
        base::read_regular(applications / kTypesIndex).value_or("").find(name) != std::string::npos;
    if (named)
        if (const auto why = indexed("update-desktop-database", applications)) return not_indexed(*why);
    return {};
}

}  // namespace shell
